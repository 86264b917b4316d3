// miravo-render on game tracks of the demo library, one or more per storage
// form: with --no-fade -l 3 the file is the decoded track up to its loop end
// and then the loop twice, sample for sample; --info gives the loop the
// game's readers and resolution compute; the errors a game request can meet.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>

#include "settings/settings_record.h"
#include "engine/memory_track.h"
#include "games/game_track_loader.h"
#include "games/music_location.h"
#include "platform/utf.h"
#include "tests/render/job_runner.h"
#include "tests/render/wav_reading.h"
#include "tests/support/temp_dir.h"
#include "tools/demo/demo_library.h"
#include "tools/testdata/ogg_writer.h"

namespace miravo {
namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

struct GameCase {
  // Becomes the end of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  games::GameId game;
  std::u16string request;
  std::u16string title;   // the row title where two rows share the request
  std::u16string folder;  // an alternate installation; empty: the main one
};

// One prefix for the suite; each game's installation is written once, when a
// case first needs it.
class DemoPrefix {
 public:
  // Returns the same root for every case; what differs is which installation has been written
  // below it. The lock is held while writing, so a second caller cannot see a half-written game.
  const std::filesystem::path& Prepare(const GameCase& c) {
    std::lock_guard<std::mutex> guard(lock_);
    // The folder is part of the key because one game can have two installations here: game 14 is
    // written once for "14|" and once more for its ADPCM folder.
    const std::u16string key = Utf8ToUtf16(std::to_string(c.game)) + u"|" + c.folder;
    if (written_.insert(key).second) {
      if (c.folder.empty()) {
        demo::WriteDemoGame(dir_.path(), c.game);
      } else {
        for (const auto& alternate : demo::AlternateInstallations()) {
          if (alternate.folder == c.folder) demo::WriteAlternateInstallation(dir_.path(), alternate);
        }
      }
    }
    return dir_.path();
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  std::mutex lock_;
  test::TempDir dir_;
  std::set<std::u16string> written_;
};

DemoPrefix& Prefix() {
  // Made on first use and kept until the program ends, so all tests in this file share one
  // directory and the path references stay valid.
  static DemoPrefix prefix;
  return prefix;
}

// Looks up the expected rate and loop in the demo library's own list, from the same installation
// that Prepare wrote.
demo::DemoTrack ManifestTrack(const GameCase& c) {
  std::vector<demo::DemoTrack> tracks;
  if (c.folder.empty()) {
    tracks = demo::DemoTracks(c.game);
  } else {
    for (const auto& alternate : demo::AlternateInstallations()) {
      if (alternate.folder == c.folder) tracks = alternate.tracks;
    }
  }
  for (const auto& t : tracks) {
    // Without a title the first row with this request is taken, so a case for a later row of the
    // same request has to give one.
    if (t.request == c.request && (c.title.empty() || t.title == c.title)) return t;
  }
  // Marks the test as failed but does not leave the function, which must still return a track.
  ADD_FAILURE() << "no demo track " << Utf16ToUtf8(c.request);
  return {};
}

// The track as the player's loader (or, for Ogg games, libvorbisfile) decodes it.
std::vector<int16_t> DecodedTrack(const GameCase& c, const std::filesystem::path& prefix) {
  settings::SettingsRecord settings = settings::DefaultSettings();
  const games::GameInfo* info = games::FindGame(c.game);
  // Sets the same folder that GameArgs passes with --folder, so the expected samples and the
  // rendered ones come from one installation.
  if (!c.folder.empty()) settings::SetString(settings.*info->folderField, c.folder);
  const platform::EnvironmentLookup env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "WINEPREFIX") return prefix.string();
    return std::nullopt;
  };
  // These games skip GameTrackLoader: the file is located, then decoded directly. A request that
  // cannot be resolved gives an empty vector, which the test refuses before comparing anything.
  if (c.game >= 1 && c.game <= 9) {
    const auto location = games::EnterMusicLocation(c.game, settings, env);
    const auto path = location ? location->Resolve(c.request) : std::nullopt;
    return path ? testdata::DecodeOggVorbis(path->string()) : std::vector<int16_t>{};
  }
  games::GameTrackLoader loader(settings, env);
  if (!c.title.empty()) loader.SetRowTitle(c.title);
  engine::MemoryTrack track;
  // Both counters are handed to the load by name and so are declared to outlive it. abort is a
  // constant 0, so the load is never told to stop.
  std::atomic<int32_t> ready{0};
  const std::atomic<int32_t> abort{0};
  loader.Load(c.game, c.request, track, track.ProgressWith(ready, abort));
  if (!track.HasPcm()) return {};
  // Only published bytes are copied. With totalBytes 1000 and 800 published, 400 samples are
  // copied and the resize below adds 100 zeros.
  const int64_t bytes = std::min<int64_t>(track.totalBytes, track.published());
  std::vector<int16_t> pcm(static_cast<size_t>(bytes / 2));
  std::memcpy(pcm.data(), track.data(), pcm.size() * 2);
  // Beyond what the decoder produced, the engine plays silence up to totalBytes.
  pcm.resize(static_cast<size_t>(track.totalBytes / 2), 0);
  return pcm;
}

// Leaves the request out, so that callers can add their own options and put the request last.
std::vector<std::string> GameArgs(const GameCase& c) {
  std::vector<std::string> args = {"--game", std::to_string(c.game)};
  if (!c.folder.empty()) args.insert(args.end(), {"--folder", Utf16ToUtf8(c.folder)});
  if (!c.title.empty()) args.insert(args.end(), {"--row-title", Utf16ToUtf8(c.title)});
  return args;
}

class GameRender : public ::testing::TestWithParam<GameCase> {};

TEST_P(GameRender, ThreeLoopJumpsWithoutFadeRepeatTheLoopSampleForSample) {
  const GameCase& c = GetParam();
  // Must come before DecodedTrack and both runs, which read the files it writes.
  const auto& prefix = Prefix().Prepare(c);
  const demo::DemoTrack manifest = ManifestTrack(c);
  const std::vector<int16_t> decoded = DecodedTrack(c, prefix);
  ASSERT_FALSE(decoded.empty());

  auto info = GameArgs(c);
  info.insert(info.end(), {"--info", Utf16ToUtf8(c.request)});
  const test::JobRun facts = test::RunRenderJobWith(info, prefix);
  ASSERT_EQ(facts.status, 0) << facts.err;
  // rfind from position 0 returning 0 means "starts with", so the order of these fields is checked
  // too. The closing comma matters: without it a total of 441 would also match 4410. The samples
  // are stereo, hence half as many frames.
  EXPECT_EQ(facts.out.rfind("{\"rate\":" + std::to_string(manifest.rate) + ",\"channels\":2" +
                                ",\"loopStart\":" + std::to_string(manifest.loopStart) +
                                ",\"loopLength\":" + std::to_string(manifest.loopLength) +
                                ",\"totalFrames\":" + std::to_string(decoded.size() / 2) + ",",
                            0),
            0u)
      << facts.out;

  test::TempDir out;
  auto args = GameArgs(c);
  args.insert(args.end(),
              {"--no-fade", "-l", "3", "--quiet", "-o", out.File("track.wav"), Utf16ToUtf8(c.request)});
  const test::JobRun run = test::RunRenderJobWith(args, prefix);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto wav = test::ReadWavFile(out.File("track.wav"));
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->rate, manifest.rate);
  EXPECT_EQ(wav->channels, 2);

  std::vector<int16_t> want;
  if (manifest.loopLength == 0) {
    want = decoded;  // played once, whatever the loop count
  } else {
    // The manifest counts frames and the vectors count samples, two to a frame. A loop at 100 of
    // length 50 gives start 200 and end 300.
    const size_t start = static_cast<size_t>(manifest.loopStart) * 2;
    const size_t end = start + static_cast<size_t>(manifest.loopLength) * 2;
    // Stops the test before the iterators below could run past the decoded samples.
    ASSERT_LE(end, decoded.size());
    // Intro and first pass of the loop, then two more passes: with 200 and 300 that makes 300 + 2
    // * 100 = 500 samples. Whatever the track holds after the loop end must not appear in the
    // file.
    want.assign(decoded.begin(), decoded.begin() + static_cast<long>(end));
    for (int i = 0; i < 2; ++i)
      want.insert(want.end(), decoded.begin() + static_cast<long>(start),
                  decoded.begin() + static_cast<long>(end));
  }
  ASSERT_EQ(wav->samples.size(), want.size());
  // Compared as one bool, so a mismatch does not print the samples; the sizes were already
  // compared above, with their numbers.
  EXPECT_TRUE(wav->samples == want);
}

// Fields are name, game, request, row title and folder. The last argument names each test after
// its case instead of its index.
INSTANTIATE_TEST_SUITE_P(
    DemoLibrary, GameRender,
    ::testing::Values(
        GameCase{"ogg_tags", 2, u"ED6001.ogg", u"", u""},
        GameCase{"dec_catalog_loop", 10, u"XANA003.dec", u"", u""},
        GameCase{"dec_no_loop", 10, u"XANA000.dec", u"", u""},
        GameCase{"pos_file_44", 11, u"ys100_44.wav", u"", u""}, GameCase{"loop_list", 13, u"SSO001.wav", u"", u""},
        GameCase{"wav_dat", 14, u"bgm44(wav.dat)", u"", u""},
        GameCase{"wav_dat_data_dat", 14, u"bgm75(wav.dat)", u"", u""},
        GameCase{"wav_dat_adpcm", 14, u"bgm35(wav.dat)", u"", u"C:\\FALCOM\\ZWEI_ADPCM"},
        GameCase{"de2_catalog_loop", 15, u"bgm03.de2", u"", u""},
        GameCase{"bgm_arc_v2", 16, u"dinow_02(bgm.arc)", u"", u""},
        GameCase{"bgm_arc_v1", 16, u"dinow_29(bgm.arc)", u"", u"C:\\FALCOM\\DIN_v1"},
        GameCase{"whole_wav_loop", 17, u"VT03DA.wav", u"", u""}, GameCase{"wav_once", 17, u"VT01DA.wav", u"", u""},
        GameCase{"trailer", 18, u"ED3200DA.wav", u"", u""},
        GameCase{"trailer_from_dat", 18, u"ED3119DA.wav", u"", u""},
        GameCase{"two_rows_second", 18, u"ED3940DA.wav", u"もうひとつの英雄たちの物語", u""},
        GameCase{"pos_beside_wavedv", 19, u"E4S00", u"", u""},
        GameCase{"trailer_whole", 20, u"ED5WV001.wav", u"", u""},
        GameCase{"mp3_whole", -11, u"Mc000.mp3", u"", u""},
        GameCase{"music_pak", -13, u"02.adp(music.pak)", u"", u""},
        GameCase{"cmusic", -14, u"49music.wav", u"", u""}, GameCase{"mp3_only", -14, u"01music.mp3", u"", u""}),
    [](const ::testing::TestParamInfo<GameCase>& info) { return std::string(info.param.name); });

TEST(GameRenderFailures, MissingEntryFileAndFolderEachSayWhereTheyLooked) {
  // Only the game number and the empty folder matter to Prepare here; the other fields are unused.
  const auto& prefix = Prefix().Prepare(GameCase{"", -13, u"", u"", u""});
  Prefix().Prepare(GameCase{"", 19, u"", u"", u""});
  test::TempDir out;
  struct Case {
    std::vector<std::string> args;
    std::string where;
  };
  const std::string pak = (demo::FolderInPrefix(prefix, u"C:\\FALCOM\\Arcturus") / "music.pak").string();
  // In turn: an entry missing from an archive that exists, a file missing from an installed game,
  // and a game whose folder is missing. The last relies on nothing in this file preparing game 12,
  // since the prefix is shared.
  const std::vector<Case> cases = {
      {{"--game", "-13", "99.adp(music.pak)"}, pak + " (99.adp(music.pak))"},
      {{"--game", "19", "E4Z99"}, "WAVEDV"},
      {{"--game", "12", "01ys248.wav"}, "C:\\FALCOM\\YS12_CMP\\ys2_win (wave\\wave_44) (wave\\wave_22)"},
  };
  for (const Case& c : cases) {
    auto args = c.args;
    // Inserts before the last argument, so the request stays at the end: --game 19 -o x.wav E4Z99.
    args.insert(args.end() - 1, {"-o", out.File("x.wav")});
    const test::JobRun run = test::RunRenderJobWith(args, prefix);
    EXPECT_EQ(run.status, 1) << c.args.back();
    EXPECT_NE(run.err.find("ファイル又はフォルダがありません: "), std::string::npos) << run.err;
    // The message must also name the place searched, not just say that something is missing.
    EXPECT_NE(run.err.find(c.where), std::string::npos) << run.err;
  }
  // Checked after all three runs: a failed job must leave no output file behind, not even an empty
  // one.
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
}  // namespace miravo
