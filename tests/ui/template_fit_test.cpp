// Every text of the program's dialogs that a user must read is shown whole
// with the fonts they are drawn with (the IPA fonts stand in for the Japanese
// system fonts the templates were laid out for): no static text or check box
// is cut by its own rectangle, runs under a neighbour or past its group's
// frame, and no button's caption is wider than the inside of the button.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "app/player_root.h"
#include "games/game_registry.h"
#include "platform/manual_sound_device.h"
#include "resources/dialog_template.h"
#include "ui/audio_select_dialog.h"
#include "ui/folder_dialog.h"
#include "ui/graph_dialog.h"
#include "ui/playlist_row_dialogs.h"
#include "ui/playlist_window.h"
#include "ui/render_dialog.h"
#include "ui/velune_dlg.h"

namespace miravo::ui {
namespace {

using resources::ControlKind;

// The widget built for template control `c` (unnamed ones by kind and caption).
QWidget* WidgetOf(const QWidget& dialog, const resources::ControlTemplate& c) {
  if (c.id != -1) return dialog.findChild<QWidget*>(QString::number(c.id));
  const QString caption = QString::fromStdU16String(std::u16string(c.caption));
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    if (c.kind == ControlKind::kStatic && label->text() == caption) return label;
  }
  for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
    if (c.kind == ControlKind::kGroup && group->title() == caption) return group;
  }
  return nullptr;
}

// Where the text of `w` needs to be drawn whole, in the dialog's coordinates.
QRect NeededRect(QWidget* w, const QString& text) {
  QRect r = w->geometry();
  if (auto* box = qobject_cast<QCheckBox*>(w)) {
    QCheckBox probe(text);
    probe.setFont(box->font());
    r.setWidth(probe.sizeHint().width());
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = text;
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    const QRect label =
        group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    r = label.translated(group->pos());
  } else {
    // The widest line of a text of several lines, and all of them one under another.
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines) width = std::max(width, w->fontMetrics().horizontalAdvance(line));
    const int height = w->fontMetrics().height() + (lines.size() - 1) * w->fontMetrics().lineSpacing();
    const int margin = qobject_cast<QLabel*>(w)->margin();
    r.setSize(QSize(width + 2 * margin, height + 2 * margin));
  }
  return r;
}

// Every shown static text, check box, group title and button caption of `t`
// as built in `dialog` fits (see the top of the file). `widest`: the widest
// texts of labels the program rewrites; `shownLater`: hidden controls that
// the program shows.
void ExpectEveryTextFits(const QWidget& dialog, const resources::DialogTemplate& t,
                         const std::map<int, QString>& widest = {}, const std::set<int>& shownLater = {}) {
  SCOPED_TRACE("template " + std::to_string(t.id));
  struct Placed {
    const resources::ControlTemplate* control;
    QWidget* widget;
  };
  std::vector<Placed> shown;
  for (const auto& c : t.controls) {
    if ((c.flags & resources::kHidden) && !shownLater.count(c.id)) continue;
    QWidget* w = WidgetOf(dialog, c);
    ASSERT_NE(w, nullptr) << c.id;
    shown.push_back({&c, w});
  }
  for (const Placed& p : shown) {
    const auto& c = *p.control;
    if (auto* button = qobject_cast<QPushButton*>(p.widget)) {
      // A caption is drawn inside the button's frame; "&&" shows one "&".
      QStyleOptionButton option;
      option.initFrom(button);
      const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      const QString shown = button->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
      EXPECT_LE(button->fontMetrics().horizontalAdvance(shown), contents.width()) << shown.toStdString();
      continue;
    }
    if (c.kind != ControlKind::kStatic && c.kind != ControlKind::kCheck && c.kind != ControlKind::kGroup) continue;
    const QString text =
        widest.count(c.id) ? widest.at(c.id) : QString::fromStdU16String(std::u16string(c.caption));
    const std::string name = text.toStdString();
    const QRect need = NeededRect(p.widget, text);
    if (c.kind == ControlKind::kGroup) {
      EXPECT_TRUE(p.widget->geometry().contains(need)) << name;
      continue;
    }
    EXPECT_LE(need.width(), p.widget->width()) << name << ": cut by its own rectangle";
    EXPECT_LE(need.height(), p.widget->height()) << name << ": its lines are cut";
    for (const Placed& other : shown) {
      if (other.widget == p.widget) continue;
      if (other.control->kind == ControlKind::kGroup) {
        // A text inside a frame stays inside its interior.
        const QRect frame = other.widget->geometry();
        if (frame.contains(p.widget->geometry())) {
          const QRect inside = other.widget->contentsRect().translated(frame.topLeft());
          EXPECT_LE(need.right(), inside.right()) << name << ": runs into the frame";
        }
        continue;
      }
      EXPECT_FALSE(need.intersects(other.widget->geometry()))
          << name << ": runs under " << other.widget->objectName().toStdString();
    }
  }
  // Nothing shown lies outside the dialog.
  for (const Placed& p : shown) {
    EXPECT_TRUE(dialog.rect().contains(p.widget->geometry())) << p.widget->objectName().toStdString();
  }
}

TEST(MainTemplateFit, EveryStaticTextAndCheckBoxShowsItsWholeText) {
  settings::SettingsRecord settings = settings::DefaultSettings();
  app::PlayerRoot root(std::make_unique<platform::ManualSoundDevice>(), u"", settings);
  // Labels the window rewrites: their widest texts. The first status tick shows 1033.
  ExpectEveryTextFits(root.window(), resources::MainDialogTemplate(),
                      {{1008, QStringLiteral("100.0%")}, {1034, QStringLiteral("100")}}, {1033});
}

TEST(FolderTemplateFit, EveryLabelAndButtonShowsItsWholeText) {
  settings::SettingsRecord settings = settings::DefaultSettings();
  CFolder dialog(settings, [](const char*) { return std::nullopt; });
  ExpectEveryTextFits(dialog, resources::FolderDialogTemplate());
}

TEST(SongListTemplateFit, TheButtonAndTheBinkNoteShowTheirWholeTexts) {
  for (const games::GameInfo& game : games::AllGames()) {
    const auto t = resources::SongListTemplate(game.listTemplate, game.listTitle);
    ASSERT_TRUE(t.has_value()) << game.listTemplate;
    QDialog dialog;
    const BuiltDialog built = BuildDialog(*t, &dialog);
    dialog.resize(built.units.X(t->width), built.units.Y(t->height));
    ExpectEveryTextFits(dialog, *t);
  }
}

TEST(PlaylistTemplateFit, TheWindowAndItsTwoDialogsShowTheirWholeTexts) {
  playlist::Playlist list;
  const CPlayList window(list);
  ExpectEveryTextFits(window, resources::PlaylistDialogTemplate());
  const RenameDialog rename(playlist::PlaylistEntry{});
  ExpectEveryTextFits(rename, resources::RenameDialogTemplate());
  const ListDetailDialog details(playlist::PlaylistEntry{});
  ExpectEveryTextFits(details, resources::ListDetailDialogTemplate());
}

TEST(VideoTemplateFit, TheRenderingSettingsFilterListAndStreamChoiceShowTheirWholeTexts) {
  settings::SettingsRecord settings = settings::DefaultSettings();
  const CRender render(settings);
  ExpectEveryTextFits(render, resources::RenderDialogTemplate());
  const CGraph graph(std::nullopt);
  ExpectEveryTextFits(graph, resources::GraphDialogTemplate());
  const CAudioSelect streams(3);
  ExpectEveryTextFits(streams, resources::AudioSelectDialogTemplate());
}

}  // namespace
}  // namespace miravo::ui
