// Save to WAV through the whole engine on the manual-clock ring: the file
// holds exactly what was heard (a looping Ogg file through a seek and a
// fade, a plug-in track), its sizes are right after a stop in the middle,
// a folder that cannot be written sends the file to the fallback folder and
// says so, a file that is there is replaced only when the user says yes,
// and a track that cannot be saved anywhere is not played.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/ms_adpcm.h"
#include "engine/plugin_host.h"
#include "engine/wav_capture.h"
#include "platform/utf.h"
#include "tests/render/wav_reading.h"
#include "tests/support/manual_playback.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/ms_adpcm_encoder.h"
#include "tools/testdata/tone.h"

namespace miravo::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SavedWav {
  bool valid = false;
  int channels = 0, rate = 0;
  std::vector<int16_t> samples;
};

// The file read back chunk by chunk, and its sizes as a finished file has
// them: RIFF size = data + 36, data size = the PCM, 16-bit PCM.
SavedWav ReadWav(const fs::path& path) {
  const std::optional<test::WavContents> read = test::ReadWavFile(path.string());
  if (!read) return {};
  SavedWav wav;
  wav.valid = read->bitsPerSample == 16 && read->riffSize + 8 == read->fileBytes &&
              read->samples.size() * 2 + 44 == read->fileBytes;
  wav.channels = read->channels;
  wav.rate = read->rate;
  wav.samples = read->samples;
  return wav;
}

// `heard` holds `saved` from where its first sound is heard on, as far as
// the ring has let it out.
::testing::AssertionResult HeardAsSaved(const std::vector<int16_t>& heard, const std::vector<int16_t>& saved) {
  size_t first = 0;
  while (first < saved.size() && saved[first] == 0) ++first;
  if (first + 512 > saved.size()) return ::testing::AssertionFailure() << "the file holds no sound";
  const std::vector<int16_t> marker(saved.begin() + static_cast<ptrdiff_t>(first),
                                    saved.begin() + static_cast<ptrdiff_t>(first + 512));
  const size_t at = test::FindSamples(heard, marker);
  if (at == std::string::npos) return ::testing::AssertionFailure() << "the file's sound was not heard";
  const size_t base = at - first;
  const size_t n = std::min(heard.size() - base, saved.size());
  if (n < saved.size() / 2) return ::testing::AssertionFailure() << "too little was heard to compare: " << n;
  for (size_t i = 0; i < n; ++i) {
    if (heard[base + i] != saved[i])
      return ::testing::AssertionFailure() << "sample " << i << " of " << saved.size() << " differs: heard "
                                           << heard[base + i] << ", saved " << saved[i];
  }
  return ::testing::AssertionSuccess() << n << " samples";
}

TEST(WavCapture, WhatIsTakenBackIsNotSavedAndNothingOlderThanTheHeldBytesCanBe) {
  test::TempDir dir;
  const fs::path target = dir.path() / "capture.wav";
  std::vector<uint8_t> pcm(4000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i);
  WavCapture capture;
  std::string error;
  ASSERT_TRUE(capture.Begin(target, BuildStreamHeader(2, 44100), 1000, &error)) << error;
  capture.Push(pcm.data(), 2000);        // bytes 0 … 1999
  capture.Retract(600);                  // 1400 … 1999 were not heard
  capture.Push(pcm.data() + 3000, 400);  // then 3000 … 3399
  capture.Retract(5000);                 // no further back than 1,000 before the most pushed
  capture.Push(pcm.data() + 2000, 8);
  const WavCapture::Result result = capture.Finish();
  ASSERT_TRUE(result.saved) << result.error;
  EXPECT_EQ(result.path, target);
  std::ifstream in(target, std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(file.size(), 44u + 1000 + 8);
  EXPECT_TRUE(std::equal(file.begin() + 44, file.begin() + 44 + 1000, pcm.begin()));
  EXPECT_TRUE(std::equal(file.begin() + 44 + 1000, file.end(), pcm.begin() + 2000));
  EXPECT_FALSE(capture.active());
  // Abandoned: nothing at the target changes, no temporary file is left.
  ASSERT_TRUE(capture.Begin(target, BuildStreamHeader(2, 44100), 1000, &error));
  capture.Push(pcm.data(), 100);
  capture.Abandon();
  EXPECT_EQ(fs::file_size(target), 44u + 1008);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

class WavSaveTest : public test::ManualPlaybackTest {
 protected:
  void SetUp() override {
    ManualPlaybackTest::SetUp();
    window.checked = {control::kSaveToWav};
    engine.seams.wavFallbackFolder = [this] { return dir.path() / "Music" / "Miravo"; };
    engine.seams.loadPlugin = [](const std::u16string&) {
      PluginLoad load;
      std::string error;
      load.connection = std::make_unique<HostedPlugin>(PluginHost::Start(MIRAVO_KPI_HOST, MIRAVO_TEST_KPI, &error),
                                                       HostedPlugin::Waits{2s, 1s, 1s});
      return load;
    };
    window.yesNoAnswer = MessageAnswer::kYes;
  }
  void PlayPlugin(const fs::path& target) {
    engine.state.pluginModule = u"test plug-in";
    Start(platform::Utf8ToUtf16KeepingBytes(target.native()), kind::kPluginFile);
  }

  test::TempDir dir;
};

TEST_F(WavSaveTest, ALoopingOggFileIsSavedAsHeardThroughASeekAndAFadeAndTheStopFinishesIt) {
  const test::OggFixture ogg =
      test::WriteOggFixture(dir.path() / "loop.ogg", 5, 30000, 2, 44100, {"LOOPSTART=5000", "LOOPLENGTH=20000"});
  window.loopCountSetting = 100;  // it loops until it is faded
  Start(platform::Utf8ToUtf16KeepingBytes(ogg.path), kind::kOggFile);
  ASSERT_EQ(engine.state.playing, 1);
  std::vector<int16_t> heard = Hear(200000, 8192);
  engine.SeekTo(12000);
  std::vector<int16_t> more = Hear(150000, 8192);
  heard.insert(heard.end(), more.begin(), more.end());
  engine.FadeOut();
  more = Hear(400000, 8192);
  heard.insert(heard.end(), more.begin(), more.end());
  engine.StopPlayback();

  const SavedWav wav = ReadWav(ogg.path + ".wav");
  ASSERT_TRUE(wav.valid) << "RIFF size = data + 36, data size = the bytes written";
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, 44100);
  EXPECT_GT(wav.samples.size(), heard.size() / 2);
  EXPECT_TRUE(HeardAsSaved(heard, wav.samples));
  // The file ends where the output stopped: nothing after what was heard.
  EXPECT_LE(wav.samples.size(), heard.size());
  EXPECT_FALSE(fs::exists(ogg.path + ".wav.tmp")) << "no temporary file is left";
}

TEST_F(WavSaveTest, AMemoryTrackAndAnMpegFileAreSavedAsHeard) {
  // A game track decoded into memory, looping, saved in the game's folder
  // under its request's name.
  static const auto stream = testdata::EncodeMsAdpcmStream(testdata::Melody(3, 60000, 2, 44100, 4410));
  engine.seams.prepareGameTrack = [this](EngineState&) {
    return GameTrackPlan{GameTrackStart::kPlay, dir.path()};
  };
  engine.seams.loadGameTrack = [](SourceKind, const std::u16string&, MemoryTrack& track,
                                  const DecodeProgress& progress) {
    track.totalBytes = static_cast<int32_t>(stream.decoded.size() * 2);
    track.rate = 44100;
    track.loopStart = 10000;
    track.loopLength = 40000;
    if (!track.Allocate(stream.bytes.size() * 4)) return;
    DecodeMsAdpcmStream(stream.bytes, {track.data(), track.capacity()}, MsAdpcmForm::kA, 0, progress);
  };
  Start(u"BGM01.dec", 10);
  ASSERT_EQ(engine.state.playing, 1);
  const std::vector<int16_t> heard = Hear(500000, 8192);
  engine.StopPlayback();
  const SavedWav memory = ReadWav(dir.path() / "BGM01.dec.wav");
  ASSERT_TRUE(memory.valid);
  EXPECT_TRUE(HeardAsSaved(heard, memory.samples));

  // An MPEG audio file, saved beside it.
  testdata::Mp3Encoding e;
  const auto mp3 = testdata::EncodeMp3(testdata::Tone(330, 44100, 2, 44100, 0.6), e);
  const fs::path file = dir.path() / "tone.mp3";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(mp3.bytes.data()), static_cast<std::streamsize>(mp3.bytes.size()));
  Start(platform::Utf8ToUtf16KeepingBytes(file.native()), kind::kMpegFile);
  ASSERT_EQ(engine.state.playing, 1);
  const std::vector<int16_t> tone = Hear(300000, 8192);
  engine.StopPlayback();
  const SavedWav mpeg = ReadWav(dir.path() / "tone.mp3.wav");
  ASSERT_TRUE(mpeg.valid);
  EXPECT_TRUE(HeardAsSaved(tone, mpeg.samples));
}

TEST_F(WavSaveTest, APlugInTrackIsSavedWholeAndAStopInTheMiddleLeavesAValidFile) {
  PlayPlugin(dir.path() / "x-sine.mtk::0001");
  ASSERT_EQ(engine.state.playing, 1);
  const std::vector<int16_t> heard = Hear(96000 * 4 + 2 * AudioStream::RingBytes, 8192);
  engine.StopPlayback();
  const SavedWav whole = ReadWav(dir.path() / "x-sine.mtk::0001.wav");
  ASSERT_TRUE(whole.valid);
  EXPECT_EQ(whole.rate, 48000);
  EXPECT_GE(whole.samples.size(), size_t{96000} * 2) << "the whole sub-song";
  EXPECT_TRUE(HeardAsSaved(heard, whole.samples));

  // Stopped after 0.37 s of lead-in and some of the ramp: the file holds
  // the ramp as far as it was heard.
  PlayPlugin(dir.path() / "y-ramp.mtk");
  ASSERT_EQ(engine.state.playing, 1);
  const std::vector<int16_t> some = Hear(200000, 8192);
  engine.StopPlayback();
  const SavedWav part = ReadWav(dir.path() / "y-ramp.mtk.wav");
  ASSERT_TRUE(part.valid);
  EXPECT_EQ(part.samples.size(), some.size() - AudioStream::FirstFillOffset / 2)
      << "what was heard after the lead-in";
  for (size_t i = 0; i + 2 < part.samples.size(); i += 2) {
    ASSERT_EQ(part.samples[i], static_cast<int16_t>((i / 2) & 0x7FFF)) << i;
  }
}

TEST_F(WavSaveTest, AFolderThatCannotBeWrittenSendsTheFileToTheFallbackAndSaysWhere) {
  // The plug-in needs no file, so the track's folder need not exist: no
  // file can be made beside it.
  PlayPlugin("/nonexistent-folder/x-ramp.mtk");
  ASSERT_EQ(engine.state.playing, 1);
  const fs::path fallback = dir.path() / "Music" / "Miravo" / "x-ramp.mtk.wav";
  EXPECT_EQ(engine.state.wavNotice, u"WAV: " + platform::Utf8ToUtf16KeepingBytes(fallback.native()));
  Hear(100000, 8192);
  engine.StopPlayback();
  EXPECT_TRUE(ReadWav(fallback).valid);

  // There now: the user is asked; No plays the track without saving.
  window.yesNoAnswer = MessageAnswer::kNo;
  const auto before = fs::file_size(fallback);
  PlayPlugin("/nonexistent-folder/x-ramp.mtk");
  ASSERT_EQ(engine.state.playing, 1);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].second, kSaveWavCaption);
  Hear(150000, 8192);
  engine.StopPlayback();
  EXPECT_EQ(fs::file_size(fallback), before) << "kept as it was";

  // Yes replaces it.
  window.yesNoAnswer = MessageAnswer::kYes;
  PlayPlugin("/nonexistent-folder/x-ramp.mtk");
  Hear(150000, 8192);
  engine.StopPlayback();
  EXPECT_NE(fs::file_size(fallback), before);
  EXPECT_TRUE(ReadWav(fallback).valid);
}

// A disk that fills while saving: the process may write no more than 100 KB
// to a file (RLIMIT_FSIZE), so the writer's writes fail as on a full disk.
TEST_F(WavSaveTest, ADiskThatFillsEndsTheSavingAndThePlaybackGoesOn) {
  PlayPlugin(dir.path() / "full-ramp.mtk");
  ASSERT_EQ(engine.state.playing, 1);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
  rlimit small = old;
  small.rlim_cur = 100 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Hear(300000, 8192);
  ASSERT_TRUE(window.PumpUntil(
      [&] {
        engine.StatusTick();
        return !engine.state.wavNotice.empty();
      },
      std::chrono::seconds(5)));
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(engine.state.wavNotice.starts_with(u"WAVファイルへの保存を中止しました"))
      << "the title line says so";
  EXPECT_EQ(engine.state.playing, 1) << "the track plays on";
  const std::vector<int16_t> after = Hear(65536, 8192);
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](int16_t v) { return v != 0; }));
  engine.StopPlayback();
  EXPECT_FALSE(fs::exists(dir.path() / "full-ramp.mtk.wav")) << "no cut file under the real name";
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().native().starts_with("full-ramp.mtk.wav")) << entry.path();
}

TEST_F(WavSaveTest, ATargetThatIsAFolderOrALinkLeavesWhatItPointsAtAlone) {
  // A folder where the file would go: the saving cannot end in it, says so,
  // and the folder and what is in it stay.
  fs::create_directories(dir.path() / "a-ramp.mtk.wav");
  std::ofstream(dir.path() / "a-ramp.mtk.wav" / "keep") << "mine";
  PlayPlugin(dir.path() / "a-ramp.mtk");
  ASSERT_EQ(engine.state.playing, 1);
  Hear(120000, 8192);
  engine.StopPlayback();
  EXPECT_TRUE(fs::is_directory(dir.path() / "a-ramp.mtk.wav"));
  EXPECT_TRUE(fs::exists(dir.path() / "a-ramp.mtk.wav" / "keep"));
  EXPECT_TRUE(engine.state.wavNotice.starts_with(u"WAVファイルへの保存を中止しました")) << "says so";

  // A link to someone else's file: replaced by our file only after a yes,
  // and the file it pointed at is untouched.
  std::ofstream(dir.path() / "theirs") << "not ours";
  fs::create_symlink(dir.path() / "theirs", dir.path() / "b-ramp.mtk.wav");
  window.yesNoAnswer = MessageAnswer::kNo;
  PlayPlugin(dir.path() / "b-ramp.mtk");
  Hear(120000, 8192);
  engine.StopPlayback();
  EXPECT_TRUE(fs::is_symlink(dir.path() / "b-ramp.mtk.wav"));
  window.yesNoAnswer = MessageAnswer::kYes;
  PlayPlugin(dir.path() / "b-ramp.mtk");
  Hear(120000, 8192);
  engine.StopPlayback();
  EXPECT_FALSE(fs::is_symlink(dir.path() / "b-ramp.mtk.wav"));
  EXPECT_TRUE(ReadWav(dir.path() / "b-ramp.mtk.wav").valid);
  std::ifstream theirs(dir.path() / "theirs");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "not ours");
}

TEST_F(WavSaveTest, ATrackThatCannotBeSavedAnywhereIsNotPlayedAndAnUncheckedBoxSavesNothing) {
  // The fallback's parent is a file: not even it can be made.
  std::ofstream(dir.path() / "file") << "x";
  engine.seams.wavFallbackFolder = [this] { return dir.path() / "file" / "Miravo"; };
  PlayPlugin("/nonexistent-folder/x-ramp.mtk");
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_TRUE(window.replayEnabled);
  EXPECT_TRUE(engine.state.wavNotice.starts_with(u"WAVファイルを作成できませんでした"));
  engine.StopPlayback();

  window.checked = {};
  PlayPlugin(dir.path() / "z-ramp.mtk");
  ASSERT_EQ(engine.state.playing, 1);
  Hear(20000, 8192);
  engine.StopPlayback();
  EXPECT_FALSE(fs::exists(dir.path() / "z-ramp.mtk.wav"));
}

}  // namespace
}  // namespace miravo::engine
