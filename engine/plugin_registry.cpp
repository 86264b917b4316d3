/*
 * Turns plug-in folders into a registry of libraries and the extensions they play. PluginFolders
 * names the folders, FindPluginLibraries lists their libraries, and ScanPlugins asks about each
 * through the caller's `describe` and makes one entry per library asked. The registry holds these
 * entries and a second list of the working ones, which tags::MatchPlugin gets through the base
 * class. A match comes back as a module name, the library's path in UTF-16, and is traced to its
 * entry by that name.
 */
#include "engine/plugin_registry.h"

#include <algorithm>
#include <system_error>

#include "platform/ascii_case.h"
#include "platform/utf.h"

namespace miravo::engine {

namespace fs = std::filesystem;

namespace {

bool IsLibraryName(const fs::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return extension == ".so" || extension == ".kpi" || extension == ".dll";
}

// The libraries directly in `folder`, in name order; its subfolders in
// `subfolders`.
void ListFolder(const fs::path& folder, std::vector<fs::path>& libraries, std::vector<fs::path>* subfolders) {
  std::error_code error;
  // A folder that is missing or fails to open sets `error`, so the loop below never runs and
  // nothing is added.
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  std::vector<fs::path> found;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    // Kept apart from `error`, so an entry whose type cannot be read is passed over without ending
    // the listing.
    std::error_code statError;
    if (it->is_regular_file(statError) && IsLibraryName(it->path())) {
      found.push_back(it->path());
    } else if (subfolders && it->is_directory(statError)) {
      // A folder named "x.kpi" lands here too, as it is no regular file.
      subfolders->push_back(it->path());
    }
  }
  // Directory iteration has no set order; sorting makes the scan order, and so the registry's,
  // repeatable.
  std::sort(found.begin(), found.end());
  libraries.insert(libraries.end(), found.begin(), found.end());
  if (subfolders) std::sort(subfolders->begin(), subfolders->end());
}

}  // namespace

PluginRegistry::PluginRegistry(std::vector<PluginEntry> entries) : entries_(std::move(entries)) {
  // Walks the member, as the parameter has already been moved from.
  for (const PluginEntry& e : entries_) {
    if (!e.broken) working_.push_back({platform::Utf8ToUtf16KeepingBytes(e.library.native()), e.extensions});
  }
}

std::optional<fs::path> PluginRegistry::FindPlugin(std::u16string_view path) const {
  const std::u16string module = tags::MatchPlugin(*this, path);
  if (module.empty()) return std::nullopt;
  for (const PluginEntry& e : entries_) {
    // The path must be converted exactly as in the constructor, or a matched module would find no
    // entry.
    if (!e.broken && platform::Utf8ToUtf16KeepingBytes(e.library.native()) == module) return e.library;
  }
  return std::nullopt;
}

std::vector<fs::path> FindPluginLibraries(std::span<const fs::path> folders) {
  std::vector<fs::path> libraries;
  for (const fs::path& folder : folders) {
    std::vector<fs::path> subfolders;
    ListFolder(folder, libraries, &subfolders);
    // The null pointer stops the descent here: folders inside `sub` are not collected.
    for (const fs::path& sub : subfolders) ListFolder(sub, libraries, nullptr);
  }
  // The same file reached through two folders (a link, a folder listed
  // twice) is one plug-in, in its first place.
  std::vector<fs::path> unique;
  std::vector<fs::path> seen;
  for (const fs::path& library : libraries) {
    std::error_code error;
    fs::path real = fs::canonical(library, error);
    // A path that cannot be resolved is compared as it was listed.
    if (error) real = library;
    if (std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
    seen.push_back(real);
    // The path as found is kept, not the resolved one, which serves only for comparing.
    unique.push_back(library);
  }
  return unique;
}

PluginRegistry ScanPlugins(std::span<const fs::path> folders, const DescribeLibrary& describe,
                           const std::function<bool()>& stop) {
  std::vector<PluginEntry> entries;
  for (const fs::path& library : FindPluginLibraries(folders)) {
    // Asked between libraries only: a `describe` under way finishes first, and the entries made so
    // far still form the registry.
    if (stop && stop()) break;
    const LibraryAnswer answer = describe(library);
    PluginEntry entry;
    entry.library = library;
    entry.windows = answer.windows;
    if (!answer.description) {
      entry.broken = true;
      entry.problem = answer.problem.empty() ? u"応答がありません" : answer.problem;
    } else if (!answer.description->hasRecord) {
      entry.broken = true;
      entry.problem = u"kpi構造体を獲得できませんでした。";
    } else {
      for (const std::string& e : answer.description->extensions) {
        // Declared as ".MDX" or "mdx": kept as ".mdx", once.
        std::u16string extension = platform::AsciiLower(platform::Utf8ToUtf16KeepingBytes(e));
        if (!extension.starts_with(u'.')) extension.insert(0, 1, u'.');
        if (std::find(entry.extensions.begin(), entry.extensions.end(), extension) == entry.extensions.end())
          entry.extensions.push_back(std::move(extension));
      }
    }
    entries.push_back(std::move(entry));
  }
  return PluginRegistry(std::move(entries));
}

std::vector<fs::path> PluginFolders(const fs::path& programFolder,
                                    const platform::EnvironmentLookup& environment) {
  std::vector<fs::path> folders;
  if (!programFolder.empty()) folders.push_back(programFolder / "plugins");
  fs::path data;
  // A relative XDG_DATA_HOME counts as unset and HOME is tried. With HOME=/home/u the folder is
  // /home/u/.local/share/miravo/plugins; with neither usable, only the program's folder remains.
  if (const auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    data = *xdg;
  } else if (const auto home = environment("HOME"); home && !home->empty()) {
    data = fs::path(*home) / ".local" / "share";
  }
  if (!data.empty()) folders.push_back(data / "miravo" / "plugins");
  return folders;
}

}  // namespace miravo::engine
