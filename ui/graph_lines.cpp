/*
 * Turns the media graph's links into display lines by walking the elements and, within each, the
 * names it feeds. Label looks names up again in the same list to add the factory.
 */
#include "ui/graph_lines.h"

namespace miravo::ui {

namespace {

std::string Label(const std::string& name, const std::vector<GraphElementInfo>& elements) {
  for (const GraphElementInfo& e : elements) {
    // The first element of that name decides: "dec0" made by "avdec" gives "dec0 (avdec)", while
    // an unlisted name stays bare.
    if (e.name == name) return e.factory.empty() || e.factory == name ? name : name + " (" + e.factory + ")";
  }
  return name;
}

// A name that is a file's path: "D:\..." or "/...", or any name with a
// Windows folder separator.
bool NamedAfterPath(const std::string& name) {
  return (name.size() > 1 && name[1] == ':') || (!name.empty() && name[0] == '/') ||
         name.find('\\') != std::string::npos;
}

}  // namespace

std::vector<std::string> GraphLines(const std::vector<GraphElementInfo>& elements) {
  std::vector<std::string> lines;
  bool haaliShown = false;
  for (const GraphElementInfo& element : elements) {
    for (const std::string& peer : element.feeds) {
      const std::string target = Label(peer, elements);
      std::string line = Label(element.name, elements) + " -> " + target;
      // Set before the path test below, so a file source feeding Haali directly suppresses its own
      // line too.
      if (line.find("Haali") != std::string::npos) haaliShown = true;
      if (NamedAfterPath(element.name) || line.find('\\') != std::string::npos) {
        if (!haaliShown) lines.push_back("Source -> " + target);
        continue;
      }
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

}  // namespace miravo::ui
