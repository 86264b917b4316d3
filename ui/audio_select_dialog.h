// The audio stream choice (template 177), shown before a file with several
// audio streams plays when askAudioStream is set: one row per stream,
// "音声ストリーム1" …, chosen by OK or a double click.
#pragma once

#include <QDialog>

#include <optional>

#include "ui/dialog_builder.h"

namespace miravo::ui {

class CAudioSelect : public QDialog {
  Q_OBJECT

 public:
  CAudioSelect(int streamCount, QWidget* parent = nullptr);

  // The row chosen by OK or a double click (−1 for OK without a selection);
  // nullopt while nothing was chosen (Escape).
  std::optional<int> ChosenRow() const { return chosen_; }

  // Runs the dialog modally and gives the 0-based stream to play: the
  // chosen one, or the first when the choice names none.
  static int ChooseStream(int streamCount, QWidget* parent);

  QWidget* control(int id) const { return built_.Find(id); }

 private:
  void Choose();

  BuiltDialog built_;
  std::optional<int> chosen_;
};

}  // namespace miravo::ui
