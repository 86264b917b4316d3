/*
 * Fills two template dialogs from data their caller hands over. The plug-in list turns each row
 * into three read-only text cells once, at construction, so later changes to the caller's rows do
 * not show. The path dialog reads its store when it opens and writes it back only through button
 * 1; either callback may be empty.
 */
#include "ui/plugin_dialogs.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include "platform/text_fields.h"
#include "resources/dialog_template.h"
#include "ui/qt_text.h"

namespace miravo::ui {

std::u16string PluginListName(const std::u16string& library) {
  return std::u16string(platform::AfterLastSeparator(library));
}

std::u16string PluginListExtensions(const std::vector<std::u16string>& extensions) {
  std::u16string joined;
  for (const std::u16string& e : extensions) {
    // Tests the text so far, not the index: {".a", ".b"} gives ".a/.b", and an empty first entry
    // adds no leading slash.
    if (!joined.empty()) joined += u'/';
    joined += e;
  }
  return joined;
}

std::u16string PluginListKind(const PluginListRow& row) {
  std::u16string kind = row.windows ? u"Windows (Wine)" : u"Linux";
  if (!row.problem.empty()) kind += u": 使用できません (" + row.problem + u")";
  return kind;
}

CKpilist::CKpilist(const std::vector<PluginListRow>& rows, QWidget* parent) : QDialog(parent) {
  const resources::DialogTemplate& t = resources::PluginListDialogTemplate();
  built_ = BuildDialog(t, this);
  setFixedSize(built_.units.X(t.width), built_.units.Y(t.height));
  // The dialog is the model's parent because a view does not own its model; the model in turn owns
  // the items appended to it.
  auto* model = new QStandardItemModel(0, 3, this);
  model->setHorizontalHeaderLabels({QStringLiteral("kpi"), QStringLiteral("拡張子"), QStringLiteral("種類")});
  for (const PluginListRow& row : rows) {
    QList<QStandardItem*> items;
    for (const std::u16string& text :
         {PluginListName(row.library), PluginListExtensions(row.extensions), PluginListKind(row)}) {
      auto* item = new QStandardItem(Q(text));
      item->setEditable(false);
      // The info tip: the whole text, for cells too narrow to show it.
      item->setToolTip(Q(text));
      items.push_back(item);
    }
    // Must follow the loop, which gave this cell its shortened text as tip; the full path tells
    // apart libraries of the same name in different folders.
    items[0]->setToolTip(Q(row.library));
    model->appendRow(items);
  }
  auto* table = built_.As<QTableView>(1006);
  table->setModel(model);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setColumnWidth(0, 100);
  table->setColumnWidth(1, 400);
  table->setColumnWidth(2, 200);
  connect(built_.As<QPushButton>(1), &QPushButton::clicked, this, &QDialog::accept);
}

CPVI::CPVI(PviStore store, QWidget* parent) : QDialog(parent), store_(std::move(store)) {
  const resources::DialogTemplate& t = resources::PviDialogTemplate();
  built_ = BuildDialog(t, this);
  setFixedSize(built_.units.X(t.width), built_.units.Y(t.height));
  auto* edit = built_.As<QPlainTextEdit>(1016);
  // Long paths wrap at the right edge at any character, never at spaces.
  edit->setWordWrapMode(QTextOption::WrapAnywhere);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  if (store_.read) {
    if (const std::optional<std::u16string> value = store_.read()) edit->setPlainText(Q(*value));
  }
  connect(built_.As<QPushButton>(1), &QPushButton::clicked, this, [this, edit] {
    accept();
    // View only points into the temporary string toPlainText returns, so the text is copied before
    // the store gets it.
    if (store_.write) store_.write(std::u16string(View(edit->toPlainText())));
  });
  connect(built_.As<QPushButton>(2), &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace miravo::ui
