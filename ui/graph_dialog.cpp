/*
 * Fills a list box once, at construction, with the text lines of the media graph's links, and
 * refuses to run when there was no graph.
 */
#include "ui/graph_dialog.h"

#include <QListWidget>
#include <QPushButton>

#include "resources/dialog_template.h"

namespace miravo::ui {

CGraph::CGraph(const std::optional<std::vector<GraphElementInfo>>& elements, QWidget* parent)
    : QDialog(parent), hasGraph_(elements.has_value()) {
  const resources::DialogTemplate& t = resources::GraphDialogTemplate();
  built_ = BuildDialog(t, this);
  setFixedSize(built_.units.X(t.width), built_.units.Y(t.height));
  // An empty vector still counts as a graph: the dialog then runs with an empty list.
  if (elements) {
    auto* list = built_.As<QListWidget>(1006);
    for (const std::string& line : GraphLines(*elements)) list->addItem(QString::fromStdString(line));
  }
  connect(built_.As<QPushButton>(1), &QPushButton::clicked, this, &QDialog::accept);
}

int CGraph::exec() {
  if (!hasGraph_) return 0;
  return QDialog::exec();
}

}  // namespace miravo::ui
