// Resume positions through the whole engine: an MPEG file stopped part of
// the way keeps its output position, a medium its seconds; a start asks,
// and yes goes on from there while no removes the file; a file played to
// its end loses it; a stop that a new start makes keeps nothing; the
// fallback folder when "<file>.save" cannot be written, and read from there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/media_control.h"
#include "engine/playback_control.h"
#include "engine/resume_file.h"
#include "platform/utf.h"
#include "tests/support/manual_playback.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/tone.h"

namespace miravo::engine {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint8_t> Vector(const ResumeBytes& bytes) { return {bytes.begin(), bytes.end()}; }

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(ResumeFile, PlacesBytesAndTheFallback) {
  test::TempDir dir;
  const fs::path song = dir.path() / "曲.mp3";
  const ResumePlaces places = ResumePlacesFor(song, dir.path() / "state");
  EXPECT_EQ(places.beside, dir.path() / "曲.mp3.save");
  EXPECT_TRUE(places.fallback.filename().native().ends_with("-曲.mp3.save"));
  EXPECT_NE(places.fallback, ResumePlacesFor(dir.path() / "other" / "曲.mp3", dir.path() / "state").fallback)
      << "the same name in another folder is another file";
  EXPECT_EQ(DecodeOutputPosition(EncodeOutputPosition(-5)), -5);
  EXPECT_EQ(EncodeOutputPosition(0x0102030405060708), (ResumeBytes{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(DecodeMediaSeconds(EncodeMediaSeconds(61.25)), 61.25);

  EXPECT_EQ(ReadResume(places), std::nullopt);
  WriteBytes(places.beside, {1, 2, 3});
  EXPECT_EQ(ReadResume(places), std::nullopt) << "shorter than 8 bytes: as if absent";
  ASSERT_TRUE(StoreResume(places, EncodeOutputPosition(4096)));
  EXPECT_EQ(FileBytes(places.beside).size(), 8u);
  // Beside the file cannot be written (a folder stands in its way): the
  // state folder keeps it, and it is read from there.
  fs::remove(places.beside);
  fs::create_directory(places.beside);
  ASSERT_TRUE(StoreResume(places, EncodeOutputPosition(777)));
  EXPECT_TRUE(fs::exists(places.fallback));
  EXPECT_EQ(DecodeOutputPosition(*ReadResume(places)), 777);
  RemoveResume(places);
  EXPECT_FALSE(fs::exists(places.fallback));
  EXPECT_EQ(ReadResume({dir.path() / "none.save", {}}), std::nullopt);
  auto env = [](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "HOME") return "/h";
    return std::nullopt;
  };
  EXPECT_EQ(ResumeStateFolder(env), fs::path("/h/.local/state/miravo/resume"));
}

class MpegResumeTest : public test::ManualPlaybackTest {
 protected:
  void SetUp() override {
    ManualPlaybackTest::SetUp();
    engine.seams.savePlayPosition = [this] { return saveOn; };
    engine.resumeFolder = dir.path() / "state";
    testdata::Mp3Encoding e;
    const auto mp3 = testdata::EncodeMp3(testdata::Tone(330, 88200, 2, 44100, 0.6), e);
    WriteBytes(song, mp3.bytes);
    WriteBytes(other, mp3.bytes);
  }
  void Play(const fs::path& file) {
    Start(platform::Utf8ToUtf16KeepingBytes(file.native()), kind::kMpegFile);
    ASSERT_EQ(engine.state.playing, 1);
  }
  fs::path Save(const fs::path& file) const { return fs::path(file.native() + ".save"); }

  test::TempDir dir;
  fs::path song = dir.path() / "song.mp3";
  fs::path other = dir.path() / "other.mp3";
  bool saveOn = true;
};

TEST_F(MpegResumeTest, AStopPartOfTheWayKeepsThePositionAndYesGoesOnFromThere) {
  Play(song);
  Hear(200000, 8192);
  const int64_t stoppedAt = engine.state.position;
  ASSERT_GT(stoppedAt, 0);
  engine.StopPlayback();
  ASSERT_EQ(FileBytes(Save(song)), Vector(EncodeOutputPosition(stoppedAt)));

  window.yesNoAnswer = MessageAnswer::kYes;
  Play(song);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].second, kResumeQuestionCaption);
  EXPECT_GE(engine.state.position.load(), stoppedAt) << "goes on from the kept position";
  EXPECT_EQ(window.seekPosition, stoppedAt / kMpegSeekUnitBytes);
  EXPECT_TRUE(fs::exists(Save(song))) << "kept until the next stop";
  engine.StopPlayback();

  window.yesNoAnswer = MessageAnswer::kNo;
  window.messages.clear();
  Play(song);
  EXPECT_EQ(window.messages.size(), 1u);
  EXPECT_FALSE(fs::exists(Save(song))) << "no removes it";
  EXPECT_LT(engine.state.position.load(), stoppedAt) << "from the start";
}

TEST_F(MpegResumeTest, WhatAStopKeepsDependsOnHowFarTheFilePlayedAndWhoStoppedIt) {
  // Stopped at once: nothing written, an older file stays.
  WriteBytes(Save(song), {1, 0, 0, 0, 0, 0, 0, 0});
  window.yesNoAnswer = MessageAnswer::kYes;
  Play(song);
  engine.state.position = 0;
  engine.StopPlayback();
  EXPECT_EQ(FileBytes(Save(song)), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));

  // Played to its end: the file goes.
  window.yesNoAnswer = MessageAnswer::kNo;
  fs::remove(Save(song));
  Play(song);
  engine.state.position = int64_t{4} * engine.state.totalBytes;
  engine.StopPlayback();
  EXPECT_FALSE(fs::exists(Save(song)));

  // Another file started while this one plays: neither keeps anything.
  Play(song);
  Hear(200000, 8192);
  engine.state.PlayTarget = platform::Utf8ToUtf16KeepingBytes(other.native());
  engine.state.RequestedKind = kind::kMpegFile;
  engine.StartPlayback();
  EXPECT_FALSE(fs::exists(Save(song)));
  EXPECT_FALSE(fs::exists(Save(other)));
  engine.StopPlayback();  // a stop of a file that has not played either
  EXPECT_FALSE(fs::exists(Save(other)));

  // With the option off nothing is written, but a kept file still asks.
  saveOn = false;
  Play(song);
  Hear(200000, 8192);
  engine.StopPlayback();
  EXPECT_FALSE(fs::exists(Save(song)));
  WriteBytes(Save(song), Vector(EncodeOutputPosition(1000)));
  window.messages.clear();
  Play(song);
  EXPECT_EQ(window.messages.size(), 1u) << "asked whatever the option says";
  engine.StopPlayback();

  // A position past the file's end, a negative one, or bytes of nothing in
  // particular start it from the beginning.
  window.yesNoAnswer = MessageAnswer::kYes;
  for (const std::vector<uint8_t>& bytes :
       {Vector(EncodeOutputPosition(int64_t{1} << 40)), Vector(EncodeOutputPosition(-4096)),
        std::vector<uint8_t>{0x9E, 0x3F, 0x01, 0xC4, 0x77, 0xA2, 0xFF, 0x7F}, std::vector<uint8_t>(8, 0xFF)}) {
    WriteBytes(Save(song), bytes);
    Play(song);
    EXPECT_GE(engine.state.position.load(), 0);
    EXPECT_LT(engine.state.position.load(), int64_t{1} << 20);
    engine.StopPlayback();
  }
}

// A medium that stands where the test says.
class StandingMedia : public MediaControl {
 public:
  bool HasGraph() const override { return built; }
  void Run() override {}
  void Pause() override {}
  void Seek(int64_t to) override { seeks.push_back(to); }
  int64_t Position() const override { return position; }
  int64_t Duration() const override { return duration; }
  bool Ended() const override { return false; }
  void SetVolume(int32_t) override {}
  void Close() override { built = false; }
  bool built = true;
  int64_t position = 0;
  int64_t duration = 600'000'000;  // 60 s
  std::vector<int64_t> seeks;
};

TEST_F(MpegResumeTest, AMediumKeepsItsSecondsAndIsSoughtThereOnYes) {
  StandingMedia media;
  engine.seams.media = &media;
  const fs::path clip = dir.path() / "clip.mp4";
  WriteBytes(clip, {0});
  auto begin = [&] {
    media.built = true;
    engine.state.PlayTarget = platform::Utf8ToUtf16KeepingBytes(clip.native());
    engine.state.RequestedKind = kind::kMediaFile;
    engine.state.CurrentKind = kind::kMediaFile;
    engine.state.resumeLastPath = engine.state.PlayTarget;
    engine.BeganMediaFile();
  };
  begin();
  media.position = 123'400'000;  // 12.34 s
  engine.StopPlayback();
  EXPECT_EQ(FileBytes(Save(clip)), Vector(EncodeMediaSeconds(12.34)));

  window.yesNoAnswer = MessageAnswer::kYes;
  begin();
  ASSERT_EQ(media.seeks.size(), 1u);
  EXPECT_EQ(media.seeks[0], static_cast<int64_t>(12.34f * 100.0f * 100000.0f));
  EXPECT_EQ(window.seekPosition, 1234);
  media.position = media.duration;  // to its end: the file goes
  engine.StopPlayback();
  EXPECT_FALSE(fs::exists(Save(clip)));
}

}  // namespace
}  // namespace miravo::engine
