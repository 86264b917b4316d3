// Texts that more than one part of the program shows.
#pragma once

namespace miravo::resources {

// Shown by the main window's buttons and by the remote commands "*4", "*5"
// and "*6" while the window they open does not exist.
inline constexpr char16_t kWindowNotAvailableYet[] = u"この画面はまだありません。";

}  // namespace miravo::resources
