// Which decoder plug-in claims a file, by its extension.
//
// The plug-ins themselves (loading the modules, the extensions each one
// declares) are the playback engine's; this layer only reads their
// declarations through PluginRegistry, so that the playlist's readers can
// ask without knowing how a plug-in is loaded. No plug-in is loaded today:
// NoPlugins() is the registry to pass until the engine has one.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace miravo::tags {

// What one loaded plug-in declared.
struct PluginDeclaration {
  std::u16string moduleName;
  // Lower case, dot included (".kss"), in the module's order; an empty
  // string ends the list, as it does in the module's own table.
  std::vector<std::u16string> extensions;
};

// The loaded plug-ins in load order. Read on the UI thread only.
class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  virtual std::span<const PluginDeclaration> LoadedPlugins() const = 0;
};

// A registry with no plug-in in it.
const PluginRegistry& NoPlugins();

// The module name of the first plug-in, in registry order, that declared
// the extension of `path` (from the file name's last "." to the end, in
// lower case); empty when none does. The caller then makes the file a
// plug-in row (kind -3, named after the text after the last separator,
// no artist or album) and tries the sub-song readers on it.
std::u16string MatchPlugin(const PluginRegistry& registry, std::u16string_view path);

}  // namespace miravo::tags
