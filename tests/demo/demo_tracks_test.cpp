// The demo game library as the player sees it: each game's installation,
// written alone into a Wine prefix, is found with the default folder
// settings, and every track of the manifest plays with the listed rate,
// length and loop — through the Ogg file's tags for games 1 to 9, through the
// game-track loader for the others, with the loop that track resolution
// reads where it comes from resolution. Every loop opens with an audible
// bell. The alternate installations play the other version of their archive.
#include "tools/demo/demo_library.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_record.h"
#include "engine/loop_tags.h"
#include "engine/memory_track.h"
#include "games/catalog_loops.h"
#include "games/game_track_loader.h"
#include "games/music_location.h"
#include "games/side_file_loops.h"
#include "games/wav_tracks.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/ogg_writer.h"

namespace miravo::demo {
namespace {

namespace fs = std::filesystem;
using games::LoopPoints;

// A Wine prefix in a temporary folder, and an environment that names it.
struct Prefix {
  test::TempDir temp;
  fs::path path = temp.path() / "prefix";
  platform::EnvironmentLookup env = [prefix = path](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "WINEPREFIX") return prefix.string();
    return std::nullopt;
  };
};

// What the player gets of a track.
struct Heard {
  int32_t rate = 0;
  int64_t frames = 0;     // where the player puts the track's end
  int64_t delivered = 0;  // frames of PCM it actually has
  LoopPoints loop;
  std::vector<int16_t> pcm;  // interleaved stereo
};

// Games 1 to 9: the Ogg file as the Ogg source opens it, tags and all.
std::optional<Heard> HearOgg(const games::MusicLocation& location, const DemoTrack& track) {
  const auto path = location.Resolve(track.request);
  if (!path) return std::nullopt;
  OggVorbis_File file;
  if (ov_fopen(path->c_str(), &file) != 0) return std::nullopt;
  Heard heard;
  heard.rate = static_cast<int32_t>(ov_info(&file, -1)->rate);
  heard.frames = ov_pcm_total(&file, -1);
  const vorbis_comment* comment = ov_comment(&file, 0);
  std::vector<std::string_view> comments;
  for (int i = 0; i < comment->comments; ++i) {
    comments.emplace_back(comment->user_comments[i], static_cast<size_t>(comment->comment_lengths[i]));
  }
  const engine::LoopTags tags = engine::ReadLoopTagsFrom(comments);
  heard.loop = LoopPoints{tags.loopStart, tags.loopLength};
  ov_clear(&file);
  heard.pcm = testdata::DecodeOggVorbis(path->string());
  heard.delivered = static_cast<int64_t>(heard.pcm.size() / 2);
  return heard;
}

// The games whose loop track resolution sets before the load.
bool LoopComesFromResolution(games::GameId game) { return (game >= 10 && game <= 13) || game == 15 || game == 16; }

LoopPoints LoopOfResolution(const games::MusicLocation& location, const DemoTrack& track) {
  switch (track.game) {
    case 11:
    case 12:
      return games::ReadPosFileIn(location, games::ReplaceExtension(track.request, u".pos"),
                                  games::PosRule::kZeroStartMeansNone);
    case 13: return games::ReadSorcerianLoop(location, games::FileKey(track.request));
    default: return games::CatalogLoopOfRequest(track.game, track.request).value_or(LoopPoints{-1, -1});
  }
}

// Games 10 and up: the game-track loader, given the row's title, with
// `preset` as the loop the track carries into the load.
Heard HearThroughLoader(const settings::SettingsRecord& record, const platform::EnvironmentLookup& env,
                        const DemoTrack& track, LoopPoints preset) {
  games::GameTrackLoader loader(record, env);
  loader.SetRowTitle(track.title);
  engine::MemoryTrack memory;
  memory.loopStart = preset.start;
  memory.loopLength = preset.length;
  std::atomic<int32_t> ready{0};
  std::atomic<int32_t> abort{0};
  loader.Load(track.game, track.request, memory, memory.ProgressWith(ready, abort));
  Heard heard;
  heard.rate = memory.rate;
  heard.frames = memory.totalBytes / 4;
  heard.loop = LoopPoints{memory.loopStart, memory.loopLength};
  if (memory.HasPcm()) {
    const auto bytes = static_cast<size_t>(memory.published()) & ~size_t{3};
    heard.pcm.resize(bytes / 2);
    std::memcpy(heard.pcm.data(), memory.data(), bytes);
    heard.delivered = static_cast<int64_t>(bytes / 4);
  }
  return heard;
}

double Energy(const std::vector<int16_t>& pcm, int64_t from, int64_t to) {
  double sum = 0;
  for (int64_t i = 2 * std::max<int64_t>(from, 0); i < 2 * to && i < static_cast<int64_t>(pcm.size()); ++i) {
    sum += static_cast<double>(pcm[i]) * pcm[i];
  }
  return sum;
}

int Peak(const std::vector<int16_t>& pcm) {
  int peak = 0;
  for (const int16_t s : pcm) peak = std::max(peak, std::abs(int{s}));
  return peak;
}

std::string Describe(const DemoTrack& track) {
  return std::to_string(track.game) + " " + platform::Utf16ToUtf8(track.request) + " «" +
         platform::Utf16ToUtf8(track.title) + "»";
}

// A loop value no reader produces: a loader that leaves the loop alone keeps it.
constexpr LoopPoints kUntouched{-7, -7};

void ExpectPlaysAsListed(const DemoTrack& track, const settings::SettingsRecord& record,
                         const platform::EnvironmentLookup& env) {
  SCOPED_TRACE(Describe(track));
  const auto location = games::EnterMusicLocation(track.game, record, env);
  ASSERT_TRUE(location) << "the game's music location is not found";
  const LoopPoints listed{track.loopStart, track.loopLength};

  Heard heard;
  if (track.game >= 1 && track.game <= 9) {
    const auto ogg = HearOgg(*location, track);
    ASSERT_TRUE(ogg) << "no Ogg Vorbis file for the request";
    heard = *ogg;
  } else if (LoopComesFromResolution(track.game)) {
    const LoopPoints resolved = LoopOfResolution(*location, track);
    EXPECT_EQ(resolved, listed) << "the loop track resolution reads";
    heard = HearThroughLoader(record, env, track, resolved);
  } else {
    heard = HearThroughLoader(record, env, track, kUntouched);
  }
  ASSERT_GT(heard.frames, 0) << "the track is empty";
  EXPECT_EQ(heard.rate, track.rate);
  EXPECT_EQ(heard.frames, track.frames);
  EXPECT_EQ(heard.loop, listed);
  // The decoded PCM reaches the track's end (an MP3 file within a frame).
  EXPECT_GE(heard.delivered, track.frames - 1152);
  EXPECT_GT(Peak(heard.pcm), 3000) << "music, not silence";

  if (track.loopLength > 0) {
    // A bell opens every pass: a tenth of a second that begins within the
    // first tenth of the loop (an MP3 decoder delays the sound a little) is
    // far louder than any later tenth, once the bell has died away.
    const int64_t window = track.rate / 10;
    const int64_t start = track.loopStart;
    const int64_t end = int64_t{track.loopStart} + track.loopLength;
    double onset = 0;
    for (int64_t at = start; at <= start + window; at += window / 10) {
      onset = std::max(onset, Energy(heard.pcm, at, at + window));
    }
    double loudestLater = 0;
    for (int64_t at = start + track.rate; at + window <= end; at += window) {
      loudestLater = std::max(loudestLater, Energy(heard.pcm, at, at + window));
    }
    EXPECT_GT(onset, 2 * loudestLater) << "no bell where the loop starts";
  }
}

std::vector<games::GameId> AllGameIds() {
  std::vector<games::GameId> ids;
  for (const games::GameInfo& game : games::AllGames()) ids.push_back(game.id);
  return ids;
}

class DemoGame : public testing::TestWithParam<games::GameId> {};

TEST_P(DemoGame, IsFoundAndEveryTrackPlaysWithTheListedRateLengthAndLoop) {
  const games::GameId game = GetParam();
  Prefix prefix;
  WriteDemoGame(prefix.path, game);
  const settings::SettingsRecord record = settings::DefaultSettings();
  ASSERT_TRUE(games::EnterMusicLocation(game, record, prefix.env)) << "with the default folder";

  std::vector<DemoTrack> tracks;
  for (const DemoTrack& track : AllDemoTracks()) {
    if (track.game == game) tracks.push_back(track);
  }
  ASSERT_FALSE(tracks.empty());
  for (const DemoTrack& track : tracks) ExpectPlaysAsListed(track, record, prefix.env);
}

INSTANTIATE_TEST_SUITE_P(EveryGame, DemoGame, testing::ValuesIn(AllGameIds()),
                         [](const testing::TestParamInfo<games::GameId>& info) {
                           return "Game_" + std::string(games::FindGame(info.param)->code);
                         });

// Byte 4 of an archive: its version.
int VersionOf(const fs::path& archive) {
  std::ifstream in(archive, std::ios::binary);
  char head[5] = {};
  in.read(head, 5);
  return in ? static_cast<unsigned char>(head[4]) : -1;
}

TEST(DemoAlternates, PlayTheOtherVersionOfTheirArchiveFromTheirOwnFolder) {
  const auto alternates = AlternateInstallations();
  ASSERT_FALSE(alternates.empty());
  for (const AlternateInstallation& alternate : alternates) {
    SCOPED_TRACE(platform::Utf16ToUtf8(alternate.folder));
    Prefix prefix;
    WriteAlternateInstallation(prefix.path, alternate);
    const games::GameInfo* info = games::FindGame(alternate.game);
    ASSERT_TRUE(info);
    EXPECT_FALSE(games::EnterMusicLocation(alternate.game, settings::DefaultSettings(), prefix.env))
        << "only the alternate folder is written";

    settings::SettingsRecord record = settings::DefaultSettings();
    settings::SetString(record.*info->folderField, alternate.folder);
    const auto location = games::EnterMusicLocation(alternate.game, record, prefix.env);
    ASSERT_TRUE(location);
    // The version the main installation does not have.
    const int version = VersionOf(location->archiveFile);
    if (alternate.game == 16) {
      EXPECT_EQ(version, 1) << "bgm.arc with WAV entries";
    } else {
      EXPECT_NE(version, 2) << "wav.dat with MS-ADPCM entries";
    }
    for (const DemoTrack& track : alternate.tracks) ExpectPlaysAsListed(track, record, prefix.env);
  }
}

}  // namespace
}  // namespace miravo::demo
