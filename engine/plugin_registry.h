// The plug-ins the player knows: every library found in the plug-in folders,
// asked once (through its host) which extensions it plays. A library that
// cannot be asked, or has no record, is listed as broken and never chosen.
//
// Scan runs on any thread (it starts hosts and waits for them); the
// registry it returns is then read on the UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/plugin_protocol.h"
#include "platform/game_path.h"
#include "tags/plugin_match.h"

namespace miravo::engine {

struct PluginEntry {
  std::filesystem::path library;
  bool windows = false;  // a Windows library, played through Wine
  // Lower case, dot included, in the plug-in's order.
  std::vector<std::u16string> extensions;
  bool broken = false;
  std::u16string problem;  // why it is broken
};

class PluginRegistry final : public tags::PluginRegistry {
 public:
  PluginRegistry() = default;
  explicit PluginRegistry(std::vector<PluginEntry> entries);

  // Every library found, broken ones included, in scan order.
  std::span<const PluginEntry> entries() const { return entries_; }
  // The working ones (module name: the library's path), in scan order.
  std::span<const tags::PluginDeclaration> LoadedPlugins() const override { return working_; }
  // FindPlugin: the library whose list holds the extension of `path`.
  std::optional<std::filesystem::path> FindPlugin(std::u16string_view path) const;

 private:
  std::vector<PluginEntry> entries_;
  std::vector<tags::PluginDeclaration> working_;
};

// What a library says it is: windows or not, its description, or why it
// could not be asked.
struct LibraryAnswer {
  bool windows = false;
  std::optional<plugin::Description> description;
  std::u16string problem;
};
using DescribeLibrary = std::function<LibraryAnswer(const std::filesystem::path& library)>;

// The libraries in `folders` (and their direct subfolders): files ending in
// ".so", ".kpi" or ".dll" (any case), each folder's in name order, a
// library reached twice (the same file) once. Missing folders are skipped.
std::vector<std::filesystem::path> FindPluginLibraries(std::span<const std::filesystem::path> folders);

// Asks every library of `folders` through `describe`. `stop` (may be empty)
// ends the scan early when it turns true.
PluginRegistry ScanPlugins(std::span<const std::filesystem::path> folders, const DescribeLibrary& describe,
                           const std::function<bool()>& stop = {});

// The folders plug-ins are looked for in: "plugins" in the program folder,
// then $XDG_DATA_HOME/miravo/plugins ($HOME/.local/share when unset).
std::vector<std::filesystem::path> PluginFolders(const std::filesystem::path& programFolder,
                                                 const platform::EnvironmentLookup& environment);

}  // namespace miravo::engine
