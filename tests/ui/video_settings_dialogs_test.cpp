// The rendering settings dialog against a settings record, the filter list's
// lines from generated graphs, and the audio stream choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <optional>

#include "resources/dialog_template.h"
#include "ui/audio_select_dialog.h"
#include "ui/graph_dialog.h"
#include "ui/graph_lines.h"
#include "ui/plugin_dialogs.h"
#include "ui/qt_text.h"
#include "ui/render_dialog.h"

namespace miravo::ui {
namespace {

using settings::SettingsRecord;

// Gives null when `id` names no control or one that is not a check box. The callers use the result
// unchecked, so a wrong id crashes the test instead of failing one expectation.
QCheckBox* Box(const CRender& dialog, int id) { return qobject_cast<QCheckBox*>(dialog.control(id)); }
// Finds the button by its object name, which is the template id in decimal, and so works for each
// dialog class here. In these dialogs 1 is OK (or close, or save) and 2 is cancel.
QPushButton* Button(const QDialog& dialog, int id) { return dialog.findChild<QPushButton*>(QString::number(id)); }

// The check boxes that OK stores, with their fields.
const std::pair<int, int32_t SettingsRecord::*> kStoredBoxes[] = {
    {1011, &SettingsRecord::useEvrByDefault}, {1003, &SettingsRecord::useDesktopComposition},
    {1004, &SettingsRecord::useGlass},        {1005, &SettingsRecord::useFfdshow},
    {1006, &SettingsRecord::vobMultiStream},  {1007, &SettingsRecord::noHaali},
    {1025, &SettingsRecord::askAudioStream},
};

// Compares raw bytes, so a field added to the record later is covered without a change here.
// Padding counts too: use it on a record and its copy, not on two records filled separately.
bool SameRecord(const SettingsRecord& a, const SettingsRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Covers only the way from record to controls: the dialog is const and no button is pressed.
TEST(RenderDialog, ShowsTheRecordsChoices) {
  SettingsRecord s = settings::DefaultSettings();
  // Every other box on, so a box wired to the wrong field shows.
  bool on = true;
  for (const auto& [id, field] : kStoredBoxes) {
    // Going down the table this gives 1011 on, 1003 off, 1004 on, 1005 off, 1006 on, 1007 off and
    // 1025 on.
    s.*field = on ? 1 : 0;
    on = !on;
  }
  s.videoRenderer = 2;
  s.spcKpiGain = 8;
  s.mp3Gain = 2;
  s.kpiGain = 9;  // outside its group: no box checked
  s.mp3DecoderPath = 1;
  const CRender dialog(s);

  auto* renderer = qobject_cast<QComboBox*>(dialog.control(1035));
  ASSERT_EQ(renderer->count(), 3);
  EXPECT_EQ(renderer->itemText(0), QStringLiteral("デフォルト(普通/EVR)"));
  EXPECT_EQ(renderer->itemText(1), QStringLiteral("VMR7"));
  EXPECT_EQ(renderer->itemText(2), QStringLiteral("VMR9"));
  EXPECT_EQ(renderer->currentIndex(), 2);
  for (const auto& [id, field] : kStoredBoxes) EXPECT_EQ(Box(dialog, id)->isChecked(), s.*field == 1) << id;
  // Two of the fifteen gain boxes are on, one for spcKpiGain 8 and one for mp3Gain 2. The kpiGain
  // of 9 matches no box, so its whole group stays off.
  const std::pair<int, bool> gains[] = {{1012, false}, {1008, false}, {1009, false}, {1010, true},  {1013, false},
                                        {1017, false}, {1014, true},  {1015, false}, {1016, false}, {1018, false},
                                        {1022, false}, {1019, false}, {1020, false}, {1021, false}, {1023, false}};
  for (const auto& [id, checked] : gains) EXPECT_EQ(Box(dialog, id)->isChecked(), checked) << id;
  // The hidden decoder box mirrors its field.
  EXPECT_TRUE(Box(dialog, 1024)->isChecked());
  // The dialog is never shown, so isVisible() would be false for every control. isVisibleTo() asks
  // whether the box would appear if the dialog did.
  EXPECT_FALSE(Box(dialog, 1024)->isVisibleTo(&dialog));
}

TEST(RenderDialog, OkStoresTheBoxesAndRendererCancelStoresNone) {
  // Both rounds make the same edits and differ only in the button that ends the dialog, so a
  // difference in the record comes from OK or cancel alone.
  for (const bool ok : {true, false}) {
    SettingsRecord s = settings::DefaultSettings();
    // From 0, the single click on each box below must turn it on, and OK must then store 1. The
    // defaults could hold either value.
    for (const auto& [id, field] : kStoredBoxes) s.*field = 0;
    s.videoRenderer = 0;
    s.mp3DecoderPath = 0;
    // Taken after the fields are zeroed, so that it is exactly the record the dialog starts from.
    const SettingsRecord before = s;
    CRender dialog(s);
    for (const auto& [id, field] : kStoredBoxes) Box(dialog, id)->click();
    Box(dialog, 1024)->setChecked(true);  // shown nowhere, stored never
    qobject_cast<QComboBox*>(dialog.control(1035))->setCurrentIndex(1);
    Button(dialog, ok ? 1 : 2)->click();
    EXPECT_EQ(dialog.result(), ok ? QDialog::Accepted : QDialog::Rejected);
    if (!ok) {
      // The whole record is compared, so a cancel that wrote to a field outside the table would
      // show as well.
      EXPECT_TRUE(SameRecord(s, before));
      continue;
    }
    for (const auto& [id, field] : kStoredBoxes) EXPECT_EQ(s.*field, 1) << id;
    EXPECT_EQ(s.videoRenderer, 1);
    EXPECT_EQ(s.mp3DecoderPath, 0);
  }
}

TEST(RenderDialog, ARendererOutsideTheListIsKeptOnOk) {
  SettingsRecord s = settings::DefaultSettings();
  // The list has the entries 0 to 2, so 7 selects nothing and the index is -1. OK must take -1 as
  // "no choice made" and leave the 7 alone; storing the index as it is would lose the user's
  // value.
  s.videoRenderer = 7;
  CRender dialog(s);
  EXPECT_EQ(qobject_cast<QComboBox*>(dialog.control(1035))->currentIndex(), -1);
  Button(dialog, 1)->click();
  EXPECT_EQ(s.videoRenderer, 7);
}

TEST(RenderDialog, AGainBoxIsExclusiveAndStoredAtTheClickEvenWhenCancelled) {
  for (const CRender::GainGroup& group : CRender::GainGroups()) {
    // Each box gets a fresh record and dialog, so an earlier click cannot prepare the result of a
    // later one.
    for (size_t i = 0; i < group.boxes.size(); ++i) {
      SettingsRecord s = settings::DefaultSettings();
      // The value 1 belongs to the first box of each group, which is why boxes[0] of the untouched
      // groups is expected to be checked below. For i = 0 the click falls on a box that is already
      // chosen.
      s.spcKpiGain = 1;
      s.mp3Gain = 1;
      s.kpiGain = 1;
      const SettingsRecord before = s;
      CRender dialog(s);
      Box(dialog, group.boxes[i])->click();
      Box(dialog, group.boxes[i])->click();  // a second click keeps it chosen
      for (size_t j = 0; j < group.boxes.size(); ++j) {
        EXPECT_EQ(Box(dialog, group.boxes[j])->isChecked(), i == j) << group.boxes[i] << " " << group.boxes[j];
      }
      // Cancel does not undo the gain: the click has already written it to the record, unlike the
      // boxes and the renderer, which wait for OK.
      Button(dialog, 2)->click();
      EXPECT_EQ(s.*group.field, group.values[i]) << group.boxes[i];
      // The other groups keep their boxes and values.
      for (const CRender::GainGroup& other : CRender::GainGroups()) {
        // The member pointer identifies a group, as each group writes to its own field.
        if (other.field == group.field) continue;
        EXPECT_EQ(s.*other.field, before.*other.field);
        EXPECT_TRUE(Box(dialog, other.boxes[0])->isChecked());
      }
    }
  }
  // The MP3 group's x3.0, then cancel: 5.
  SettingsRecord s = settings::DefaultSettings();
  CRender dialog(s);
  Box(dialog, 1018)->click();
  Button(dialog, 2)->click();
  // The stored number is the box's code, not its factor: x3.0 is kept as 5.
  EXPECT_EQ(s.mp3Gain, 5);
}

TEST(RenderDialog, TheFilterListNeedsAGraphAndThePluginListThePlugInsLookedFor) {
  SettingsRecord s = settings::DefaultSettings();
  // Three states are told apart for each list: no function to ask, a function that answers nullopt
  // (nothing there yet), and one that answers with a list, even an empty one. Only the last
  // enables the button.
  const CRender without(s);
  EXPECT_FALSE(Button(without, 3)->isEnabled());
  EXPECT_FALSE(Button(without, 4)->isEnabled());
  const CRender noneYet(
      s, [] { return std::nullopt; }, nullptr, [] { return std::nullopt; });
  EXPECT_FALSE(Button(noneYet, 3)->isEnabled());
  EXPECT_FALSE(Button(noneYet, 4)->isEnabled()) << "until the plug-ins have been looked for";
  const CRender with(
      s, [] { return std::vector<GraphElementInfo>{}; }, nullptr, [] { return std::vector<PluginListRow>{}; });
  EXPECT_TRUE(Button(with, 3)->isEnabled());
  EXPECT_TRUE(Button(with, 4)->isEnabled()) << "an empty list is a list";
}

TEST(PluginList, OneRowPerPlugInWithItsNameExtensionsAndHowItRuns) {
  const std::vector<PluginListRow> rows = {
      {u"/home/u/.local/share/miravo/plugins/kpimdx.so", {u".mdx", u".m"}, false, u""},
      {u"C:\\kpi\\fmpmd.kpi", {u".m2", u".mz"}, true, u""},
      {u"noslash.dll", {}, true, u"kpi構造体を獲得できませんでした。"},
  };
  SettingsRecord s = settings::DefaultSettings();
  CRender render(s, {}, nullptr, [&] { return rows; });
  bool shown = false;
  // The click on button 4 below opens a modal list and does not return until it closes. The checks
  // are therefore queued first and run inside the list's own event loop.
  QTimer::singleShot(0, &render, [&] {
    auto* list = qobject_cast<CKpilist*>(QApplication::activeModalWidget());
    ASSERT_NE(list, nullptr);
    shown = true;
    EXPECT_EQ(list->windowTitle(), QStringLiteral("kpi一覧"));
    auto* table = qobject_cast<QTableView*>(list->control(1006));
    ASSERT_NE(table, nullptr);
    const QAbstractItemModel* model = table->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("kpi"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("拡張子"));
    EXPECT_EQ(table->columnWidth(0), 100);
    EXPECT_EQ(table->columnWidth(1), 400);
    // The name is what follows the last separator of either kind: "C:\\kpi\\fmpmd.kpi" gives
    // "fmpmd.kpi", and "noslash.dll", having none, is shown whole.
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("kpimdx.so"));
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral(".mdx/.m"));
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("Linux"));
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("fmpmd.kpi"));
    EXPECT_EQ(model->index(1, 2).data().toString(), QStringLiteral("Windows (Wine)"));
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("noslash.dll"));
    EXPECT_EQ(model->index(2, 1).data().toString(), QString());
    EXPECT_TRUE(
        model->index(2, 2).data().toString().contains(QStringLiteral("kpi構造体を獲得できませんでした。")));
    EXPECT_EQ(list->control(1)->toolTip(), QStringLiteral("閉じます"));
    // Closing the list ends its event loop; without this the click that opened it would never
    // return.
    Button(*list, 1)->click();
  });
  Button(render, 4)->click();
  // Fails if the checks above never ran or stopped before they found the list, which would
  // otherwise pass unnoticed.
  EXPECT_TRUE(shown);
}

TEST(PviDialog, ShowsTheStoredPathAndStoresTheEditOnlyWhenSaved) {
  struct Case {
    const char* what;
    std::optional<std::u16string> stored;
    // Here nullopt means that reading gave nothing; in `written` it means that the store was never
    // written to.
    int button;  // 1 保存, 2 キャンセル
    QString typed;
    std::optional<std::u16string> written;
  };
  const std::u16string longPath = u"c:\\pvi\\" + std::u16string(300, u'x') + u"\\";
  const Case cases[] = {
      {"saved", u"c:\\pvi\\", 1, QStringLiteral(";x:\\y\\"), u"c:\\pvi\\;x:\\y\\"},
      {"cancelled", u"c:\\pvi\\", 2, QStringLiteral("zzz"), std::nullopt},
      {"nothing readable starts empty", std::nullopt, 1, QStringLiteral("d:\\"), u"d:\\"},
      {"a long path is kept whole", longPath, 1, QString(), longPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::u16string> written;
    // Stands in for the real store: reading returns the case's text, and writing records the text,
    // then reports success through the comma expression's true.
    PviStore store{[&] { return c.stored; }, [&](const std::u16string& text) { return written = text, true; }};
    CPVI dialog(store);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("fmpmd.kpi PVIパス設定"));
    auto* edit = qobject_cast<QPlainTextEdit*>(dialog.control(1016));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toPlainText(), c.stored ? Q(*c.stored) : QString());
    EXPECT_EQ(edit->wordWrapMode(), QTextOption::WrapAnywhere) << "paths wrap at any character";
    // The typed text must follow the stored one: "c:\\pvi\\" and ";x:\\y\\" give
    // "c:\\pvi\\;x:\\y\\". Inserted at the start it would come out the other way round.
    edit->moveCursor(QTextCursor::End);
    edit->insertPlainText(c.typed);
    Button(dialog, c.button)->click();
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(dialog.result(), c.button == 1 ? QDialog::Accepted : QDialog::Rejected);
  }
}

TEST(RenderDialog, ChoicesWithoutMeaningOnLinuxSayWhatTheyDoThere) {
  SettingsRecord s = settings::DefaultSettings();
  const CRender dialog(s);
  // The stored boxes 1006 and 1025 are not in this list; 3 is the filter list's button and 1035
  // the renderer choice.
  for (const int id : {3, 1035, 1011, 1003, 1004, 1005, 1007}) {
    EXPECT_TRUE(dialog.control(id)->toolTip().contains(QStringLiteral("Linux"))) << id;
  }
  EXPECT_TRUE(dialog.control(1)->toolTip().contains(QStringLiteral("保存して閉じます")));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("レンダリング選択"));
}

TEST(GraphLines, LinksBecomeLinesAndPathSourcesAreNamedSource) {
  struct Case {
    const char* what;
    std::vector<GraphElementInfo> elements;
    std::vector<std::string> lines;
  };
  // Each link gives one line, in the order of the elements and then of their links. The factory
  // follows in brackets unless it is empty or equals the name, so "sink" stays bare. A target that
  // is not an element itself, such as "AVI Splitter", appears by name only.
  const std::vector<Case> cases = {
      {"a chain with factories",
       {{"filesrc0", "filesrc", {"decodebin0"}},
        {"decodebin0", "decodebin", {"videoconvert0", "audioconvert0"}},
        {"videoconvert0", "videoconvert", {"sink"}},
        {"audioconvert0", "", {}},
        {"sink", "sink", {}}},
       {"filesrc0 (filesrc) -> decodebin0 (decodebin)", "decodebin0 (decodebin) -> videoconvert0 (videoconvert)",
        "decodebin0 (decodebin) -> audioconvert0", "videoconvert0 (videoconvert) -> sink"}},
      {"a source named after its path, Windows or Linux",
       {{"D:\\a.avi", "", {"AVI Splitter"}}, {"/home/u/b.mkv", "", {"demux"}}},
       {"Source -> AVI Splitter", "Source -> demux"}},
      {"a path feeding Haali is hidden, so are later path lines; Haali's own lines stay",
       {{"D:\\a.mkv", "", {"Haali Media Splitter"}},
        {"Haali Media Splitter", "", {"ffdshow"}},
        {"E:\\b.mkv", "", {"x"}}},
       {"Haali Media Splitter -> ffdshow"}},
      {"a path before any Haali line is shown",
       {{"D:\\a.mkv", "", {"splitter"}}, {"splitter", "", {"Haali Renderer"}}},
       {"Source -> splitter", "splitter -> Haali Renderer"}},
      {"no links", {{"lonely", "fakesink", {}}}, {}},
  };
  // Order matters in the Haali cases: a path line is dropped from the first line that mentions
  // Haali onwards, so the same kind of line before it is kept as "Source -> splitter".
  for (const Case& c : cases) EXPECT_EQ(GraphLines(c.elements), c.lines) << c.what;
}

TEST(GraphDialog, ListsTheLinesAndClosesAtOnceWithoutAGraph) {
  const CGraph dialog(std::vector<GraphElementInfo>{{"src", "", {"demux"}}, {"demux", "", {"a", "b"}}});
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("グラフフィルタ一覧"));
  auto* list = qobject_cast<QListWidget*>(dialog.control(1006));
  // One link from src and two from demux make three rows.
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("src -> demux"));
  EXPECT_EQ(list->item(2)->text(), QStringLiteral("demux -> b"));
  EXPECT_EQ(Button(dialog, 1)->text(), QStringLiteral("閉じる"));

  CGraph none(std::nullopt);
  // 0 is QDialog::Rejected. If exec() entered its event loop here, nothing would close the dialog
  // and the test would hang.
  EXPECT_EQ(none.exec(), 0);  // returns without waiting for the user
  EXPECT_FALSE(none.isVisible());
}

// Runs the stream choice for `count` streams, answered by `answer` once it
// is shown; the stream it gives.
int ChooseWith(int count, const std::function<void(CAudioSelect&)>& answer) {
  bool ran = false;
  // Queued before ChooseStream, which blocks in the modal dialog until `answer` closes it; an
  // answer that leaves the dialog open hangs the test.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CAudioSelect*>(QApplication::activeModalWidget());
    // ASSERT_NE returns without a value, so it can stand in this void lambda but not in ChooseWith
    // itself, which returns an int.
    ASSERT_NE(dialog, nullptr);
    ran = true;
    answer(*dialog);
  });
  const int stream = CAudioSelect::ChooseStream(count, nullptr);
  EXPECT_TRUE(ran);
  return stream;
}

TEST(AudioSelectDialog, ListsTheStreamsInOrderAndGivesTheChosenOne) {
  const CAudioSelect dialog(10);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("再生ストリーム選択"));
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
  auto* list = qobject_cast<QListWidget*>(dialog.control(1006));
  ASSERT_EQ(list->count(), 10);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("音声ストリーム1"));
  EXPECT_EQ(list->item(9)->text(), QStringLiteral("音声ストリーム10"));  // last, not sorted after 1
  EXPECT_TRUE(dialog.control(1)->toolTip().contains(QStringLiteral("音声ストリームを決定します")));

  auto list_of = [](CAudioSelect& d) { return qobject_cast<QListWidget*>(d.control(1006)); };
  // OK on the tenth row: stream index 9.
  EXPECT_EQ(ChooseWith(10,
                       [&](CAudioSelect& d) {
                         list_of(d)->setCurrentRow(9);
                         qobject_cast<QPushButton*>(d.control(1))->click();
                       }),
            9);
  // A double click chooses its row.
  EXPECT_EQ(ChooseWith(3,
                       [&](CAudioSelect& d) {
                         QListWidget* l = list_of(d);
                         // The signal is emitted by hand, without a mouse, so the current row has
                         // to be set first as a real double click would have done.
                         l->setCurrentRow(2);
                         emit l->itemDoubleClicked(l->item(2));
                       }),
            2);
  // Escape, or OK with nothing selected: the first stream, never a stream
  // past the last one.
  EXPECT_EQ(ChooseWith(3, [](CAudioSelect& d) { QTest::keyClick(&d, Qt::Key_Escape); }), 0);
  EXPECT_EQ(ChooseWith(3, [](CAudioSelect& d) { qobject_cast<QPushButton*>(d.control(1))->click(); }), 0);
}

}  // namespace
}  // namespace miravo::ui
