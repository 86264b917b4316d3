// The desktop's media controls over a private session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/game_track_starter.h"
#include "app/multi_game_player.h"
#include "engine/fade.h"
#include "engine/playback_control.h"
#include "games/catalog.h"
#include "games/game_registry.h"
#include "games/game_track_loader.h"
#include "games/title_file.h"
#include "platform/manual_sound_device.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/recording_window.h"
#include "tests/support/ring_listening.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/demo/demo_library.h"
#include "tools/demo/demo_titles.h"
#include "tools/testdata/tone.h"
#include "tests/ui/private_bus.h"
#include "ui/cover_art.h"
#include "ui/mpris.h"
#include "ui/qt_text.h"

namespace miravo::ui {
namespace {

using namespace std::chrono_literals;

using test::PrivateBus;

// Calls without blocking the thread that serves the call (a QDBusInterface
// would introspect with a blocking call first).
QVariant Call(QDBusConnection& bus, const char* interface, const QString& method, const QVariantList& args = {}) {
  QDBusMessage message = QDBusMessage::createMethodCall(MprisService::kServiceName, MprisService::kObjectPath,
                                                        QString::fromLatin1(interface), method);
  message.setArguments(args);
  QDBusPendingCall call = bus.asyncCall(message, 3000);
  // The wait runs the event loop, in which the service on this same thread receives the call and
  // answers it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return call.isFinished(); }, 3000)) << method.toStdString();
  EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
  const QDBusMessage reply = call.reply();
  // A method without a result gives an invalid QVariant, so the same helper serves commands and
  // property reads.
  return reply.arguments().isEmpty() ? QVariant() : reply.arguments().front();
}

TEST(Mpris, DesktopControlsActAsTheWindowButtons) {
  PrivateBus bus;
  // A machine without the daemon skips the test, since nothing could be learned about the service
  // there.
  if (!bus.up()) GTEST_SKIP() << "no dbus-daemon on this machine";
  platform::ManualSoundDevice device;
  test::RecordingWindow window;
  engine::PlaybackEngine engine(device, window, engine::FeederTiming{2ms, 0ms});
  engine.stream().OpenAudioDevice(44100);
  int raised = 0, quitted = 0;
  // The service and the client below use two separate connections, so each call really crosses the
  // bus. The two callbacks only count, so Raise and Quit can be checked without a window.
  MprisService service(
      engine, [&] { ++raised; }, [&] { ++quitted; }, bus.Connect(QStringLiteral("service")));
  ASSERT_TRUE(service.registered());

  const auto f =
      test::MakeOggFixture("mpris.ogg", 44100, 2, 44100, {"TITLE=月の光", "LOOPSTART=0", "LOOPLENGTH=44100"});
  // Target and kind are the request that StartPlayback reads, so both are set before it.
  engine.state.PlayTarget = std::u16string(f.path.begin(), f.path.end());
  engine.state.RequestedKind = engine::kind::kOggFile;
  engine.StartPlayback();
  ASSERT_EQ(engine.state.playing, 1);

  QDBusConnection client = bus.Connect(QStringLiteral("client"));
  const char* player = "org.mpris.MediaPlayer2.Player";
  const char* root = "org.mpris.MediaPlayer2";
  // Properties.Get wraps its result in a D-Bus variant, which Qt delivers as a QDBusVariant inside
  // the QVariant. It has to be unwrapped before toString gives the text.
  auto property = [&](const char* name) {
    return Call(client, "org.freedesktop.DBus.Properties", QStringLiteral("Get"),
                {QString::fromLatin1(player), QString::fromLatin1(name)})
        .value<QDBusVariant>()
        .variant();
  };

  EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Playing"));
  Call(client, player, QStringLiteral("PlayPause"));
  EXPECT_TRUE(engine.paused());
  // The caption of the window's pause button changes too, so the desktop's command takes the same
  // way as the button.
  EXPECT_EQ(window.pauseCaption, u"再開");
  EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Paused"));
  // Play on a paused track resumes it; the Paused state before it is what makes this check mean
  // something.
  Call(client, player, QStringLiteral("Play"));
  EXPECT_FALSE(engine.paused());
  Call(client, player, QStringLiteral("Stop"));
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Stopped"));
  // After a Stop the target is still set, so Previous has a track to start again: playing goes
  // from 0 to 1.
  Call(client, player, QStringLiteral("Previous"));  // replay
  EXPECT_EQ(engine.state.playing, 1);
  // Raise and Quit belong to the root interface, not to the player interface used so far.
  Call(client, root, QStringLiteral("Raise"));
  Call(client, root, QStringLiteral("Quit"));
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(quitted, 1);
  engine.StopPlayback();
}

// playerctl, the desktop's own command-line client, on the private bus.
// Runs without blocking this thread, which serves the calls.
struct Playerctl {
  // Only a reference: the bus must outlive this helper, and its address is read anew for each run.
  PrivateBus& bus;
  // Standard output, trimmed; nothing when playerctl is missing or fails.
  std::optional<QString> Run(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces just the bus address in a copy of the environment, so playerctl finds its libraries
    // and settings as usual but talks to the private bus, not to the user's desktop.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=miravo")} + args);
    // Blocks this thread only until the program has started, before it can need an answer. A
    // missing program ends here.
    if (!process.waitForStarted(3000)) return std::nullopt;
    // Not waitForFinished: playerctl waits for answers that this thread gives, so blocking here
    // would stall both until the timeout. On a timeout the QProcess destructor kills the program.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 5000)) return std::nullopt;
    // playerctl also ends with an error when it finds no player or no such value, so callers see
    // nothing in both cases.
    if (process.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  }
  double Seconds(const QStringList& args) {
    const auto out = Run(args);
    // -1 lies below each real position, so a failed run cannot pass a check for at least 0.
    return out ? out->toDouble() : -1.0;
  }
};

// Hears the Seeked signals of the player.
class SeekedListener : public QObject {
  Q_OBJECT

 public:
  explicit SeekedListener(QDBusConnection bus) {
    // The empty service name accepts any sender; path, interface and signal name still have to
    // match. The slot's qlonglong must match the signal's 64-bit integer, or connect returns
    // false, which is why the result is kept for the test to assert.
    listening = bus.connect(QString(), QString::fromLatin1(MprisService::kObjectPath),
                            QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Seeked"), this,
                            SLOT(OnSeeked(qlonglong)));
  }
  bool listening = false;
  // In microseconds, in the order of arrival.
  std::vector<qlonglong> positions;

 private slots:
  void OnSeeked(qlonglong position) { positions.push_back(position); }
};

class MprisSeekTest : public ::testing::Test {
 protected:
  MprisSeekTest() : engine(device, window, engine::FeederTiming{2ms, 0ms}) {
    engine.stream().OpenAudioDevice(44100);
  }
  // Runs before the members are destroyed. The folder is declared last and goes first, so playback
  // must have ended before the files in it are taken away.
  ~MprisSeekTest() override { engine.StopPlayback(); }

  void Start(const std::string& path, engine::SourceKind kind) {
    // Widens byte by byte, one char16_t per char, which suits paths of plain ASCII such as the
    // ones used here.
    engine.state.PlayTarget = std::u16string(path.begin(), path.end());
    engine.state.RequestedKind = kind;
    engine.StartPlayback();
  }

  PrivateBus bus;
  platform::ManualSoundDevice device;
  test::RecordingWindow window;
  // Declared after the device and the window, since it is built from both and must be destroyed
  // before them.
  engine::PlaybackEngine engine;
  test::TempDir folder;
};

std::string WriteMp3(const test::TempDir& folder, const std::string& name, int rate, int channels, double seconds,
                     bool vbr = false) {
  testdata::Mp3Encoding e;
  e.rate = rate;
  e.channels = channels;
  e.vbr = vbr;
  // Mono gets half the bitrate of stereo. At a constant rate 20 seconds are 320000 bytes at 128
  // kbps and 160000 at 64, and a length taken from the size must come to 20 seconds for both.
  e.bitrateKbps = channels == 1 ? 64 : 128;
  // Samples per channel: 22050 × 20 = 441000 for the mono files.
  const auto frames = static_cast<size_t>(rate * seconds);
  const auto mp3 = testdata::EncodeMp3(testdata::Tone(330, frames, channels, rate, 0.5), e);
  const std::string path = folder.File(name);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is handed to a reader.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(mp3.bytes.data()), static_cast<std::streamsize>(mp3.bytes.size()));
  return path;
}

// The length and the position the desktop sees are the track's seconds, for
// Ogg Vorbis (frames) and MPEG audio (output bytes), stereo and mono, with a
// length from the frame size or a Xing header; Seek and SetPosition move the
// track and say so with Seeked.
TEST_F(MprisSeekTest, PlayerctlSeesAndMovesThePositionInSeconds) {
  if (!bus.up()) GTEST_SKIP() << "no dbus-daemon on this machine";
  MprisService service(
      engine, [] {}, [] {}, bus.Connect(QStringLiteral("service")));
  ASSERT_TRUE(service.registered());
  SeekedListener seeked(bus.Connect(QStringLiteral("listener")));
  ASSERT_TRUE(seeked.listening);
  // A client of its own for the call that playerctl would not make: SetPosition with the id of
  // another track.
  QDBusConnection stale = bus.Connect(QStringLiteral("stale"));
  Playerctl playerctl{bus};
  // The first run doubles as the test for playerctl itself. With status working here, a later
  // failure is a real one.
  if (!playerctl.Run({QStringLiteral("status")})) GTEST_SKIP() << "playerctl is not installed";

  struct Case {
    std::string path;
    engine::SourceKind kind;
    // At the same sample size, mono at 22050 Hz needs a quarter of the bytes per second of stereo
    // at 44100 Hz. A ring of the same bytes therefore holds about four times the seconds, 3.75
    // against 0.95.
    double ringSeconds;  // how far the delivered position runs ahead after a seek
  };
  const auto ogg = test::MakeOggFixture("seek.ogg", 44100 * 20, 2, 44100, {"TITLE=seek"});
  for (const Case& c :
       {Case{ogg.path, engine::kind::kOggFile, 0.95},
        Case{WriteMp3(folder, "stereo.mp3", 44100, 2, 20), engine::kind::kMpegFile, 0.95},
        Case{WriteMp3(folder, "mono.mp3", 22050, 1, 20), engine::kind::kMpegFile, 3.75},
        Case{WriteMp3(folder, "mono-vbr.mp3", 22050, 1, 20, true), engine::kind::kMpegFile, 3.75}}) {
    SCOPED_TRACE(c.path);
    Start(c.path, c.kind);
    ASSERT_EQ(engine.state.playing, 1);
    // No window tick runs in this test, so the service is told by hand to look at the engine after
    // the start.
    service.Refresh();
    // mpris:length is in microseconds, 20000000 for 20 seconds, while playerctl prints its
    // position in seconds.
    const double length = playerctl.Seconds({QStringLiteral("metadata"), QStringLiteral("mpris:length")}) / 1e6;
    EXPECT_NEAR(length, 20.0, 0.1);
    // playerctl prints an object path in single quotes, so the expected text carries them too.
    EXPECT_EQ(playerctl.Run({QStringLiteral("metadata"), QStringLiteral("mpris:trackid")}).value_or(QString()),
              QStringLiteral("'%1'").arg(service.TrackId().path()));
    const double start = playerctl.Seconds({QStringLiteral("position")});
    EXPECT_GE(start, 0.0);
    EXPECT_LE(start, c.ringSeconds);

    // Drops the signals of the case before, so that index 0 is this case's first seek.
    seeked.positions.clear();
    ASSERT_TRUE(playerctl.Run({QStringLiteral("position"), QStringLiteral("4")}));  // SetPosition
    double at = playerctl.Seconds({QStringLiteral("position")});
    // The lower bound leaves 20 ms for a seek that lands just before the target; the upper one
    // allows for what the ring has taken since.
    EXPECT_GE(at, 4.0 - 0.02);
    EXPECT_LE(at, 4.0 + c.ringSeconds);
    ASSERT_TRUE(playerctl.Run({QStringLiteral("position"), QStringLiteral("3+")}));  // Seek
    const double later = playerctl.Seconds({QStringLiteral("position")});
    // Measured from the position read before, not from 4.0, because the track may have moved on.
    // Read at 4.5, the result must be about 7.5 or later.
    EXPECT_GE(later, at + 3.0 - 0.02);
    EXPECT_LE(later, at + 3.0 + c.ringSeconds);
    // About 7 seconds minus 20 would be negative; the seek stops at the start of the track.
    ASSERT_TRUE(playerctl.Run({QStringLiteral("position"), QStringLiteral("20-")}));  // before the start: 0
    EXPECT_LE(playerctl.Seconds({QStringLiteral("position")}), c.ringSeconds);
    // One signal for each of the three seeks. They arrive on their own, possibly after playerctl
    // has ended, so they are waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seeked.positions.size() >= 3; }, 3000));
    EXPECT_NEAR(seeked.positions[0] / 1e6, 4.0, 0.02) << "Seeked tells where the seek landed";

    // Past the end, and a position for another track, are ignored.
    playerctl.Run({QStringLiteral("position"), QStringLiteral("30")});  // SetPosition past the end
    // Only the position afterwards matters, so the results of these two runs are not checked. Both
    // targets lie beyond the 20 seconds.
    playerctl.Run({QStringLiteral("position"), QStringLiteral("60+")});
    // The target of 6 seconds is inside the track, so only the foreign id can be the reason to
    // ignore it. If it were obeyed, the position would exceed even the 3.75 allowed below.
    Call(stale, "org.mpris.MediaPlayer2.Player", QStringLiteral("SetPosition"),
         {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/miravo/track/0"))),
          qlonglong(6000000)});
    EXPECT_LE(playerctl.Seconds({QStringLiteral("position")}), c.ringSeconds) << "nothing moved";
    engine.StopPlayback();
  }
}

// The cover of an MP3 reaches the desktop as a file in the runtime folder,
// one per start, gone when something without a cover plays.
TEST_F(MprisSeekTest, PlayerctlSeesTheCoverOfTheMp3ThatPlays) {
  if (!bus.up()) GTEST_SKIP() << "no dbus-daemon on this machine";
  MprisService service(
      engine, [] {}, [] {}, bus.Connect(QStringLiteral("service")));
  ASSERT_TRUE(service.registered());
  Playerctl playerctl{bus};
  if (!playerctl.Run({QStringLiteral("status")})) GTEST_SKIP() << "playerctl is not installed";
  test::TempDir runtime;
  // Declared after the folder it writes to, so it is destroyed while the folder still exists.
  CoverArtFile cover(runtime.path());
  // The play serial tells one start from the next, even of the same file. An empty path with
  // serial 0 asks for no cover, for other kinds of track and when nothing plays.
  service.artUrl = [&] {
    const bool mpeg = engine.state.CurrentKind == engine::kind::kMpegFile && engine.state.playing == 1;
    return cover.UrlFor(mpeg ? std::filesystem::path(engine.TargetPath()) : std::filesystem::path(),
                        mpeg ? engine.playSerial() : 0);
  };

  // An MP3 whose tag holds a 16 × 16 PNG.
  testdata::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The 8 signature bytes are followed by 292 bytes of filler. The test compares bytes and decodes
  // nothing, so the content behind the signature does not matter.
  png.resize(300, 0x42);
  // The APIC layout of ID3v2: text encoding, MIME type, picture type 3 for the front cover, an
  // empty description, then the picture's bytes up to the end of the frame.
  testdata::Bytes apic =
      testdata::EncodedContent(0, {testdata::ByteString("image/png"), {3}, testdata::ByteString("")});
  apic.insert(apic.end(), png.begin(), png.end());
  testdata::Bytes file = testdata::Id3v2Tag({3}, {{"APIC", apic}});
  const std::string plain = WriteMp3(folder, "plain.mp3", 44100, 2, 3);
  std::ifstream in(plain, std::ios::binary);
  // The audio goes behind the tag, because an ID3v2 tag stands at the start of the file.
  file.insert(file.end(), std::istreambuf_iterator<char>(in), {});
  const std::string path = folder.File("cover.mp3");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

  Start(path, engine::kind::kMpegFile);
  ASSERT_EQ(engine.state.playing, 1);
  // This makes the service ask artUrl, so the picture is written before playerctl reads its
  // address.
  service.Refresh();
  const QString url =
      playerctl.Run({QStringLiteral("metadata"), QStringLiteral("mpris:artUrl")}).value_or(QString());
  ASSERT_TRUE(url.startsWith(QStringLiteral("file://"))) << url.toStdString();
  const std::filesystem::path shown = QUrl(url).toLocalFile().toStdString();
  EXPECT_EQ(shown.parent_path(), runtime.path());
  EXPECT_EQ(shown.extension(), ".png");
  std::ifstream picture(shown, std::ios::binary);
  // Compares all 300 bytes, so a picture cut short or with tag bytes left in front would be
  // noticed.
  EXPECT_EQ(testdata::Bytes(std::istreambuf_iterator<char>(picture), {}), png) << "the tag's picture, whole";

  // An MP3 without a cover: none is shown, and the old file is gone.
  Start(plain, engine::kind::kMpegFile);
  // The second track starts without a stop in between, so the old picture has to go because of the
  // new start alone.
  ASSERT_EQ(engine.state.playing, 1);
  service.Refresh();
  EXPECT_FALSE(std::filesystem::exists(shown));
  // No output and a failed run both become an empty string here; either way no cover is offered.
  EXPECT_EQ(playerctl.Run({QStringLiteral("metadata"), QStringLiteral("mpris:artUrl")}).value_or(QString()),
            QString());
}

// The property is read over the bus each time, before a start, during play and after Stop, so an
// answer that does not follow the engine fails.
TEST_F(MprisSeekTest, SeekingIsOfferedOnlyWhileATrackPlays) {
  if (!bus.up()) GTEST_SKIP() << "no dbus-daemon on this machine";
  MprisService service(
      engine, [] {}, [] {}, bus.Connect(QStringLiteral("service")));
  QDBusConnection client = bus.Connect(QStringLiteral("client"));
  auto canSeek = [&] {
    return Call(client, "org.freedesktop.DBus.Properties", QStringLiteral("Get"),
                {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("CanSeek")})
        .value<QDBusVariant>()
        .variant()
        .toBool();
  };
  EXPECT_FALSE(canSeek());
  const auto f = test::MakeOggFixture("canseek.ogg", 44100, 2, 44100, {"TITLE=x"});
  Start(f.path, engine::kind::kOggFile);
  EXPECT_TRUE(canSeek());
  Call(client, "org.mpris.MediaPlayer2.Player", QStringLiteral("Stop"));
  EXPECT_FALSE(canSeek());
  // Half a second forward, a valid offset for a playing track. Call also expects a normal reply,
  // so the request is ignored without an error.
  Call(client, "org.mpris.MediaPlayer2.Player", QStringLiteral("Seek"), {qlonglong(500000)});
  EXPECT_EQ(engine.state.playing, 0) << "a seek without a track does nothing";
}

// Multi-game play through the desktop's own client: playerctl skips to the
// next track (the current one fades), toggles the order, and reads each game
// track's title from the title file, its game as album and its row.
TEST(MprisMultiPlay, PlayerctlSkipsShufflesAndNamesTheGameTrack) {
  PrivateBus bus;
  if (!bus.up()) GTEST_SKIP() << "no dbus-daemon on this machine";
  test::TempDir temp;
  const std::filesystem::path prefix = temp.path() / "prefix";
  demo::WriteDemoGame(prefix, 4);
  const std::filesystem::path program = temp.path() / "program";
  demo::WriteDemoTitleFiles(prefix, program / demo::kTitleFolderName);
  // Knows WINEPREFIX and nothing else, so the game is looked up in the temporary prefix and
  // variables set on the machine have no influence.
  const platform::EnvironmentLookup env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "WINEPREFIX") return prefix.string();
    return std::nullopt;
  };
  const settings::SettingsRecord record = settings::DefaultSettings();
  platform::ManualSoundDevice device;
  test::RecordingWindow window;
  engine::PlaybackEngine engine(device, window, engine::FeederTiming{2ms, 0ms});
  engine.stream().OpenAudioDevice(44100);
  games::GameTrackLoader loader(record, env);
  app::GameTrackStarter starter(engine, loader, record, env, program);
  // The engine reaches the loader and the starter through these two hooks, so they are set before
  // the first game track starts.
  engine.seams.loadGameTrack = loader.AsSeam();
  engine.seams.prepareGameTrack = [&](engine::EngineState& state) { return starter.PrepareGameTrack(state); };
  app::MultiGamePlayer multi(engine, starter, record, env, 3);
  bool random = false;
  // Only the game written above is ticked, so the sequence stays within its rows.
  multi.gameChecked = [](games::GameId game) { return game == 4; };
  multi.randomOrder = [&] { return random; };
  // With so many loops the first track does not reach its own end here, and the change of track
  // below comes from playerctl's next.
  window.loopCountSetting = 1000;

  MprisService service(
      engine, [] {}, [] {}, bus.Connect(QStringLiteral("service")));
  service.sequence.running = [&] { return multi.running(); };
  service.sequence.next = [&] { multi.Next(); };
  service.sequence.randomOrder = [&] { return random; };
  // The multi-game player reads the same variable through randomOrder, so a change over the bus
  // takes effect without a further step.
  service.sequence.setRandomOrder = [&](bool r) { random = r; };
  ASSERT_TRUE(service.registered());
  Playerctl playerctl{bus};
  if (!playerctl.Run({QStringLiteral("status")})) GTEST_SKIP() << "playerctl is not installed";
  auto canGoNext = [&] {
    QDBusConnection client = bus.Connect(QStringLiteral("client"));
    return Call(client, "org.freedesktop.DBus.Properties", QStringLiteral("Get"),
                {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("CanGoNext")})
        .value<QDBusVariant>()
        .variant()
        .toBool();
  };
  // The window's tick: the engine's checks, then multi-game play's.
  auto tick = [&] {
    // The order matters: the window learns whether a sequence runs before the engine makes its
    // checks, multi-game play then acts on their outcome, and Refresh comes last to publish the
    // state that results.
    window.PumpMessages();
    window.multiGamePlaying = multi.running();
    engine.StatusTick();
    multi.Tick();
    service.Refresh();
  };

  EXPECT_FALSE(canGoNext());
  // No sequence runs yet, so next has no effect. The result is not checked, as playerctl may
  // report failure here.
  playerctl.Run({QStringLiteral("next")});  // nothing to move on to
  EXPECT_EQ(engine.state.playing, 0);

  multi.Start();
  tick();
  ASSERT_EQ(engine.state.PlayTarget, u"Ys6_01.ogg");
  EXPECT_TRUE(canGoNext());
  const games::TitleFile titles = games::ReadTitleFile(program, 4);
  // The expected title goes through the same title file that the starter reads from the program
  // folder.
  EXPECT_EQ(playerctl.Run({QStringLiteral("metadata"), QStringLiteral("xesam:title")}).value_or(QString()),
            Q(games::ShownTitle(*games::ReadRow(4, 0), titles)));
  // The catalog's own title differs, so the check above could not pass by falling back to it.
  EXPECT_NE(engine.state.PlayTitle, games::ReadRow(4, 0)->title) << "the title file names the row";
  EXPECT_EQ(playerctl.Run({QStringLiteral("metadata"), QStringLiteral("xesam:album")}).value_or(QString()),
            Q(games::FindGame(4)->gameName));
  // Row 0 is shown as track 1; after the skip, row 1 is shown as track 2.
  EXPECT_EQ(playerctl.Run({QStringLiteral("metadata"), QStringLiteral("xesam:trackNumber")}).value_or(QString()),
            QStringLiteral("1"));
  EXPECT_EQ(playerctl.Run({QStringLiteral("loop")}).value_or(QString()), QStringLiteral("None"));

  // Next: the track fades now; when it has, the next tick starts row 1.
  ASSERT_TRUE(playerctl.Run({QStringLiteral("next")}));
  // The skip has only begun the fade; the first track is still the current one.
  EXPECT_EQ(engine.state.gainStep.load(), engine::kFadeStep);
  // The serial changes with each start, so it shows the moment the next track begins, whatever its
  // name.
  const uint64_t first = engine.playSerial();
  // The fade advances with the audio that is heard, so each turn takes some from the ring before
  // it ticks. The limit of 400 turns makes a skip that never comes fail at the check below instead
  // of looping for ever.
  for (int i = 0; i < 400 && engine.playSerial() == first; ++i) {
    test::HearThroughRing(*device.ring(), engine.stream().wakeEvent, 4096, 4096);
    tick();
  }
  EXPECT_EQ(engine.state.PlayTarget, u"Ys6_02.ogg");
  EXPECT_EQ(playerctl.Run({QStringLiteral("metadata"), QStringLiteral("xesam:trackNumber")}).value_or(QString()),
            QStringLiteral("2"));

  // Shuffle is the order's choice, both ways.
  EXPECT_EQ(playerctl.Run({QStringLiteral("shuffle")}).value_or(QString()), QStringLiteral("Off"));
  // playerctl reads the present value and sets the opposite, so Toggle exercises both directions
  // of the property.
  ASSERT_TRUE(playerctl.Run({QStringLiteral("shuffle"), QStringLiteral("Toggle")}));
  EXPECT_TRUE(random);
  EXPECT_EQ(playerctl.Run({QStringLiteral("shuffle")}).value_or(QString()), QStringLiteral("On"));
  // Sets the value outright, where Toggle depended on the one before.
  ASSERT_TRUE(playerctl.Run({QStringLiteral("shuffle"), QStringLiteral("Off")}));
  EXPECT_FALSE(random);

  multi.Stop();
  // The tick publishes the end of the sequence, after which there is no next track to offer.
  tick();
  EXPECT_FALSE(canGoNext());
  // Ends playback while the hooks, loader and window that the engine refers to still exist.
  engine.StopPlayback();
}

}  // namespace
}  // namespace miravo::ui

#include "mpris_test.moc"
