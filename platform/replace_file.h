// Writing one of our own files so that a crash, a full disk or a power loss
// leaves either the old contents or the new ones, never a short file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace miravo::platform {

// Writes `bytes` to a hidden temporary file beside `target` (created with
// O_EXCL and mode 0666, so the user's umask decides the mode as for any new
// file), syncs it, renames it over `target` and syncs the folder. False when
// any step before the rename fails; the temporary file is then removed and
// `target` is untouched.
bool ReplaceFileContents(const std::filesystem::path& target, std::span<const std::byte> bytes);

}  // namespace miravo::platform
