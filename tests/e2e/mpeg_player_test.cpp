// The real program, headless, playing an MP3 file given on its command line:
// what reaches the sound device is the lead-in of MPEG audio and then exactly
// what libmad and the dither make of the file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/engine/mpeg_reference.h"
#include "tests/support/player_process.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/tone.h"

namespace miravo {
namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
  return test::WaitFor(done, timeout);
}

TEST(MpegPlayerProcess, ToneOnTheCommandLineIsHeardAfter32768BytesOfSilence) {
  test::TempDir dir;
  const auto mpeg = testdata::EncodeMp3(testdata::Tone(440, 44100, 2, 44100, 0.5), {});
  ASSERT_FALSE(mpeg.bytes.empty());
  const testdata::Bytes tag =
      testdata::Id3v2Tag({}, {{"TIT2", testdata::EncodedContent(0, {testdata::ByteString("tone", false)})}});
  const std::string path = test::WriteMpegFixture("tone.mp3", testdata::Concat({tag, mpeg.bytes}));
  const auto want = test::ReferenceMpegDecode(mpeg.bytes, 2).pcm;
  ASSERT_GT(want.size(), 80000u);

  test::PlayerSandbox player(dir.path() / "sandbox", MIRAVO_PLAYER);
  const pid_t pid = player.Start({path});
  ASSERT_GT(pid, 0);
  // A stretch from the middle of the tone, found in what was heard.
  const std::vector<int16_t> middle(want.begin() + 40000, want.begin() + 40512);
  size_t at = std::string::npos;
  ASSERT_TRUE(WaitFor([&] {
    const auto heard = player.Heard();
    at = test::FindSamples(heard, middle);
    return at != std::string::npos && heard.size() > at + want.size();
  })) << player.Stderr();
  kill(pid, SIGTERM);
  EXPECT_EQ(test::PlayerSandbox::Wait(pid, 5s), 0);

  const auto heard = player.Heard();
  ASSERT_GE(at, 40000u);
  const size_t start = at - 40000;  // where the file's first sample landed
  EXPECT_GE(start * 2, 32768u) << "MPEG audio starts with 32,768 bytes of silence";
  for (size_t i = 0; i < start; ++i) ASSERT_EQ(heard[i], 0) << "lead-in sample " << i;
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(heard[start + i], want[i]) << i;
}

}  // namespace
}  // namespace miravo
