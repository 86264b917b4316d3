#include "platform/game_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/utf.h"

namespace miravo::platform {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// One code unit to the form Windows compares names in: upper case. Covers
// the scripts that occur in file names of these games and their users
// (ASCII, Latin-1, Greek, Cyrillic, full-width Latin); kana and kanji have
// no case.
char16_t UpperCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 0x20;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

std::u16string UpperCase(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = UpperCase(c);
  return out;
}

// The name as UTF-16 when it is valid UTF-8 (so that it round-trips), else
// nullopt: a name that is no text is matched only by its exact bytes.
std::optional<std::u16string> DecodeName(const std::string& utf8) {
  std::u16string wide = Utf8ToUtf16(utf8);
  if (Utf16ToUtf8(wide) != utf8) return std::nullopt;
  return wide;
}

bool IsPlainComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Splits a Windows-style relative name into components, dropping empty ones
// and "." and applying ".." to what was written before it. At the start,
// ".." either stays put (`clampAtStart`, as at a drive's root) or fails.
std::optional<std::vector<std::string>> SplitComponents(std::u16string_view relative, bool clampAtStart) {
  std::vector<std::string> components;
  size_t begin = 0;
  while (begin <= relative.size()) {
    size_t end = begin;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    const std::u16string_view part = relative.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      if (!components.empty()) {
        components.pop_back();
      } else if (!clampAtStart) {
        return std::nullopt;
      }
      continue;
    }
    if (part.find_first_of(std::u16string_view(u":\0", 2)) != std::u16string_view::npos) {
      return std::nullopt;
    }
    components.push_back(Utf16ToUtf8(part));
  }
  return components;
}

// Whether the canonical path `p` is `root` or lies below it.
bool IsWithin(const fs::path& root, const fs::path& p) {
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

// Walks `components` down from the canonical folder `start`, following
// links; with `confine`, every step must stay inside it.
std::optional<fs::path> Walk(const fs::path& start, const std::vector<std::string>& components,
                             const fs::path* confine, EntryMustExist mustExist) {
  fs::path current = start;
  for (size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    const auto entry = FindEntryIgnoringCase(current, components[i]);
    if (!entry) {
      if (last && mustExist == EntryMustExist::kNo) return current / components[i];
      return std::nullopt;
    }
    std::error_code ec;
    fs::path resolved = fs::canonical(*entry, ec);
    if (ec) return std::nullopt;  // a dangling or looping link
    if (confine && !IsWithin(*confine, resolved)) return std::nullopt;
    if (!last && !fs::is_directory(resolved, ec)) return std::nullopt;
    current = std::move(resolved);
  }
  return current;
}

}  // namespace

EnvironmentLookup ProcessEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): nothing sets the environment
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::optional<fs::path> WinePrefix(const EnvironmentLookup& env) {
  if (const auto prefix = env("WINEPREFIX"); prefix && !prefix->empty()) {
    const fs::path folder(*prefix);
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
  }
  if (const auto home = env("HOME"); home && !home->empty()) {
    const fs::path folder(*home);
    if (!folder.is_absolute()) return std::nullopt;
    return folder / ".wine";
  }
  return std::nullopt;
}

std::optional<std::string> WinePrefixProblem(const EnvironmentLookup& env) {
  const auto prefix = env("WINEPREFIX");
  if (!prefix || prefix->empty() || fs::path(*prefix).is_absolute()) return std::nullopt;
  return "WINEPREFIX \"" + *prefix +
         "\" is not an absolute path; Wine refuses it, and no game folder on drive C: is found. "
         "Give the prefix from the root, for example WINEPREFIX=\"$PWD/" +
         *prefix + "\"";
}

std::optional<fs::path> FindEntryIgnoringCase(const fs::path& folder, std::string_view name) {
  if (!IsPlainComponent(name)) return std::nullopt;
  std::error_code ec;
  const fs::path exact = folder / name;
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;

  const auto wanted = DecodeName(std::string(name));
  if (!wanted) return std::nullopt;
  const std::u16string wantedUpper = UpperCase(*wanted);

  std::optional<std::string> best;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    const auto decoded = DecodeName(candidate);
    if (!decoded || decoded->size() != wantedUpper.size()) continue;
    if (UpperCase(*decoded) != wantedUpper) continue;
    if (!best || candidate < *best) best = candidate;
  }
  if (!best) return std::nullopt;
  return folder / *best;
}

std::optional<fs::path> ResolveSettingsFolder(std::u16string_view folder, const EnvironmentLookup& env) {
  if (folder.empty() || folder.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  std::error_code ec;

  if (folder.front() == u'/') {
    const fs::path resolved = fs::canonical(fs::path(Utf16ToUtf8(folder)), ec);
    if (ec || !IsEnterableFolder(resolved)) return std::nullopt;
    return resolved;
  }

  const bool driveLetter = folder.size() >= 2 && IsAsciiLetter(folder[0]) && folder[1] == u':' &&
                           (folder.size() == 2 || IsSeparator(folder[2]));
  if (!driveLetter) return std::nullopt;

  const auto prefix = WinePrefix(env);
  if (!prefix) return std::nullopt;
  const char letter = static_cast<char>(folder[0] | 0x20);
  fs::path driveRoot;
  if (const auto link = FindEntryIgnoringCase(*prefix / "dosdevices", std::string{letter, ':'})) {
    driveRoot = fs::canonical(*link, ec);
  }
  if (driveRoot.empty() && letter == 'c') {
    // A prefix whose dosdevices/ is gone still keeps its C: drive here;
    // Wine recreates the link the same way on its next start.
    ec.clear();
    driveRoot = fs::canonical(*prefix / "drive_c", ec);
  }
  if (driveRoot.empty() || ec) return std::nullopt;

  const auto components = SplitComponents(folder.substr(2), /*clampAtStart=*/true);
  if (!components) return std::nullopt;
  auto resolved = Walk(driveRoot, *components, nullptr, EntryMustExist::kYes);
  if (!resolved || !IsEnterableFolder(*resolved)) return std::nullopt;
  return resolved;
}

std::optional<fs::path> ResolveInside(const fs::path& root, std::u16string_view relative,
                                      EntryMustExist mustExist) {
  if (!relative.empty() && IsSeparator(relative.front())) return std::nullopt;
  if (relative.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  const auto components = SplitComponents(relative, /*clampAtStart=*/false);
  if (!components) return std::nullopt;

  std::error_code ec;
  const fs::path canonicalRoot = fs::canonical(root, ec);
  if (ec || !fs::is_directory(canonicalRoot, ec)) return std::nullopt;
  return Walk(canonicalRoot, *components, &canonicalRoot, mustExist);
}

bool IsEnterableFolder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && ::access(folder.c_str(), X_OK) == 0;
}

bool IsReadableFile(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // O_NONBLOCK: should the entry have been swapped for a FIFO in between,
  // the open still returns at once, and fstat turns it down.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular;
}

}  // namespace miravo::platform
