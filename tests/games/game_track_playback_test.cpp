// The loader plugged into the engine as its loadGameTrack seam: tracks are
// loaded on the loader thread and what the device hears is compared frame by
// frame with the archive's loop and with every frame the data decodes to.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/playback_control.h"
#include "games/game_track_loader.h"
#include "tests/support/manual_playback.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/game_archive_writer.h"
#include "tools/testdata/game_wav_writer.h"
#include "tools/testdata/mpeg_writer.h"
#include "tools/testdata/ms_adpcm_encoder.h"
#include "tools/testdata/tone.h"

namespace miravo::games {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr size_t kLeadIn = engine::AudioStream::FirstFillOffset;

// The real engine on a hand-turned device, with the real loader over a Wine
// prefix whose drive C: holds the games' default folders.
class GameTrackPlayback : public test::ManualPlaybackTest {
 protected:
  void SetUp() override {
    ManualPlaybackTest::SetUp();
    prefix = temp.path() / "prefix";
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c" / "FALCOM");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    engine.seams.prepareGameTrack = [](engine::EngineState&) {
      return engine::GameTrackPlan{engine::GameTrackStart::kPlay, {}};
    };
    engine.seams.loadGameTrack = loader.AsSeam();
  }

  void Write(const std::string& below, const std::vector<uint8_t>& bytes) {
    const fs::path path = prefix / "drive_c" / "FALCOM" / below;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  test::TempDir temp;
  fs::path prefix;
  const settings::SettingsRecord record = settings::DefaultSettings();
  GameTrackLoader loader{record, [this](const char* name) -> std::optional<std::string> {
                           if (std::string_view(name) == "WINEPREFIX") return prefix.string();
                           return std::nullopt;
                         }};
};

TEST_F(GameTrackPlayback, AWavDatTrackPlaysThroughTheEngineAndJumpsAtItsLoopEnd) {
  const size_t frames = 40000;
  const auto pcm = testdata::Melody(21, frames, 2, 44100, 3000);
  const std::string loopText = "bgm07,10000,30000;";
  Write("ZWEI/wav.dat",
        testdata::IndexedArchive(2, 32,
                                 {{"bgm07", testdata::WavImage(pcm)},
                                  {"bgm", std::vector<uint8_t>(loopText.begin(), loopText.end())}}));

  Start(u"bgm07(wav.dat)", 14);
  ASSERT_EQ(engine.state.playing, 1);
  EXPECT_EQ(engine.state.totalBytes, static_cast<int32_t>(frames * 4));
  EXPECT_EQ(engine.state.loopStart, 10000);
  EXPECT_EQ(engine.state.loopLength, 20000);

  // The lead-in silence, the track up to its loop end (frame 30,000), then
  // the loop again from frame 10,000.
  const auto heard = Hear(kLeadIn + 30000 * 4 + 2000 * 4);
  std::vector<int16_t> expected(kLeadIn / 2, 0);
  expected.insert(expected.end(), pcm.begin(), pcm.begin() + 30000 * 2);
  expected.insert(expected.end(), pcm.begin() + 10000 * 2, pcm.begin() + 12000 * 2);
  EXPECT_EQ(heard, expected);
  engine.StopPlayback();
}

// What an archive entry decodes to: the nibble frames of its first block are
// silent, the two header frames before them are not.
std::vector<int16_t> SilentFirstBlock(std::vector<int16_t> decoded) {
  const size_t end = std::min<size_t>(decoded.size(), (2 + 2034) * 2);
  std::fill(decoded.begin() + 2 * 2, decoded.begin() + static_cast<ptrdiff_t>(end), int16_t{0});
  return decoded;
}

// Every MS-ADPCM form, played once: the track ends with the last frame its
// data decodes to, not at the length estimated from the coded size, which
// falls a little short of it (each 2,048-byte block decodes 2,036 frames).
TEST_F(GameTrackPlayback, TracksDecodedIntoMemoryAreHeardToTheirLastDecodedFrame) {
  const auto music = testdata::Melody(22, 150000, 2, 44100, 3000);
  const auto withHeader = testdata::EncodeMsAdpcmStream(music);
  testdata::MsAdpcmStreamSpec bare;
  bare.waveHeader = false;
  const auto chunks = testdata::EncodeMsAdpcmStream(music, bare);
  const auto noLoopText = [](const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); };
  // An archive cut by the end of its file inside the entry's sixth block:
  // the entry plays the five whole blocks and what there is of the sixth.
  const std::vector<testdata::ArchiveEntrySpec> cutEntries = {{"dinow_01", withHeader.bytes}};
  auto cutArchive = testdata::IndexedArchive(2, 32, cutEntries);
  const size_t cutAt = testdata::IndexedArchiveEntryOffset(32, cutEntries, 0) + 44 + 8 + 5 * 2048 + 14 + 1000;
  cutArchive.resize(cutAt);
  std::vector<int16_t> cutDecoded = SilentFirstBlock(withHeader.decoded);
  cutDecoded.resize((5 * 2036 + 2 + 1000) * 2);

  struct Case {
    const char* what;
    engine::SourceKind kind;
    std::u16string target;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;  // below C:\FALCOM
    std::vector<int16_t> decoded;
  };
  const std::vector<Case> cases = {
      {".dec", 10, u"XANA001.dec", {{"X_NEXT/data/bgm/XANA001.dec", withHeader.bytes}}, withHeader.decoded},
      {".de2 (the header states the decoded length)",
       15,
       u"bgm02.de2",
       {{"GURUMIN/bgm/bgm02.de2",
         testdata::De2File(chunks.bytes, 96, static_cast<uint32_t>(chunks.decoded.size() * 2))}},
       chunks.decoded},
      {"bgm.arc",
       16,
       u"dinow_01(bgm.arc)",
       {{"DIN/bgm.arc", testdata::IndexedArchive(2, 32, {{"x", {1, 2, 3}}, {"dinow_01", withHeader.bytes}})}},
       SilentFirstBlock(withHeader.decoded)},
      {"wav.dat",
       14,
       u"bgm01(wav.dat)",
       {{"ZWEI/wav.dat",
         testdata::IndexedArchive(3, 44, {{"bgm", noLoopText("bgm01,1,0;")}, {"bgm01", withHeader.bytes}})}},
       SilentFirstBlock(withHeader.decoded)},
      {"Plugins\\data.dat",
       14,
       u"bgm75(wav.dat)",
       {{"ZWEI/wav.dat", testdata::IndexedArchive(3, 44, {{"bgm", noLoopText("bgm01,1,0;")}})},
        {"ZWEI/Plugins/data.dat", testdata::IndexedArchive(0, 68, {{"bgm75", withHeader.bytes}})}},
       SilentFirstBlock(withHeader.decoded)},
      {"bgm.arc cut short", 16, u"dinow_01(bgm.arc)", {{"DIN/bgm.arc", cutArchive}}, cutDecoded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [below, bytes] : c.files) Write(below, bytes);
    const int32_t frames = static_cast<int32_t>(c.decoded.size() / 2);
    engine.state.loopStart = 0;  // what resolution finds for a track played once
    engine.state.loopLength = 0;
    Start(c.target, c.kind);
    ASSERT_EQ(engine.state.playing, 1);
    EXPECT_EQ(engine.state.playToEnd, 1);
    ASSERT_TRUE(window.PumpUntil([&] { return engine.state.loaderDone == 1; }));
    engine.StatusTick();
    EXPECT_EQ(engine.state.totalBytes, frames * 4) << "the length is what was decoded";
    EXPECT_EQ(window.seekMax, frames);
    EXPECT_EQ(window.selectionEnd, frames);

    const auto heard = Hear(kLeadIn + static_cast<size_t>(frames) * 4 + engine::AudioStream::RingBytes);
    std::vector<int16_t> expected(kLeadIn / 2, 0);
    expected.insert(expected.end(), c.decoded.begin(), c.decoded.end());
    expected.resize(heard.size(), 0);
    ASSERT_EQ(heard.size(), expected.size());
    size_t firstDifference = 0;
    while (firstDifference < heard.size() && heard[firstDifference] == expected[firstDifference])
      ++firstDifference;
    EXPECT_EQ(firstDifference, heard.size())
        << "frame " << (static_cast<int64_t>(firstDifference) - static_cast<int64_t>(kLeadIn / 2)) / 2 << " of "
        << frames << " differs";
    EXPECT_TRUE(window.PumpUntil([&] { return window.pauseCaption == engine::kResumeCaption; }))
        << "the track did not end";
    engine.StopPlayback();
  }
}

// An MP3 game track whose header claims some 700 hours: a buffer that long
// cannot be had, and the start says so on the title line.
TEST_F(GameTrackPlayback, AnMp3TrackTooLongForMemorySaysSoInTheTitle) {
  const testdata::MpegFrameFormat format;
  auto stream = testdata::MpegFrames(format, 100 * 418);
  testdata::PutXingHeader(stream, 0, format, 100000000, -1);
  Write("SWORDA/MUSIC/long.mp3", stream);
  Start(u"long.mp3", -11);
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_EQ(engine.state.PlayTitle, u"メモリの確保に失敗しました。");
  EXPECT_TRUE(window.replayEnabled);
}

}  // namespace
}  // namespace miravo::games
