/*
 * Puts files on disk in three steps: make a temporary beside the target, fill it, rename it over
 * the target. One route writes pieces at offsets through the open descriptor, the other hands the
 * temporary's path to a callback; both remove the temporary when filling or renaming fails. The
 * remaining functions place a Windows folder inside a Wine prefix and add the link that leads
 * drive C: there.
 */
#include "tools/demo/demo_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/utf.h"

namespace miravo::demo {
namespace fs = std::filesystem;
namespace {

// The error number is a parameter because cleanup calls may change errno before the message is
// built.
[[noreturn]] void Fail(const std::string& what, const fs::path& path, int error) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::generic_category().message(error));
}

// A new, empty file beside `target` with a unique name; its descriptor and name.
struct Temporary {
  int fd = -1;
  fs::path path;
};

Temporary CreateTemporaryBeside(const fs::path& target) {
  CreateFolders(target.parent_path());
  std::string pattern = (target.parent_path() / PartialName(target)).string();
  // mkstemp replaces the X's inside `pattern`, so after the call the string holds the real name.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) Fail("cannot create a file in", target.parent_path(), errno);
  ::fchmod(fd, 0644);  // mkstemp makes it private; the library is ordinary data
  return Temporary{fd, fs::path(pattern)};
}

// Both names lie in one folder, which lets rename swap the target in a single step. On failure the
// temporary goes and an existing target stays as it was.
void RenameIntoPlace(const fs::path& temporary, const fs::path& target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    Fail("cannot rename into place", target, error);
  }
}

// pwrite may take fewer bytes than asked, so pointer, count and offset advance together until
// nothing is left. An interrupted call is repeated; an empty piece writes nothing.
void WriteAll(int fd, const uint8_t* bytes, size_t count, uint64_t offset, const fs::path& target) {
  while (count > 0) {
    const ssize_t written = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", target, errno);
    }
    bytes += written;
    count -= static_cast<size_t>(written);
    offset += static_cast<uint64_t>(written);
  }
}

bool IsPlainComponent(std::u16string_view part) {
  if (part.empty() || part == u"." || part == u"..") return false;
  for (const char16_t c : part) {
    if (c == u'/' || c == u':' || c == u'\0') return false;
  }
  return true;
}

}  // namespace

std::string PartialName(const fs::path& target) {
  // Appended piece by piece: GCC 12 warns wrongly about "." + string (its bug 105329).
  std::string name = ".";
  name += target.filename().string();
  name += ".partial-XXXXXX";
  return name;
}

void WriteFileAtomically(const fs::path& target, const std::vector<FilePiece>& pieces, uint64_t size) {
  for (const FilePiece& piece : pieces) {
    // The subtraction comes after the offset test and so cannot wrap. With size 10 and offset 8,
    // three bytes fail because 3 > 2. All pieces are checked before any file is made.
    if (piece.offset > size || piece.bytes.size() > size - piece.offset) {
      throw std::logic_error("a piece lies outside the file " + target.string());
    }
  }
  const Temporary temporary = CreateTemporaryBeside(target);
  try {
    for (const FilePiece& piece : pieces) {
      WriteAll(temporary.fd, piece.bytes.data(), piece.bytes.size(), piece.offset, target);
    }
    // The length, holes included; a file ending in a hole gets its size here.
    if (::ftruncate(temporary.fd, static_cast<off_t>(size)) != 0) Fail("cannot write", target, errno);
    if (::close(temporary.fd) != 0) Fail("cannot write", target, errno);
  } catch (...) {
    ::close(temporary.fd);
    ::unlink(temporary.path.c_str());
    throw;
  }
  RenameIntoPlace(temporary.path, target);
}

void WriteFileAtomically(const fs::path& target, const std::vector<uint8_t>& bytes) {
  std::vector<FilePiece> pieces(1);
  pieces[0].bytes = bytes;
  WriteFileAtomically(target, pieces, bytes.size());
}

void WriteThroughTemporary(const fs::path& target, const std::function<bool(const fs::path& temporary)>& write) {
  // The callback opens the path itself, so the descriptor is closed at once; the empty file stays
  // and keeps the name taken.
  const Temporary temporary = CreateTemporaryBeside(target);
  ::close(temporary.fd);
  bool written = false;
  try {
    written = write(temporary.path);
  } catch (...) {
    ::unlink(temporary.path.c_str());
    throw;
  }
  if (!written) {
    ::unlink(temporary.path.c_str());
    throw std::runtime_error("cannot write " + target.string());
  }
  RenameIntoPlace(temporary.path, target);
}

void CreateFolders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  // Another writer may have made it meanwhile: only a missing folder is a failure.
  if (error && !fs::is_directory(folder)) {
    throw std::runtime_error("cannot create the folder " + folder.string() + ": " + error.message());
  }
}

fs::path DriveCFolder(const fs::path& prefix, std::u16string_view windowsFolder) {
  // "C:\" is the shortest folder accepted and gives prefix/drive_c itself; a bare "C:" is refused.
  if (windowsFolder.size() < 3 || (windowsFolder[0] != u'C' && windowsFolder[0] != u'c') ||
      windowsFolder[1] != u':' || windowsFolder[2] != u'\\') {
    throw std::invalid_argument("not a folder on drive C:");
  }
  fs::path folder = prefix / "drive_c";
  std::u16string_view rest = windowsFolder.substr(3);
  // Takes one component per round. A trailing backslash leaves `rest` empty and ends the loop,
  // while a doubled one in the middle yields an empty component and throws.
  while (!rest.empty()) {
    const size_t separator = rest.find(u'\\');
    const std::u16string_view part = rest.substr(0, separator);
    if (!IsPlainComponent(part)) throw std::invalid_argument("a folder with an unusable component");
    folder /= platform::Utf16ToUtf8(part);
    rest = separator == std::u16string_view::npos ? std::u16string_view() : rest.substr(separator + 1);
  }
  return folder;
}

void EnsureDriveCLink(const fs::path& prefix) {
  const fs::path devices = prefix / "dosdevices";
  CreateFolders(devices);
  const fs::path link = devices / "c:";
  std::error_code error;
  if (fs::symlink_status(link, error).type() != fs::file_type::not_found) return;
  // The target is relative to dosdevices, so the link still holds when the whole prefix is moved.
  fs::create_directory_symlink("../drive_c", link, error);
  // If another process made the entry after the check above, creation fails but the entry exists,
  // which is good enough.
  if (error && fs::symlink_status(link).type() == fs::file_type::not_found) {
    throw std::runtime_error("cannot create the link " + link.string() + ": " + error.message());
  }
}

}  // namespace miravo::demo
