// The lines of the filter list dialog (CGraph): one per link of the media
// graph, "element -> element it feeds". Qt-free, so the media graph can fill
// the elements and a test can feed them by hand.
#pragma once

#include <string>
#include <vector>

namespace miravo::ui {

// One element of the media graph as the graph describes it (UTF-8).
struct GraphElementInfo {
  std::string name;                // the element's own name
  std::string factory;             // the factory that made it; may be empty
  std::vector<std::string> feeds;  // names of the elements its linked outputs feed, in output order
};

// The lines in the graph's order of elements, then of outputs. An element is
// shown as "name (factory)" when its factory differs from its name. A source
// named after the file it reads (a path) is shown as "Source", and such lines
// are left out once a line naming Haali has been shown, as the graph's
// multi-stream splitter already names the file.
std::vector<std::string> GraphLines(const std::vector<GraphElementInfo>& elements);

}  // namespace miravo::ui
