// Writing the demo library to disk: every file through a temporary name in
// its own folder, renamed into place once whole, so a reader never sees a
// half-written file; and the mapping of a Windows folder "C:\..." to its
// place in a Wine prefix. Failures throw std::runtime_error naming the path
// and the reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace miravo::demo {

// Bytes at an offset of a file. Between pieces the file reads as zeros, and
// the file system may keep them as holes that take no space.
struct FilePiece {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

// Writes a file of `size` bytes made of `pieces` (which must lie inside it).
void WriteFileAtomically(const std::filesystem::path& target, const std::vector<FilePiece>& pieces, uint64_t size);
void WriteFileAtomically(const std::filesystem::path& target, const std::vector<uint8_t>& bytes);

// For writers that take a path: `write` fills the temporary file it is given
// and reports success; the file is then renamed to `target`.
void WriteThroughTemporary(const std::filesystem::path& target,
                           const std::function<bool(const std::filesystem::path& temporary)>& write);

// The pattern for mkstemp/mkdtemp of a temporary name beside `target`:
// ".<name>.partial-XXXXXX", hidden and recognisable as unfinished.
std::string PartialName(const std::filesystem::path& target);

// Creates `folder` and its parents.
void CreateFolders(const std::filesystem::path& folder);

// Where the folder "C:\A\B" lies in the Wine prefix `prefix`:
// prefix/drive_c/A/B. Only drive C: and plain components are accepted (no
// "." or "..", no "/", ":" or NUL inside a component); anything else throws
// std::invalid_argument.
std::filesystem::path DriveCFolder(const std::filesystem::path& prefix, std::u16string_view windowsFolder);

// Makes prefix/dosdevices/c: a link to ../drive_c unless an entry of that
// name (even a dangling link) is already there.
void EnsureDriveCLink(const std::filesystem::path& prefix);

}  // namespace miravo::demo
