// The user's music folder: XDG_MUSIC_DIR as the desktop's user-dirs.dirs
// names it (read through QStandardPaths), else ~/Music. The folder need not
// exist yet.
#pragma once

#include <filesystem>

namespace miravo::ui {

std::filesystem::path UserMusicFolder();

}  // namespace miravo::ui
