// The X connection behind Qt's windows, for a renderer that draws into one
// of them on a connection of its own.
#pragma once

#include <QSize>
#include <cstdint>

namespace miravo::ui {

// The size of X window `window` as the X server has it once it has carried
// out everything Qt queued for it (a new size included), in the server's
// pixels; invalid off X11 or when the server does not know the window.
// Events are not processed.
QSize SizeOnXServer(uint64_t window);

}  // namespace miravo::ui
