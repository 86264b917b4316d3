// The length an MPEG file shows is its playing time, whether one channel or
// two and whether it comes from the frame size, a Xing header or a VBRI
// header: the seek bar's range the engine sets and the clock that the status
// line, the desktop's media controls and the launcher share.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/mpeg_stream.h"
#include "engine/playback_control.h"
#include "platform/byte_order.h"
#include "tests/support/manual_playback.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/mpeg_writer.h"
#include "tools/testdata/tone.h"
#include "ui/track_clock.h"

namespace miravo::ui {
namespace {

using Bytes = std::vector<uint8_t>;

struct LengthCase {
  const char* name;
  Bytes bytes;
  int rate, channels;
};

// What the decoder plays: every frame of the stream, header frames included.
struct Playing {
  double seconds = 0, frameSeconds = 0;
};
Playing PlayingTime(const Bytes& stream) {
  int64_t samples = 0;
  Playing playing;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const engine::MpegFrameShape shape = engine::ShapeOfMpegHeader(platform::BigEndian32(&stream[at]));
    if (shape.frameBytes <= 0 || shape.rate <= 0) break;
    samples += shape.samplesPerFrame;
    playing.frameSeconds = double(shape.samplesPerFrame) / shape.rate;
    playing.seconds = double(samples) / shape.rate;
    at += static_cast<size_t>(shape.frameBytes);
  }
  return playing;
}

LengthCase Lame(const char* name, int rate, int channels, bool vbr, bool writeHeader = false) {
  testdata::Mp3Encoding e;
  e.rate = rate;
  e.channels = channels;
  e.vbr = vbr;
  e.writeHeader = writeHeader;
  e.bitrateKbps = channels == 1 ? 64 : 128;
  const auto pcm = testdata::Tone(330, static_cast<size_t>(rate) * 6, channels, rate, 0.5);
  testdata::Mp3Stream mp3 = testdata::EncodeMp3(pcm, e);
  return {name, std::move(mp3.bytes), rate, channels};
}

// Silent frames of one size whose first frame holds a VBRI header that
// counts them all, as Fraunhofer's encoder writes it.
LengthCase Vbri(const char* name, bool mono) {
  const testdata::MpegFrameFormat format{.mono = mono};
  const uint32_t frames = 200;
  Bytes stream = testdata::MpegFrames(format, frames * 417);  // 417 bytes a frame at 128 kbit/s
  testdata::PutVbriHeader(stream, 0, frames, static_cast<uint32_t>(stream.size()));
  return {name, std::move(stream), 44100, mono ? 1 : 2};
}

class MpegLengthTest : public test::ManualPlaybackTest {};

TEST_F(MpegLengthTest, SeekRangeAndClockSpanThePlayingTimeOfMonoAndStereoFiles) {
  const std::vector<LengthCase> cases = {
      Lame("cbr stereo", 44100, 2, false),
      Lame("cbr mono", 44100, 1, false),
      Lame("cbr mono with an Info header", 44100, 1, false, true),
      Lame("vbr stereo (Xing)", 44100, 2, true),
      Lame("vbr mono (Xing)", 44100, 1, true),
      Lame("vbr mono MPEG-2 (Xing)", 22050, 1, true),
      Vbri("VBRI stereo", false),
      Vbri("VBRI mono", true),
  };
  test::TempDir folder;
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    const std::string path = folder.File(std::string(c.name) + ".mp3");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    Start(std::u16string(path.begin(), path.end()), engine::kind::kMpegFile);
    ASSERT_EQ(engine.state.playing, 1);
    ASSERT_EQ(engine.state.channels, c.channels);
    ASSERT_EQ(engine.state.rate, c.rate);

    const Playing playing = PlayingTime(c.bytes);
    ASSERT_GT(playing.seconds, 1.0);
    const double seconds = playing.seconds, frame = playing.frameSeconds;
    EXPECT_NEAR(ClockOf(engine.state).LengthSeconds(), seconds, frame);
    // The seek bar's last unit, in output bytes of the stream's own format.
    const double outputBytesPerSecond = 2.0 * c.channels * c.rate;
    const double seekSeconds = double(window.seekMax) * engine::kMpegSeekUnitBytes / outputBytesPerSecond;
    EXPECT_NEAR(seekSeconds, seconds, frame + double(engine::kMpegSeekUnitBytes) / outputBytesPerSecond);
    engine.StopPlayback();
  }
}

}  // namespace
}  // namespace miravo::ui
