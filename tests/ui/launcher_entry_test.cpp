// Progress on the launcher icon, heard by a subscriber on a private bus.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

#include <optional>
#include <vector>

#include "tests/support/manual_playback.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/ui/private_bus.h"
#include "ui/launcher_entry.h"

namespace miravo::ui {
namespace {

// One Update as a dock receives it.
struct Update {
  QString path;
  QString uri;
  // Stays -1 when an Update brings no progress; a real share lies between 0 and 1.
  double progress = -1;
  bool visible = false;
};

// A map's value as sent, whether or not it arrives wrapped in a variant.
QVariant Plain(const QVariant& v) {
  return v.userType() == qMetaTypeId<QDBusVariant>() ? v.value<QDBusVariant>().variant() : v;
}

// A dock: listens for every Update of the launcher API on the bus.
class Dock : public QObject {
  Q_OBJECT

 public:
  // The empty service and path match any sender and any object, so the path an Update came from
  // can be checked afterwards. The result of connect is kept because a failed subscription would
  // otherwise look like silence.
  explicit Dock(QDBusConnection bus) : bus_(std::move(bus)) {
    listening_ = bus_.connect(QString(), QString(), QString::fromLatin1(LauncherEntry::kInterface),
                              QStringLiteral("Update"), this, SLOT(OnUpdate(QDBusMessage)));
  }
  bool listening() const { return listening_; }

  // Waits for the next Update.
  std::optional<Update> Next(int timeoutMs = 3000) {
    if (!QTest::qWaitFor([&] { return !updates_.empty(); }, timeoutMs)) return std::nullopt;
    Update u = updates_.front();
    updates_.erase(updates_.begin());
    return u;
  }
  // Lets a sent signal arrive; true when none did.
  bool Quiet(int ms = 100) {
    QTest::qWait(ms);
    return updates_.empty();
  }

 private slots:
  // A message without exactly two arguments is still recorded, with an empty uri, so that Quiet
  // notices it.
  void OnUpdate(const QDBusMessage& message) {
    Update u;
    u.path = message.path();
    const QVariantList args = message.arguments();
    if (args.size() == 2) {
      u.uri = args[0].toString();
      // A nested map arrives as a QDBusArgument that is not yet unpacked, so qdbus_cast is needed
      // to read it.
      const QVariantMap properties = qdbus_cast<QVariantMap>(args[1]);
      u.progress = Plain(properties.value(QStringLiteral("progress"), -1.0)).toDouble();
      u.visible = Plain(properties.value(QStringLiteral("progress-visible"))).toBool();
    }
    updates_.push_back(u);
  }

 private:
  QDBusConnection bus_;
  bool listening_ = false;
  std::vector<Update> updates_;
};

class LauncherEntryTest : public test::ManualPlaybackTest {
 protected:
  // Holds for Ogg tracks, whose position counts frames of 4 bytes: with 400 bytes in all, position
  // 25 is 25 / 100 = 0.25.
  double ExpectedProgress() const {
    return double(engine.state.position.load()) / (engine.state.totalBytes.load() / 4);
  }

  miravo::test::PrivateBus bus;
};

TEST_F(LauncherEntryTest, TheIconShowsHowFarTheTrackHasGotAndClearsAtStop) {
  if (!bus.up()) GTEST_SKIP() << "no dbus-daemon on this machine";
  // The dock subscribes before the entry exists, as the bus does not repeat a signal for late
  // listeners. Each side has a connection of its own.
  Dock dock(bus.Connect(QStringLiteral("dock")));
  ASSERT_TRUE(dock.listening());
  LauncherEntry entry(engine, bus.Connect(QStringLiteral("player")));

  entry.Refresh();
  EXPECT_TRUE(dock.Quiet()) << "nothing plays, nothing to show";

  // Ten seconds with the loop over the whole file: the position keeps moving.
  const auto f = test::MakeOggFixture("launcher.ogg", 441000, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=441000"});
  Start(std::u16string(f.path.begin(), f.path.end()), engine::kind::kOggFile);
  ASSERT_EQ(engine.state.playing, 1);
  ASSERT_GT(engine.state.position.load(), 0) << "the first fill has run";
  entry.Refresh();
  auto shown = dock.Next();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->uri, QStringLiteral("application://miravo.desktop"));
  EXPECT_EQ(shown->path, QStringLiteral("/org/miravo/LauncherEntry"));
  EXPECT_TRUE(shown->visible);
  EXPECT_NEAR(shown->progress, ExpectedProgress(), 1e-9);
  EXPECT_GT(shown->progress, 0.0);
  EXPECT_LT(shown->progress, 0.5);

  for (int tick = 0; tick < 5; ++tick) entry.Refresh();
  EXPECT_TRUE(dock.Quiet()) << "ticks that change nothing send nothing";

  Hear(65536);  // 16,384 frames: about 3.7 % further
  const double moved = ExpectedProgress();
  // The move must exceed the smallest step worth sending; otherwise the silence below could come
  // from the step rule and not from the time limit.
  ASSERT_GT(moved - shown->progress, LauncherEntry::kProgressStep);
  entry.Refresh();
  EXPECT_TRUE(dock.Quiet(50)) << "at most four updates a second";
  QTest::qWait(LauncherEntry::kMinInterval.count());
  // The update held back above is not lost: once the interval is over, the next Refresh sends the
  // current position.
  entry.Refresh();
  auto later = dock.Next();
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->visible);
  EXPECT_NEAR(later->progress, moved, 1e-9);

  engine.StopPlayback();
  // A single Refresh follows right after the last Update, so hiding the bar must not wait for the
  // interval.
  entry.Refresh();
  auto stopped = dock.Next();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->uri, QStringLiteral("application://miravo.desktop"));
  EXPECT_FALSE(stopped->visible);
  entry.Refresh();
  EXPECT_TRUE(dock.Quiet()) << "hidden once is enough";
}

TEST_F(LauncherEntryTest, TheBarWaitsForTheSeekBarAndGoesWithTheWindow) {
  if (!bus.up()) GTEST_SKIP() << "no dbus-daemon on this machine";
  Dock dock(bus.Connect(QStringLiteral("dock")));
  ASSERT_TRUE(dock.listening());
  // Held by pointer so that the test can destroy the entry while the engine goes on playing.
  auto entry = std::make_unique<LauncherEntry>(engine, bus.Connect(QStringLiteral("player")));
  const auto f = test::MakeOggFixture("launcher.ogg", 441000, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=441000"});
  Start(std::u16string(f.path.begin(), f.path.end()), engine::kind::kOggFile);
  engine.state.dragging = 1;  // the user holds the seek bar's thumb
  entry->Refresh();
  EXPECT_TRUE(dock.Quiet());
  engine.state.dragging = 0;
  entry->Refresh();
  auto shown = dock.Next();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->visible);

  // No Refresh comes after this, so the destructor itself must send the Update that hides the bar.
  entry.reset();  // the window closes while the track plays
  auto gone = dock.Next();
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->visible);
  engine.StopPlayback();
}

TEST(LauncherEntryProgress, CountsFramesOrMpegOutputBytes) {
  struct Case {
    engine::SourceKind kind;
    int32_t playing;
    int64_t position;
    int32_t totalBytes;
    std::optional<double> progress;
  };
  // Ogg positions count frames, so 25 * 4 / 400 = 0.25; MPEG positions count output bytes, so 400
  // / 4 / 400 = 0.25. 150 frames would give 1.5 and are held at 1.0, and a length of 0 gives 0.0
  // instead of a division by zero.
  for (const Case& c : std::vector<Case>{
           {engine::kind::kOggFile, 1, 25, 400, 0.25},  // frames of 4 bytes
           {engine::kind::kOggFile, 1, 0, 400, 0.0},
           {engine::kind::kMpegFile, 1, 400, 400, 0.25},  // output bytes: a quarter
           {engine::kind::kOggFile, 1, 150, 400, 1.0},    // never past the end
           {engine::kind::kOggFile, 1, 10, 0, 0.0},       // no length known
           {engine::kind::kMpegFile, 1, 10, 0, 0.0},
           {engine::kind::kOggFile, 0, 25, 400, std::nullopt},  // stopped: no bar
       }) {
    engine::EngineState state;
    state.CurrentKind = c.kind;
    state.playing = c.playing;
    state.position = c.position;
    state.totalBytes = c.totalBytes;
    const auto got = LauncherEntry::Progress(state);
    // Both sides must agree on having a value before either is dereferenced below; a stopped track
    // has none.
    ASSERT_EQ(got.has_value(), c.progress.has_value()) << c.kind << " " << c.position;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.progress) << c.kind << " " << c.position;
    }
  }
}

}  // namespace
}  // namespace miravo::ui

#include "launcher_entry_test.moc"
