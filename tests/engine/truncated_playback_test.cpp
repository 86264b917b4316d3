// A file cut short by another program while it plays (a download rewritten,
// a copy interrupted): playback goes on with what is left, a seek into the
// lost part lands in silence, and the track ends by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/playback_control.h"
#include "tests/engine/mpeg_reference.h"
#include "tests/support/manual_playback.h"
#include "tests/support/ogg_fixtures.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/tone.h"

namespace miravo::engine {
namespace {

using TruncatedPlaybackTest = test::ManualPlaybackTest;

TEST_F(TruncatedPlaybackTest, AFileCutWhilePlayingEndsTheTrackWithoutHarm) {
  struct Case {
    const char* name;
    SourceKind kind;
    std::string path;
    int64_t seekTarget;  // seek-bar units into the part that is cut away
  };
  const auto ogg = test::MakeOggFixture("cut_while_playing.ogg", 44100 * 20, 2, 44100, {"A=1", "B=2"});
  testdata::Mp3Encoding e;
  const auto mp3 = testdata::EncodeMp3(testdata::Tone(440, 44100 * 20, 2, 44100, 0.6), e);
  const std::string mp3Path = test::WriteMpegFixture("cut_while_playing.mp3", mp3.bytes);
  for (const Case& c : {Case{"ogg", kind::kOggFile, ogg.path, 44100 * 15},
                        Case{"mpeg", kind::kMpegFile, mp3Path, 44100 * 15 / 100}}) {
    SCOPED_TRACE(c.name);
    // A copy of the fixture, so that the cut does not reach other tests.
    const std::string path = c.path + ".cut";
    std::filesystem::copy_file(c.path, path, std::filesystem::copy_options::overwrite_existing);
    Start(std::u16string(path.begin(), path.end()), c.kind);
    ASSERT_EQ(engine.state.playing, 1);
    Hear(AudioStream::RingBytes);

    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 3);
    Hear(AudioStream::RingBytes * 2);
    engine.SeekTo(c.seekTarget);
    ASSERT_TRUE(window.PumpUntil([&] { return engine.stream().flags.refillRequest == 0; }));
    // What is left plays out; then the feeder drains and stops by itself.
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
      Hear(16384, 16384);
      ended = !engine.stream().FeederRunning();
    }
    EXPECT_TRUE(ended) << "the cut track never ended";
    ASSERT_TRUE(window.PumpUntil([&] { return window.pauseCaption == kResumeCaption; }));
    engine.StopPlayback();
    EXPECT_FALSE(engine.SourceOpen());
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace miravo::engine
