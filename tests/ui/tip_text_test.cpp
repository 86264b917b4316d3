// Tips break into lines no wider than their limit, where Qt's line breaking
// allows, and lose nothing of their text.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QStringList>
#include <QToolTip>

#include "playlist/playlist.h"
#include "ui/playlist_window.h"
#include "ui/tip_text.h"

namespace miravo::ui {
namespace {

struct TipCase {
  const char* what;
  QString text;
  int maxWidth;
};

TEST(TipText, LinesFitTheirWidthAndKeepEveryCharacter) {
  const QString japanese = QString("再生するゲームの曲を一覧から選んでください。").repeated(8);
  const QString words = QString("folder name ").repeated(60).trimmed();
  const QString path = "/home/user/" + QString("a").repeated(300) + "/track.ogg";
  const QString surrogates = QString::fromUtf8("🎵").repeated(120);
  const TipCase cases[] = {
      {"short", "名前：曲\n時間：1:02", kTipMaxWidth},
      {"japanese", japanese, kTipMaxWidth},
      {"words", words, kCellTipMaxWidth},
      {"one long word", path, kTipMaxWidth},
      {"surrogate pairs", surrogates, 100},
      {"own breaks stay", "一行目\n\n" + japanese, kCellTipMaxWidth},
  };
  const QFontMetrics metrics(QToolTip::font());
  for (const TipCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QString wrapped = WrapTipText(c.text, c.maxWidth);
    const QStringList lines = wrapped.split('\n');
    for (const QString& line : lines) {
      EXPECT_LE(metrics.horizontalAdvance(line), c.maxWidth) << line.toStdString();
      EXPECT_FALSE(!line.isEmpty() && line.front().isLowSurrogate()) << "a character was split";
    }
    // Only breaks (and the spaces broken at) were added.
    QString joined = wrapped;
    joined.remove('\n').remove(' ');
    QString original = c.text;
    original.remove('\n').remove(' ');
    EXPECT_EQ(joined, original);
    if (metrics.horizontalAdvance(c.text) <= c.maxWidth) EXPECT_EQ(wrapped, c.text);
  }
  // Words break between words: no line of the words case ends inside one.
  for (const QString& line : WrapTipText(words, kCellTipMaxWidth).split('\n'))
    EXPECT_TRUE(line.endsWith("name") || line.endsWith("folder")) << line.toStdString();
  EXPECT_GT(WrapTipText(japanese).count('\n'), 0);
}

// The playlist's cell tip of a row with a long name keeps within 500 pixels.
TEST(TipText, ThePlaylistsCellTipKeepsItsWidth) {
  playlist::Playlist list;
  playlist::PlaylistEntry row;
  row.name = std::u16string(400, u'曲');
  row.artist = u"artist";
  row.path = u"/music/a.ogg";
  list.AddEntry(row, true, true);
  PlaylistModel model(list);
  model.SetCellTips(true);
  const QString tip = model.data(model.index(0, PlaylistModel::kName), Qt::ToolTipRole).toString();
  ASSERT_TRUE(tip.startsWith("名前："));
  const QFontMetrics metrics(QToolTip::font());
  for (const QString& line : tip.split('\n')) EXPECT_LE(metrics.horizontalAdvance(line), kCellTipMaxWidth);
  EXPECT_GT(tip.count('\n'), 4) << "the long name broke into lines";
}

}  // namespace
}  // namespace miravo::ui
