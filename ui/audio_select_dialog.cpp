/*
 * Fills a modal list with one row per stream, records the row picked by OK or a double click, and
 * passes it with the stream count to StreamAfterSelection, which gives the stream to play.
 */
#include "ui/audio_select_dialog.h"

#include <QListWidget>
#include <QPushButton>

#include "resources/dialog_template.h"
#include "ui/video_window_rules.h"

namespace miravo::ui {

CAudioSelect::CAudioSelect(int streamCount, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  const resources::DialogTemplate& t = resources::AudioSelectDialogTemplate();
  built_ = BuildDialog(t, this);
  setFixedSize(built_.units.X(t.width), built_.units.Y(t.height));
  auto* list = built_.As<QListWidget>(1006);
  for (int n = 1; n <= streamCount; ++n) list->addItem(QStringLiteral("音声ストリーム%1").arg(n));
  connect(list, &QListWidget::itemDoubleClicked, this, [this] { Choose(); });
  connect(built_.As<QPushButton>(1), &QPushButton::clicked, this, [this] { Choose(); });
  connect(built_.As<QPushButton>(2), &QPushButton::clicked, this, &QDialog::reject);
}

void CAudioSelect::Choose() {
  chosen_ = built_.As<QListWidget>(1006)->currentRow();
  accept();
}

int CAudioSelect::ChooseStream(int streamCount, QWidget* parent) {
  CAudioSelect dialog(streamCount, parent);
  // The result of exec() is not needed: Choose() sets the row before it accepts, and a rejected
  // dialog leaves the row empty.
  dialog.exec();
  return video::StreamAfterSelection(dialog.ChosenRow(), streamCount);
}

}  // namespace miravo::ui
