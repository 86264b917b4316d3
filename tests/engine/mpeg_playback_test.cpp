// MPEG audio files through the whole engine on a device whose clock the test
// turns: the lead-in, the stream as libmad and the dither make it, the tags,
// the jacket button, the seek bar in units of 400 bytes, the loop of the
// playlist, and files that are missing or hold no stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/mpeg_memory_decoder.h"
#include "engine/playback_control.h"
#include "platform/manual_sound_device.h"
#include "tests/engine/mpeg_reference.h"
#include "tests/support/manual_playback.h"
#include "tests/support/recording_window.h"
#include "tests/support/ring_listening.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/tone.h"

namespace miravo::engine {
namespace {

using namespace std::chrono_literals;
using testdata::Bytes;
using testdata::Concat;

// This is a count of bytes, while the heard sound is indexed in 16-bit samples, hence the kLeadIn
// / 2 in the tests.
constexpr uint32_t kLeadIn = AudioStream::MpegFirstFillOffset;

testdata::Mp3Stream Encode(int rate, int channels, bool vbr, double seconds, bool noReservoir = false) {
  testdata::Mp3Encoding e;
  e.rate = rate;
  e.channels = channels;
  e.vbr = vbr;
  e.noReservoir = noReservoir;
  const auto frames = static_cast<size_t>(rate * seconds);
  return testdata::EncodeMp3(testdata::Tone(330, frames, channels, rate, 0.6), e);
}

testdata::Id3v2Frame Text(const char* id, const std::string& text) {
  return {id, testdata::EncodedContent(0, {testdata::ByteString(text, false)})};
}

testdata::Id3v2Frame Picture() {
  // An APIC body in order: text encoding 0, the MIME type, picture type 3, an empty description
  // with its terminator, then the data. The 64 filler bytes are no real image; the tests only look
  // at whether the jacket button is enabled.
  return {"APIC", Concat({{0}, testdata::ByteString("image/png"), {3, 0}, Bytes(64, 0x89)})};
}

class MpegPlaybackTest : public test::ManualPlaybackTest {
 protected:
  // Widens the path byte by byte, which is right only for ASCII paths.
  void Play(const std::string& path) { Start(std::u16string(path.begin(), path.end()), kind::kMpegFile); }
};

TEST_F(MpegPlaybackTest, FileIsHeardWholeAfterTheLeadInWithItsTags) {
  const auto cbr = Encode(44100, 2, false, 1.5);
  const Bytes tag =
      testdata::Id3v2Tag({}, {Text("TIT2", "Tone"), Text("TPE1", "Artist"), Text("TALB", "Album"), Picture()});
  const std::string path = test::WriteMpegFixture("whole.mp3", Concat({tag, cbr.bytes}));
  // The reference gets the frames without the tag, so a tag decoded as sound would shift or spoil
  // the comparison.
  const auto want = test::ReferenceMpegDecode(cbr.bytes, 2);
  Play(path);
  ASSERT_EQ(engine.state.playing, 1);
  EXPECT_EQ(engine.state.TagTitle, u"Tone");
  EXPECT_EQ(engine.state.TagArtist, u"Artist");
  EXPECT_EQ(engine.state.TagAlbum, u"Album");
  EXPECT_TRUE(window.jacketEnabled) << "APIC within the first 2,000 bytes";
  EXPECT_EQ(engine.state.playToEnd, 1);
  // A constant-bitrate file is read on path 0; the VBR file in a later test gets path 1.
  EXPECT_EQ(engine.mpegOptions.mp3DecoderPath, 0);
  // The seek bar: one unit per 100 frames of the tag reader's length.
  const int frames = engine.state.totalBytes;
  EXPECT_NEAR(frames, cbr.frames * 1152, 1152);
  EXPECT_EQ(window.seekMax, frames / 100);
  EXPECT_EQ(window.selectionEnd, frames / 100);

  // One ring's length more than the track, so that the silence after the end is heard too and
  // leftovers in the ring would show up.
  const auto heard = Hear(kLeadIn + want.pcm.size() * 2 + AudioStream::RingBytes, 4096);
  for (size_t i = 0; i < kLeadIn / 2; ++i) ASSERT_EQ(heard[i], 0) << "lead-in sample " << i;
  for (size_t i = 0; i < want.pcm.size(); ++i) ASSERT_EQ(heard[kLeadIn / 2 + i], want.pcm[i]) << i;
  for (size_t i = kLeadIn / 2 + want.pcm.size(); i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << i;
  // The pause button turning to its resume caption is how the end of the track reaches the window,
  // so messages must be pumped until it does.
  ASSERT_TRUE(window.PumpUntil([&] { return window.pauseCaption == kResumeCaption; }));

  engine.StopPlayback();
  EXPECT_FALSE(engine.mpeg().IsOpen()) << "the stop closes the decoder";
  EXPECT_FALSE(engine.SourceOpen());
}

TEST_F(MpegPlaybackTest, TitleFallsBackToID3v1AndToTheFileName) {
  const auto cbr = Encode(44100, 2, false, 0.3);
  const Bytes v1 = testdata::Id3v1Tag({.title = "Old", .artist = "Someone", .album = "Disc"});
  // The 3,000-byte PRIV frame stands before the picture and pushes it past the first 2,000 bytes.
  const Bytes late = testdata::Id3v2Tag({}, {Text("TPE1", "Late"), {"PRIV", Bytes(3000, 'p')}, Picture()});
  struct Case {
    const char* file;
    Bytes bytes;
    std::u16string title, artist, album;
    bool jacket;
  };
  // In the last case both tags are present: the ID3v2 tag wins as a whole. Its missing title
  // becomes the file name and its missing album stays empty, though the ID3v1 tag has "Old" and
  // "Disc".
  const std::vector<Case> cases = {
      {"v1.mp3", Concat({cbr.bytes, v1}), u"Old", u"Someone", u"Disc", false},
      {"untagged.mp3", cbr.bytes, u"untagged.mp3", u"", u"", false},
      {"v2 without a title.mp3", Concat({late, cbr.bytes, v1}), u"v2 without a title.mp3", u"Late", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Set to true beforehand, so the expected false can only come from the start itself turning
    // the button off.
    window.jacketEnabled = true;
    Play(test::WriteMpegFixture(c.file, c.bytes));
    ASSERT_EQ(engine.state.playing, 1);
    EXPECT_EQ(engine.state.TagTitle, c.title);
    EXPECT_EQ(engine.state.TagArtist, c.artist);
    EXPECT_EQ(engine.state.TagAlbum, c.album);
    EXPECT_EQ(window.jacketEnabled, c.jacket) << "a picture beyond 2,000 bytes does not count";
    engine.StopPlayback();
  }
}

TEST_F(MpegPlaybackTest, MissingFileShowsItsMessageAndNothingPlays) {
  Play("/nonexistent/miravo/track.mp3");
  // An ASSERT, because the lines below index the first message.
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].first,
            u"ファイルが存在しません。\n削除されたかフォルダまたはファイル名が変更された可能性があります。");
  EXPECT_EQ(window.messages[0].second, u"ファイルが存在しません。");
  EXPECT_TRUE(window.replayEnabled);
  EXPECT_EQ(engine.state.StatusEnabled, 1);
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_FALSE(engine.SourceOpen());
}

TEST_F(MpegPlaybackTest, FileWithoutAStreamEndsAtOnce) {
  for (const char* name : {"zeros.mp3", "hugetag.mp3"}) {
    SCOPED_TRACE(name);
    // The second file is only 14 bytes: an ID3v2 header that claims 2^28 - 1 bytes, then a lone
    // frame header with no frame data behind it.
    const Bytes bytes = std::string(name) == "zeros.mp3"
                            ? Bytes(100000, 0)
                            : Bytes{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0xFB, 0x90, 0};
    Play(test::WriteMpegFixture(name, bytes));
    // The start succeeds because the file exists and opens; that it holds no sound shows only as
    // silence and an early end.
    ASSERT_EQ(engine.state.playing, 1);
    const auto heard = Hear(AudioStream::RingBytes * 2, 8192);
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << i;
    ASSERT_TRUE(window.PumpUntil([&] { return window.pauseCaption == kResumeCaption; }));
    engine.StopPlayback();
  }
}

TEST_F(MpegPlaybackTest, SeekLandsOnTheCountedFrameAndSeekByStaysAtZero) {
  // Path B without the bit reservoir: 4,608 bytes a frame, each decodable alone.
  const auto cbr = Encode(44100, 2, false, 3.0, true);
  // The whole stream decoded from its start serves as the map: what is heard after a seek is
  // looked up in it by frame number.
  const auto want = test::ReferenceMpegDecode(cbr.bytes, 2);
  Play(test::WriteMpegFixture("seek.mp3", cbr.bytes));
  Hear(kLeadIn + 20000);
  // One unit of the bar is 400 bytes. Eight frames make 36,864 bytes, still short of 40,000; nine
  // make 41,472.
  engine.SeekTo(100);  // 40,000 bytes: frames are counted until 9 × 4,608 ≥ 40,000
  EXPECT_EQ(window.seekPosition, 100);
  // The request drops to 0 once the feeder has dealt with it. Listening earlier could still catch
  // sound from before the seek.
  ASSERT_TRUE(window.PumpUntil([&] { return engine.stream().flags.refillRequest == 0; }));
  const auto heard = Hear(4608 * 4, 4608);
  // The synthesis starts afresh and the dither goes on from where it was: from
  // the second frame on the samples are the stream's within a few steps.
  const size_t from = 9 * 1152 * 2;
  // Skips the first frame after the seek, 1,152 pairs, where the synthesis lacks the overlap from
  // the frame before it.
  for (size_t i = 1152 * 2; i < heard.size(); ++i) {
    ASSERT_NEAR(heard[i], want.pcm[from + i], 8) << i;
  }

  const int64_t before = engine.state.position;
  window.seekPosition = 0;
  // The step starts from the thumb, which was just set to 0, so a step back has nowhere to go but
  // the start of the file.
  engine.SeekBy(-1);
  EXPECT_EQ(window.seekPosition, 0) << "the thumb is not moved";
  ASSERT_TRUE(window.PumpUntil([&] { return engine.stream().flags.refillRequest == 0; }));
  EXPECT_LT(engine.state.position, before);
  const auto again = Hear(4608 * 2, 4608);
  // Compared from the first sample of the stream, which shows that playback really went back to
  // zero.
  for (size_t i = 0; i < again.size(); ++i) ASSERT_NEAR(again[i], want.pcm[i], 8) << i;
}

TEST_F(MpegPlaybackTest, SeekBeyondTheDataEndsTheTrack) {
  const auto vbr = Encode(44100, 2, true, 1.0);
  Play(test::WriteMpegFixture("seekfail.mp3", vbr.bytes));
  EXPECT_EQ(engine.mpegOptions.mp3DecoderPath, 1);
  Hear(kLeadIn);
  // One second of stereo is only 176,400 bytes, so frame counting runs out of file long before
  // this target.
  engine.SeekTo(100000);  // 40 MB of output: no such frame
  ASSERT_TRUE(window.PumpUntil([&] { return engine.stream().flags.refillRequest == 0; }));
  // Two ring lengths, so that each part of the ring is heard after the failed seek and no old
  // sound is left in it.
  const auto heard = Hear(AudioStream::RingBytes * 2, 8192);
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << i;
  ASSERT_TRUE(window.PumpUntil([&] { return window.pauseCaption == kResumeCaption; }));
}

TEST_F(MpegPlaybackTest, PlaylistLoopPlaysTheFileAgainWithoutAGap) {
  const auto cbr = Encode(44100, 1, false, 0.5);
  const auto want = test::ReferenceMpegDecode(cbr.bytes, 1);
  // Set before Play: the loop is wanted when the playlist is shown and its check box is ticked.
  window.playlistShown = true;
  window.checked = {control::kLoopWholeFile};
  Play(test::WriteMpegFixture("loop.mp3", cbr.bytes));
  ASSERT_EQ(engine.state.playing, 1);
  EXPECT_EQ(ring().Format().channels, 1) << "a mono file plays through a mono ring";
  // With the loop on, the track is not one to be played to its end and stopped, which the feeder
  // needs to know to start over.
  EXPECT_EQ(engine.state.playToEnd, 0);
  const size_t n = want.pcm.size();
  // `n` counts samples, so the two factors are bytes per sample and passes; the extra 10,000 bytes
  // reach into the third pass.
  const auto heard = Hear(kLeadIn + n * 2 * 2 + 10000, 4096);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(heard[kLeadIn / 2 + i], want.pcm[i]) << i;
  // The second pass: the same frames, the dither going on (a few steps apart).
  for (size_t i = 2304; i < n; ++i) ASSERT_NEAR(heard[kLeadIn / 2 + n + i], want.pcm[i], 8) << i;
  EXPECT_GE(engine.state.loopCount, 1);
}

TEST(MpegMemoryDecoder, DecodesIntoTheTrackWithSkipLimitAndFadeIn) {
  // Without the bit reservoir a decode that starts at any frame is exact.
  const auto cbr = Encode(44100, 1, false, 2.0, true);
  const std::string path = test::WriteMpegFixture("memory.mp3", cbr.bytes);
  // Byte offset of frame 20, by walking the headers.
  size_t at = 0;
  for (int frame = 0; frame < 20; ++frame)
    at += ShapeOfMpegHeader(uint32_t{cbr.bytes[at]} << 24 | uint32_t{cbr.bytes[at + 1]} << 16 |
                            uint32_t{cbr.bytes[at + 2]} << 8 | cbr.bytes[at + 3])
              .frameBytes;
  // Two channels although the file is mono: the memory decoder doubles mono into stereo, which is
  // why a frame is 4,608 bytes here and not 2,304.
  const auto fromFrame20 = test::ReferenceMpegDecode(std::span(cbr.bytes).subspan(at), 2);

  struct Case {
    int64_t skip, limit;
    size_t expectBytes;
  };
  const size_t all = fromFrame20.pcm.size() * 2;
  // The skip is in bytes, but the limit fits a count of sample frames: 8 * 1,152 = 9,216 falls
  // short of 10,000 and 9 * 1,152 = 10,368 reaches it, so nine MPEG frames are kept whole. A limit
  // of 0 means none.
  for (const Case& c : {Case{20 * 4608, 0, all}, Case{20 * 4608, 10000, 9 * 4608}}) {
    SCOPED_TRACE(c.limit);
    MemoryTrack track;
    // The track is larger than the expected output, so it is the skip and the limit that decide
    // the length, not the capacity.
    ASSERT_TRUE(track.Allocate(all + 176400));
    std::atomic<int32_t> ready{0}, abort{0};
    MpegDecoder decoder;
    ASSERT_TRUE(decoder.Open(path, kGameTrackSearch));
    EXPECT_EQ(DecodeMpegToMemory(decoder, c.skip, c.limit, track, track.ProgressWith(ready, abort)), 0);
    // The call closes the decoder it was given, so each case opens a new one.
    EXPECT_FALSE(decoder.IsOpen());
    EXPECT_EQ(ready, 1);
    ASSERT_EQ(static_cast<size_t>(track.published()), c.expectBytes);
    const auto* pcm = reinterpret_cast<const int16_t*>(track.data());
    for (size_t i = 0; i < c.expectBytes / 2; ++i) ASSERT_EQ(pcm[i], fromFrame20.pcm[i]) << i;
  }

  MemoryTrack track;
  ASSERT_TRUE(track.Allocate(1 << 20));
  // The abort is already set before the decode starts, which makes the point where it stops
  // predictable.
  std::atomic<int32_t> ready{0}, abort{1};
  MpegDecoder decoder;
  ASSERT_TRUE(decoder.Open(path, kGameTrackSearch));
  // A result of 1 tells an aborted decode from one that ran to its end or limit, which returns 0.
  EXPECT_EQ(DecodeMpegToMemory(decoder, 0, 0, track, track.ProgressWith(ready, abort)), 1);
  EXPECT_EQ(track.published(), 4608) << "an abort ends after the current frame";
  // Ready is set on an abort as well, so whoever waits for the first part is released.
  EXPECT_EQ(ready, 1);
}

}  // namespace
}  // namespace miravo::engine
