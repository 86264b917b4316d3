/*
 * Finds the module for a file by comparing the lower-cased extension of its name with the declared
 * ones, and returns at the first match.
 */
#include "tags/plugin_match.h"

#include <algorithm>

#include "platform/ascii_case.h"
#include "platform/text_fields.h"

namespace miravo::tags {

namespace {

class EmptyRegistry final : public PluginRegistry {
 public:
  std::span<const PluginDeclaration> LoadedPlugins() const override { return {}; }
};

}  // namespace

const PluginRegistry& NoPlugins() {
  static const EmptyRegistry registry;
  return registry;
}

std::u16string MatchPlugin(const PluginRegistry& registry, std::u16string_view path) {
  // Folders are cut off first, so that a dot in a folder's name is not taken for the extension's.
  const std::u16string_view name = platform::AfterLastSeparator(path);
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  const std::u16string extension = platform::AsciiLower(name.substr(dot));
  for (const PluginDeclaration& plugin : registry.LoadedPlugins()) {
    for (const std::u16string& declared : plugin.extensions) {
      // Entries after an empty one are ignored, even if they would match.
      if (declared.empty()) break;
      if (declared == extension) return plugin.moduleName;
    }
  }
  return {};
}

}  // namespace miravo::tags
