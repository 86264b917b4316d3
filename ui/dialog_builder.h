// Turns a dialog template into Qt widgets placed at pixel positions, the way
// Windows lays out a dialog: dialog units scale with the dialog font's
// average character width (x / 4) and height (y / 8).
#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>

#include <map>

#include "resources/dialog_template.h"

namespace miravo::ui {

struct DialogUnits {
  int baseX = 6;   // average character width of the dialog font, pixels
  int baseY = 12;  // character height of the dialog font, pixels
  QRect ToPixels(const resources::DialogRect& r) const;
  int X(int units) const;
  int Y(int units) const;
};

// The base units of `font`: the average width of the 52 Latin letters, rounded
// as Windows rounds it, and the font's height.
DialogUnits DialogUnitsFor(const QFont& font);

// The template's font, resolved through the IPA substitutes.
QFont DialogFont(const resources::DialogTemplate& t);

// The widgets of one built dialog, found by their control id.
class BuiltDialog {
 public:
  QWidget* Find(int id) const;
  template <typename T>
  T* As(int id) const {
    return qobject_cast<T*>(Find(id));
  }
  std::map<int, QWidget*> byId;
  DialogUnits units;
};

// Creates every control of `t` as a child of `parent` in template (tab) order,
// with its caption, place, flags, tooltip and its id as object name.
// Sliders that show a selection become SeekBar widgets; list boxes are
// single-selection QListWidgets, read-only edit boxes read-only QLineEdits;
// list views are QTableViews selecting whole rows (the window sets the
// model), icon buttons caption-less QPushButtons (the window sets the
// picture), multi-line edits QPlainTextEdits, drop-down lists QComboBoxes
// (the window fills them).
BuiltDialog BuildDialog(const resources::DialogTemplate& t, QWidget* parent);

}  // namespace miravo::ui
