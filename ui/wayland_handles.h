// The Wayland objects behind Qt's windows, for a renderer that draws into
// one of them itself: the application's connection and a window's surface.
// Qt gives them only through its platform plug-in's native interface.
#pragma once

class QWindow;

namespace miravo::ui {

// Qt runs on its native Wayland platform (not XWayland, not offscreen).
bool OnWayland();
// The application's wl_display; nullptr off Wayland.
void* WaylandDisplay();
// The wl_surface of `window` (a top-level, created); nullptr off Wayland or
// before the window is created.
void* WaylandSurface(QWindow* window);

}  // namespace miravo::ui
