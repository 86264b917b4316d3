// Files and remote commands reaching the engine.
#include <gtest/gtest.h>

#include "app/play_request.h"
#include "platform/manual_sound_device.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/recording_window.h"

namespace miravo::app {
namespace {

using namespace std::chrono_literals;

// Each test gets its own device, window, engine and dispatcher. The member order matters: the
// engine is built on the device and the window, and the dispatcher on the engine, so each must be
// declared after what it uses and is destroyed before it.
class PlayRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.stream().OpenAudioDevice(44100); }

  platform::ManualSoundDevice device;
  test::RecordingWindow window;
  engine::PlaybackEngine engine{device, window, engine::FeederTiming{2ms, 0ms}};
  PlayRequestDispatcher dispatcher{engine, window};
};

// The expected titles and messages hold only while none of these paths exists on the machine
// running the test.
TEST_F(PlayRequestTest, NameDecidesTheKindExactlyAsWritten) {
  struct Case {
    std::u16string text;
    std::u16string target, fileName;
    engine::SourceKind kind;
    std::u16string title;     // what the title line says afterwards
    const char16_t* message;  // the message box shown, or none
  };
  // Quotes at either end are dropped, even a single trailing one: /m/song.RMP" becomes
  // /m/song.RMP. A backslash separates folders as well, so C:\FALCOM\x.OGG gives x.OGG. Extensions
  // count in all-lower or all-upper case, so .ogg and .OGG are Ogg files while .Ogg goes to the
  // media path, as does the empty text left from a lone quote.
  const std::vector<Case> cases = {
      {u"\"/music/a b.ogg\"", u"/music/a b.ogg", u"a b.ogg", engine::kind::kOggFile, engine::kMissingFileOrFolder,
       nullptr},
      {u"C:\\FALCOM\\x.OGG", u"C:\\FALCOM\\x.OGG", u"x.OGG", engine::kind::kOggFile, engine::kMissingFileOrFolder,
       nullptr},
      // A missing MPEG file keeps its name as the title and says so in a box.
      {u"/m/song.mp3", u"/m/song.mp3", u"song.mp3", engine::kind::kMpegFile, u"song.mp3",
       engine::kMpegFileMissingText},
      {u"/m/song.RMP\"", u"/m/song.RMP", u"song.RMP", engine::kind::kMpegFile, u"song.RMP",
       engine::kMpegFileMissingText},
      {u"/m/mixed.Ogg", u"/m/mixed.Ogg", u"mixed.Ogg", engine::kind::kMediaFile, u"mixed.Ogg",
       kMediaNotPlayableYet},
      {u"/m/movie.mp4", u"/m/movie.mp4", u"movie.mp4", engine::kind::kMediaFile, u"movie.mp4",
       kMediaNotPlayableYet},
      {u"\"", u"", u"", engine::kind::kMediaFile, u"", kMediaNotPlayableYet},
  };
  for (const Case& c : cases) {
    // The window is shared by all cases, so an earlier box would spoil the count below.
    window.messages.clear();
    dispatcher.DispatchPlayRequest(c.text);
    const auto& s = engine.state;
    EXPECT_EQ(s.PlayFileName, c.fileName);
    EXPECT_EQ(s.CurrentKind, c.kind);
    EXPECT_EQ(s.PlayTitle, c.title);
    EXPECT_EQ(s.PlayTarget, c.target);
    // This must be an ASSERT: with no message recorded, reading messages[0] would be out of
    // bounds.
    ASSERT_EQ(window.messages.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(window.messages[0].first, c.message);
    }
  }
}

TEST_F(PlayRequestTest, PluginsAreAskedOnlyWhileThePlaylistIsShown) {
  std::u16string asked;
  // The stub accepts every name and records it, so an empty asked proves that no lookup took
  // place.
  dispatcher.targets.findPlugin = [&](const std::u16string& name) -> std::optional<std::u16string> {
    asked = name;
    return u"/plugins/nsf.so";
  };
  dispatcher.DispatchPlayRequest(u"/chip/song.nsf::0003");
  EXPECT_EQ(asked, u"") << "the playlist is hidden: straight to the media path";
  window.playlistShown = true;
  window.messages.clear();
  dispatcher.DispatchPlayRequest(u"/chip/song.nsf::0003");
  // The lookup gets the name without its "::0003" suffix; a name with no suffix passes through
  // unchanged, as the last check shows.
  EXPECT_EQ(asked, u"/chip/song.nsf");
  EXPECT_TRUE(window.messages.empty()) << "the plug-in took it";
  EXPECT_EQ(engine.state.RequestedKind, engine::kind::kPluginFile);
  EXPECT_EQ(engine.state.pluginModule, u"/plugins/nsf.so");
  EXPECT_EQ(PluginLookupName(u"/a/plain.kss"), u"/a/plain.kss");
}

TEST_F(PlayRequestTest, RemoteCommandsActAndOthersAreStoredOrIgnored) {
  const auto f = test::MakeOggFixture("remote.ogg", 60000, 2, 44100, {"A=1", "B=2"});
  // Copying char by char is right only for an ASCII path.
  dispatcher.DispatchPlayRequest(std::u16string(f.path.begin(), f.path.end()));
  ASSERT_EQ(engine.state.playing, 1);

  dispatcher.OnCopyData(u"*2");
  EXPECT_TRUE(engine.paused());
  dispatcher.OnCopyData(u"*2");
  EXPECT_FALSE(engine.paused());

  // The stored "*9" overwrites PlayTarget, so the path is kept here and put back before the replay
  // needs it.
  const std::u16string playing = engine.state.PlayTarget;
  dispatcher.OnCopyData(u"*9");
  EXPECT_EQ(engine.state.PlayTarget, u"*9") << "any other text waits for the play request";
  EXPECT_EQ(engine.state.playing, 1);
  dispatcher.OnPlayRequest();  // "*9" is not a command: ignored
  EXPECT_EQ(engine.state.playing, 1);
  engine.state.PlayTarget = playing;

  dispatcher.OnCopyData(u"*1");  // replay: starts again
  EXPECT_EQ(engine.state.playing, 1);
  EXPECT_EQ(engine.state.CurrentKind, engine::kind::kOggFile);

  dispatcher.OnCopyData(u"*3");
  EXPECT_EQ(engine.state.playing, 0);
  // A stop also gives up the device's ring, not just the playing flag.
  EXPECT_EQ(device.ring(), nullptr);

  int toggled = 0;
  dispatcher.targets.togglePlaylistWindow = [&] { ++toggled; };
  window.messages.clear();
  // True means the command was recognised, even when all it does is show a message: one of the
  // three toggles the playlist, the other two leave a box each.
  for (auto command : {u"*4", u"*5", u"*6"}) EXPECT_TRUE(dispatcher.RunRemoteCommand(command));
  EXPECT_EQ(toggled, 1);
  ASSERT_EQ(window.messages.size(), 2u) << "the two settings windows do not exist yet";
  EXPECT_EQ(window.messages[0].first, resources::kWindowNotAvailableYet);
  EXPECT_FALSE(dispatcher.RunRemoteCommand(u"*7"));
  EXPECT_FALSE(dispatcher.RunRemoteCommand(u"*"));
}

}  // namespace
}  // namespace miravo::app
