/*
 * Builds the widgets of a dialog template inside a given parent and returns them keyed by control
 * id. The font comes first, since the pixel size of a dialog unit is measured from it and the
 * controls are placed in those units. BuildDialog then makes one widget per template entry and
 * applies placement, tooltip and flags in a common tail. The parent owns the widgets; BuiltDialog
 * holds plain pointers, valid only as long as they live.
 */
#include "ui/dialog_builder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include "ui/seek_bar.h"
#include "ui/status_display.h"
#include "ui/qt_text.h"
#include "ui/tip_text.h"

namespace miravo::ui {

namespace {

// MulDiv: a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
  // 64 bits keep the product from overflowing. Adding c before dividing by 2c rounds halves
  // outwards: 7 * 6 / 4 gives 88 / 8 = 11, and -7 * 6 / 4 gives -11.
  const long long p = static_cast<long long>(a) * b;
  const long long divisor = 2LL * c;
  return static_cast<int>(p >= 0 ? (2 * p + c) / divisor : -((-2 * p + c) / divisor));
}

}  // namespace

int DialogUnits::X(int units) const { return MulDiv(units, baseX, 4); }
int DialogUnits::Y(int units) const { return MulDiv(units, baseY, 8); }

QRect DialogUnits::ToPixels(const resources::DialogRect& r) const {
  // Both corners are converted, as Windows maps a rectangle.
  const int left = X(r.x), top = Y(r.y);
  // With baseX 7, x = 1 and width 2 run from pixel 2 to 5, so 3 wide, where the width alone would
  // round to 4. Edges that meet in units thus meet in pixels.
  return QRect(left, top, X(r.x + r.width) - left, Y(r.y + r.height) - top);
}

DialogUnits DialogUnitsFor(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  DialogUnits u;
  // Mean letter width with halves rounded up: 338 / 26 = 13, then (13 + 1) / 2 = 7 for a mean of
  // 6.5.
  u.baseX = (width / 26 + 1) / 2;
  u.baseY = metrics.height();
  return u;
}

QFont DialogFont(const resources::DialogTemplate& t) {
  InstallJapaneseFontSubstitutes();
  QFont font(Q(t.fontFace));
  // Adding 36, half of 72, rounds to the nearest pixel: 8 points give 804 / 72 = 11.
  font.setPixelSize((t.fontPoints * 96 + 36) / 72);  // points at 96 dots per inch
  return font;
}

QWidget* BuiltDialog::Find(int id) const {
  const auto it = byId.find(id);
  return it == byId.end() ? nullptr : it->second;
}

BuiltDialog BuildDialog(const resources::DialogTemplate& t, QWidget* parent) {
  using resources::ControlKind;
  BuiltDialog built;
  const QFont font = DialogFont(t);
  parent->setFont(font);
  built.units = DialogUnitsFor(font);
  std::map<int, QString> tips;
  for (const auto& tip : t.tooltips) tips[tip.id] = Q(tip.text);

  for (const resources::ControlTemplate& c : t.controls) {
    // Each kind must set this in the switch, because the code after it uses the pointer unchecked.
    QWidget* w = nullptr;
    const QString caption = Q(c.caption);
    switch (c.kind) {
      case ControlKind::kPush:
      case ControlKind::kDefaultPush:
      case ControlKind::kIconButton: {  // the window that owns it sets its picture
        auto* b = new QPushButton(caption, parent);
        b->setDefault(c.kind == ControlKind::kDefaultPush);
        // Qt turns auto-default on for buttons in a dialog, which would let a focused button take
        // Enter from the default one.
        b->setAutoDefault(false);
        w = b;
        break;
      }
      case ControlKind::kToggle: {
        auto* b = new QPushButton(caption, parent);
        b->setCheckable(true);
        b->setAutoDefault(false);
        w = b;
        break;
      }
      case ControlKind::kCheck: w = new QCheckBox(caption, parent); break;
      case ControlKind::kGroup: w = new QGroupBox(caption, parent); break;
      case ControlKind::kStatic: {
        auto* label = new QLabel(caption, parent);
        if (c.flags & resources::kCentred) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        w = label;
        break;
      }
      case ControlKind::kEdit: {
        auto* edit = new QLineEdit(caption, parent);
        edit->setReadOnly((c.flags & resources::kReadOnly) != 0);
        w = edit;
        break;
      }
      case ControlKind::kList: {
        auto* list = new QListWidget(parent);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        w = list;
        break;
      }
      case ControlKind::kTable: {
        // Full-row selection of any number of rows, with grid lines.
        auto* table = new QTableView(parent);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->setShowGrid(true);
        table->setWordWrap(false);
        table->verticalHeader()->hide();
        w = table;
        break;
      }
      case ControlKind::kMultiLine: {
        auto* edit = new QPlainTextEdit(caption, parent);
        edit->setReadOnly((c.flags & resources::kReadOnly) != 0);
        edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        w = edit;
        break;
      }
      case ControlKind::kDropDown: w = new QComboBox(parent); break;
      case ControlKind::kSlider: {
        QSlider* s =
            (c.flags & resources::kSliderSelection) ? new SeekBar(parent) : new QSlider(Qt::Horizontal, parent);
        s->setOrientation(Qt::Horizontal);
        s->setTickPosition(QSlider::NoTicks);
        w = s;
        break;
      }
    }
    w->setGeometry(built.units.ToPixels(resources::PlacedRect(t, c)));
    if (c.kind == ControlKind::kGroup) w->lower();  // frames stay behind the controls they frame
    // An id of -1 means none: such a control cannot be found later and gets no tooltip. A repeated
    // id leaves the last control in the map.
    if (c.id != -1) {
      w->setObjectName(QString::number(c.id));
      built.byId[c.id] = w;
      if (auto tip = tips.find(c.id); tip != tips.end()) w->setToolTip(WrapTipText(tip->second));
    }
    if (c.flags & resources::kDisabled) w->setEnabled(false);
    // Out of the Tab order, but a click still gives it focus.
    if (c.flags & resources::kNoTabStop) w->setFocusPolicy(Qt::ClickFocus);
    // Set explicitly, as a child added to a parent already on screen stays hidden until shown.
    w->setVisible(!(c.flags & resources::kHidden));
  }
  parent->setWindowTitle(Q(t.caption));
  return built;
}

}  // namespace miravo::ui
