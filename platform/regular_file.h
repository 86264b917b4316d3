// Reading files that come from outside (dropped on the playlist, our own
// list): opened without blocking whatever stands at the path, and read only
// when it is a regular file, so a named pipe or a device never holds the
// caller up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace miravo::platform {

// A regular file opened for reading (close it with close()), and its size;
// -1 for anything else.
int OpenRegularFile(const std::filesystem::path& path, uint64_t* size = nullptr);

// The first (or, `fromEnd`, the last) `maxBytes` bytes of a regular file,
// all of a shorter one; nullopt when it is no regular file that opens.
std::optional<std::vector<uint8_t>> ReadRegularFile(const std::filesystem::path& path, uint64_t maxBytes,
                                                    bool fromEnd = false);

}  // namespace miravo::platform
