// The filter list dialog (template 168): the lines of the media graph's
// links, given by whoever opens it (ui/graph_lines.h).
#pragma once

#include <QDialog>

#include <optional>
#include <vector>

#include "ui/dialog_builder.h"
#include "ui/graph_lines.h"

namespace miravo::ui {

class CGraph : public QDialog {
  Q_OBJECT

 public:
  // `elements`: the graph's elements; nullopt when no graph exists, and the
  // dialog then closes as soon as it is run.
  explicit CGraph(const std::optional<std::vector<GraphElementInfo>>& elements, QWidget* parent = nullptr);

  // Without a graph: returns 0 at once, showing nothing.
  int exec() override;

  QWidget* control(int id) const { return built_.Find(id); }

 private:
  BuiltDialog built_;
  bool hasGraph_;
};

}  // namespace miravo::ui
