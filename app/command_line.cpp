/*
 * Joins the arguments into one UTF-16 text and puts the current folder in front when that text
 * names a relative file; the argc overload only gathers the inputs for the other.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <climits>

#include "platform/utf.h"

namespace miravo::app {

namespace {

bool NamesAFileRelatively(std::string_view text) {
  if (text.empty() || text[0] == '*' || text[0] == '/') return false;
  const size_t scheme = text.find("://");  // "http://...": not a file of ours to place
  return scheme == std::string_view::npos || scheme == 0 ||
         text.substr(0, scheme).find('/') != std::string_view::npos;
}

}  // namespace

std::u16string CommandLineText(const std::vector<std::string_view>& arguments, std::string_view currentFolder) {
  std::string joined;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  const size_t quote = joined.starts_with('"') ? 1 : 0;
  if (!currentFolder.empty() && NamesAFileRelatively(std::string_view(joined).substr(quote))) {
    std::string folder(currentFolder);
    if (!folder.ends_with('/')) folder += '/';
    // Inserting at quote keeps a leading quote first: "b.ogg in /m becomes "/m/b.ogg.
    joined.insert(quote, folder);
  }
  return platform::Utf8ToUtf16KeepingBytes(joined);
}

std::u16string CommandLineText(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  char folder[PATH_MAX];
  const bool known = getcwd(folder, sizeof folder) != nullptr;
  // When getcwd fails, the empty view leaves relative names as typed.
  return CommandLineText(arguments, known ? std::string_view(folder) : std::string_view());
}

}  // namespace miravo::app
