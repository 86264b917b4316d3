// Track resolution over generated game folders in a Wine prefix: a chosen
// row becomes a request, a kind and a loop; a start of it finds what plays
// (or that a movie plays instead, or that nothing can), and a replay finds
// the same again.
#include "games/track_resolution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/testdata/game_archive_writer.h"
#include "tools/testdata/game_wav_writer.h"

// The cases name only the fields that matter to them; GCC 12 would warn
// about every field a designated initializer leaves at its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace miravo::games {

// Lets gtest print an outcome by name when a check fails. gtest finds it through the namespace of
// the enum, so it must stand outside the unnamed namespace below.
void PrintTo(GameTrackOutcome outcome, std::ostream* out) {
  // Indexed by the enum's value: the names must follow the order of the enumerators, and a new
  // enumerator needs a name here or the lookup runs past the array.
  constexpr const char* kNames[] = {"kPlayAudio", "kMovieOnly", "kMissing"};
  *out << kNames[static_cast<int>(outcome)];
}

namespace {

namespace fs = std::filesystem;
using Outcome = GameTrackOutcome;

// One entry below drive C:'s FALCOM folder (spelled "Falcom" on disk): a
// name ending in "/" is a folder, any other a file with `bytes`.
struct Entry {
  // Relative to the FALCOM folder, with forward slashes and in the spelling wanted on disk.
  std::string path;
  // Enough for files that only have to exist; archives and loop files bring real bytes.
  std::vector<uint8_t> bytes = {'d', 'a', 't', 'a'};
};

// A Wine prefix in `root` whose settings are the defaults ("C:\FALCOM\...").
class Prefix {
 public:
  // Makes the FALCOM folder at once, so that Falcom() exists even for a prefix in which no game is
  // installed.
  explicit Prefix(const fs::path& root) : prefix_(root / "prefix") {
    fs::create_directories(prefix_ / "dosdevices");
    fs::create_directories(prefix_ / "drive_c" / "Falcom");
    // Relative to dosdevices, so it leads to drive_c in this prefix and not in that of another
    // case.
    fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
    // Captures a copy of the path instead of this, so the lookup stays valid on its own. Names
    // other than WINEPREFIX count as unset, which keeps the real environment out.
    env = [prefix = prefix_](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "WINEPREFIX") return prefix.string();
      return std::nullopt;
    };
  }

  // Adds to what is already on disk and overwrites a file of the same name. A test can therefore
  // call it between two starts to change what the second one finds.
  void Make(const std::vector<Entry>& entries) const {
    for (const Entry& entry : entries) {
      const fs::path path = Falcom() / entry.path;
      if (entry.path.ends_with('/')) {
        fs::create_directories(path);
        continue;
      }
      fs::create_directories(path.parent_path());
      // Binary mode and an explicit length write the bytes unchanged, zeros included. The stream
      // closes at the end of the statement, so a start that follows reads a complete file.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(entry.bytes.data()),
                 static_cast<std::streamsize>(entry.bytes.size()));
    }
  }

  fs::path Falcom() const { return prefix_ / "drive_c" / "Falcom"; }
  // A path below the FALCOM folder as the resolver gives it: the existing
  // part canonical, the rest as written.
  fs::path Below(const std::string& relative) const { return fs::weakly_canonical(Falcom() / relative); }

  platform::EnvironmentLookup env;
  settings::SettingsRecord record = settings::DefaultSettings();

 private:
  fs::path prefix_;
};

// Builds a row of a game whose files are named by number. Row and number are separate because they
// can differ: row 3 of game 2 has number 102. The key is the same number in decimal without
// leading zeros, so 1 gives "1".
CatalogRow Numbered(GameId game, int32_t row, int32_t number, bool movie = false) {
  std::u16string digits;
  for (const char c : std::to_string(number)) digits += static_cast<char16_t>(c);
  return CatalogRow{.game = game, .row = row, .movie = movie, .number = number, .key = digits};
}

// Builds a row of a game whose files are named by key; a key that starts with the star makes it a
// movie row. A catalogLoop left out means the row has none, which differs from LoopPoints{}, a
// loop that is present but empty.
CatalogRow Keyed(GameId game, int32_t row, std::u16string key, std::optional<LoopPoints> catalogLoop = {}) {
  // Read before key is moved into the row; afterwards its content could no longer be relied on.
  const bool movie = key.starts_with(u"★");
  return CatalogRow{.game = game, .row = row, .movie = movie, .key = std::move(key), .catalogLoop = catalogLoop};
}

// Movies 1 … n of a stage archive, each a few bytes that tell it apart.
std::vector<std::vector<uint8_t>> StageMovies(int n) {
  std::vector<std::vector<uint8_t>> movies;
  // The last byte is the movie's number counted from 1, so a byte of 121 in an extracted file
  // proves that the 121st movie was taken. The number has to stay below 256 to remain distinct.
  for (int i = 1; i <= n; ++i) movies.push_back({'B', 'I', 'K', static_cast<uint8_t>(i)});
  return movies;
}

// A file that cannot be opened reads as empty, so a movie that was not written shows up as a
// failed comparison.
std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One row taken through both steps: what BuildRequest makes of it, then what PrepareGameTrack
// finds for that request. Fields left out keep their defaults, so a plain audio row states only
// its request, target and music folder.
struct Case {
  std::string what;
  CatalogRow row;
  // Some layouts hold a second file with other values that must not be used, such as ys100.pos
  // beside ys100_22.pos, or WAVE_DVD.DAT beside WAVE_CD.DAT for the WAVE22 folder.
  std::vector<Entry> layout;
  bool showVideo = false;
  // BuildRequest
  std::u16string request;
  // The start and the length, not the end: a .pos file with 1000 and 5000 gives {1000, 4000}. The
  // default is no loop.
  LoopPoints loop;
  // PrepareGameTrack
  Outcome outcome = Outcome::kPlayAudio;
  std::u16string target;  // empty when the outcome is kMissing
  // Empty in the rows whose start reports no loop of its own, even where the request carries one.
  // It is set for the movie rows of games 15 and 16, which play the first track and must not take
  // over a loop: there it holds an empty LoopPoints.
  std::optional<LoopPoints> preparedLoop;
  std::string musicFolder;            // below FALCOM; empty when missing
  // The path expected in the answer; the file itself need not exist. Movie rows with the video off
  // can name one too.
  std::string movie;                  // below FALCOM; empty: no movie
  // Set for movies that the start takes out of a stage archive and leaves as a file in the game's
  // Image folder.
  std::string written;                // a file the start leaves, below FALCOM
  std::vector<uint8_t> writtenBytes;  // and what it holds
};

// Holds 122 movies, so that the 121st, which row 45 of game -14 needs, is not the last. It must be
// defined before kCases, which copies it while being initialized in file order.
const std::vector<uint8_t> kStage = testdata::StageArchive(StageMovies(122));

// A name in a request may differ from the target: row 99 of game 1 asks for ED6099.ogg and plays
// ED6011.ogg, and game 19 gets its suffix only at the start. In the loop list case the times are
// 200 and 1200 ms at 22.05 samples per ms: the start is 200 × 22.05 = 4410 and the length 1000 ×
// 22.05 = 22050.
const Case kCases[] = {
    // The request names of every game, each in its music folder.
    {.what = "1: the number, three digits",
     .row = Numbered(1, 0, 1),
     .layout = {{"ED_SORA2/bgm/"}},
     .request = u"ED6001.ogg",
     .target = u"ED6001.ogg",
     .musicFolder = "ED_SORA2/bgm"},
    {.what = "2: the same form in its own folder",
     .row = Numbered(2, 3, 102),
     .layout = {{"ED6_WIN/BGM/"}},
     .request = u"ED6102.ogg",
     .target = u"ED6102.ogg",
     .musicFolder = "ED6_WIN/BGM"},
    {.what = "3, row 21: the file with its own name",
     .row = Numbered(3, 21, 21),
     .layout = {{"YSF_WIN/RELEASE/MUSIC/"}},
     .request = u"y3bg22a.ogg",
     .target = u"y3bg22a.ogg",
     .musicFolder = "YSF_WIN/RELEASE/MUSIC"},
    {.what = "3, row 22: row + 1 again",
     .row = Numbered(3, 22, 22),
     .layout = {{"YSF_WIN/RELEASE/MUSIC/"}},
     .request = u"y3bg23.ogg",
     .target = u"y3bg23.ogg",
     .musicFolder = "YSF_WIN/RELEASE/MUSIC"},
    {.what = "4, row 1: music with a movie beside it",
     .row = Numbered(4, 1, 1),
     .layout = {{"YS6_WIN/RELEASE/MUSIC/"}},
     .showVideo = true,
     .request = u"Ys6_02.ogg",
     .target = u"Ys6_02.ogg",
     .musicFolder = "YS6_WIN/RELEASE/MUSIC",
     .movie = "YS6_WIN/RELEASE/opening.avi"},
    {.what = "5",
     .row = Numbered(5, 0, 1),
     .layout = {{"YSO_WIN/RELEASE/MUSIC/"}},
     .request = u"YSO_001.ogg",
     .target = u"YSO_001.ogg",
     .musicFolder = "YSO_WIN/RELEASE/MUSIC"},
    {.what = "7",
     .row = Numbered(7, 0, 0),
     .layout = {{"ZWEI2/bgm/"}},
     .request = u"ZW2_000.ogg",
     .target = u"ZW2_000.ogg",
     .musicFolder = "ZWEI2/bgm"},
    {.what = "8: the key",
     .row = Keyed(8, 0, u"p_00ys1"),
     .layout = {{"YSC/bgm/ys1/"}},
     .request = u"p_00ys1.ogg",
     .target = u"p_00ys1.ogg",
     .musicFolder = "YSC/bgm/ys1"},
    {.what = "10: the row's catalog loop",
     .row = {.game = 10, .row = 0, .number = 3, .key = u"003", .catalogLoop = LoopPoints{22016, 5299712}},
     .layout = {{"X_NEXT/data/bgm/"}},
     .request = u"XANA003.dec",
     .loop = {22016, 5299712},
     .target = u"XANA003.dec",
     .musicFolder = "X_NEXT/data/bgm"},
    {.what = "14: an entry of wav.dat",
     .row = Keyed(14, 0, u"bgm44"),
     .layout = {{"ZWEI/wav.dat"}},
     .request = u"bgm44(wav.dat)",
     .target = u"bgm44(wav.dat)",
     .musicFolder = "ZWEI"},
    {.what = "15: the row's catalog loop",
     .row = Keyed(15, 2, u"bgm03", LoopPoints{211049, 2268084}),
     .layout = {{"GURUMIN/bgm/"}},
     .request = u"bgm03.de2",
     .loop = {211049, 2268084},
     .target = u"bgm03.de2",
     .musicFolder = "GURUMIN/bgm"},
    {.what = "16: an entry of bgm.arc",
     .row = Keyed(16, 0, u"dinow_01", LoopPoints{970809, 7045000}),
     .layout = {{"DIN/bgm.arc"}},
     .request = u"dinow_01(bgm.arc)",
     .loop = {970809, 7045000},
     .target = u"dinow_01(bgm.arc)",
     .musicFolder = "DIN"},
    {.what = "17",
     .row = Keyed(17, 0, u"VT01DA"),
     .layout = {{"BR4_WIN/wave/"}},
     .request = u"VT01DA.wav",
     .target = u"VT01DA.wav",
     .musicFolder = "BR4_WIN/wave"},
    {.what = "18: both rows of one file keep the key",
     .row = Keyed(18, 1, u"ED3940DA"),
     .layout = {{"ED3_XP/wave/"}},
     .request = u"ED3940DA.wav",
     .target = u"ED3940DA.wav",
     .musicFolder = "ED3_XP/wave"},
    {.what = "20: WAVEDVD before WAVE",
     .row = Keyed(20, 0, u"ED5WV002"),
     .layout = {{"ED5_XP/WAVE/"}, {"ED5_XP/WAVEDVD/"}},
     .request = u"ED5WV002.wav",
     .target = u"ED5WV002.wav",
     .musicFolder = "ED5_XP/WAVEDVD"},
    {.what = "-11",
     .row = Keyed(-11, 0, u"Mc000"),
     .layout = {{"SWORDA/MUSIC/"}},
     .request = u"Mc000.mp3",
     .target = u"Mc000.mp3",
     .musicFolder = "SWORDA/MUSIC"},
    {.what = "-12",
     .row = Keyed(-12, 0, u"z001"),
     .layout = {{"ZEP_WIN/bgm/"}},
     .request = u"z001.wav",
     .target = u"z001.wav",
     .musicFolder = "ZEP_WIN/bgm"},
    {.what = "-13: an entry of music.pak",
     .row = Keyed(-13, 1, u"02"),
     .layout = {{"Arcturus/music.pak"}},
     .request = u"02.adp(music.pak)",
     .target = u"02.adp(music.pak)",
     .musicFolder = "Arcturus"},
    {.what = "-15: a zero before the key",
     .row = Keyed(-15, 1, u"41"),
     .layout = {{"FS2/music/"}},
     .request = u"041music.mp3",
     .target = u"041music.mp3",
     .musicFolder = "FS2/music"},

    // Games 11 … 13: the folder decides the rate, the suffix and the loop.
    {.what = "11 in wave_22: the suffix and the .pos of the same name",
     .row = Keyed(11, 1, u"ys100"),
     .layout = {{"YS12_CMP/ys1_win/wave/wave_22/ys100_22.wav"},
                {"YS12_CMP/ys1_win/wave/wave_22/ys100_22.pos", testdata::PosFile(1000, 5000)},
                {"YS12_CMP/ys1_win/wave/wave_22/ys100.pos", testdata::PosFile(7, 9)}},
     .request = u"ys100_22.wav",
     .loop = {1000, 4000},
     .target = u"ys100_22.wav",
     .musicFolder = "YS12_CMP/ys1_win/wave/wave_22"},
    {.what = "11 with both folders: wave_44",
     .row = Keyed(11, 1, u"ys100"),
     .layout = {{"YS12_CMP/ys1_win/wave/wave_22/ys100_22.wav"},
                {"YS12_CMP/ys1_win/wave/wave_44/ys100_44.wav"},
                {"YS12_CMP/ys1_win/wave/wave_44/ys100_44.pos", testdata::PosFile(44, 88)}},
     .request = u"ys100_44.wav",
     .loop = {44, 44},
     .target = u"ys100_44.wav",
     .musicFolder = "YS12_CMP/ys1_win/wave/wave_44"},
    {.what = "11: a .pos whose start is 0 is no loop",
     .row = Keyed(11, 2, u"ys101"),
     .layout = {{"YS12_CMP/ys1_win/wave/wave_44/ys101_44.wav"},
                {"YS12_CMP/ys1_win/wave/wave_44/ys101_44.pos", testdata::PosFile(0, 5000)}},
     .request = u"ys101_44.wav",
     .target = u"ys101_44.wav",
     .musicFolder = "YS12_CMP/ys1_win/wave/wave_44"},
    {.what = "11: the WAV is missing",
     .row = Keyed(11, 1, u"ys100"),
     .layout = {{"YS12_CMP/ys1_win/wave/wave_44/ys100_22.wav"}},
     .request = u"ys100_44.wav",
     .outcome = Outcome::kMissing},
    {.what = "12 in wave_22: no suffix",
     .row = Keyed(12, 0, u"01ys248"),
     .layout = {{"YS12_CMP/ys2_win/wave/wave_22/01ys248.wav"},
                {"YS12_CMP/ys2_win/wave/wave_22/01ys248.pos", testdata::PosFile(300, 900)}},
     .request = u"01ys248.wav",
     .loop = {300, 600},
     .target = u"01ys248.wav",
     .musicFolder = "YS12_CMP/ys2_win/wave/wave_22"},
    {.what = "13 in WAVE22: the CD loop list, milliseconds × 22.05",
     .row = Keyed(13, 0, u"SSO001"),
     .layout = {{"SORO_WIN/WAVE/WAVE22/SSO001.wav"},
                {"SORO_WIN/WAVE_CD.DAT", testdata::LoopListFile({testdata::LoopListLine("SSO001", 200, 1200)})},
                {"SORO_WIN/WAVE_DVD.DAT", testdata::LoopListFile({testdata::LoopListLine("SSO001", 1, 2)})}},
     .request = u"SSO001.wav",
     .loop = {4410, 22050},
     .target = u"SSO001.wav",
     .musicFolder = "SORO_WIN/WAVE/WAVE22"},

    // Game 19: the key alone; the folder found at the start adds its suffix.
    {.what = "19 from WAVE",
     .row = Keyed(19, 0, u"E4S00"),
     .layout = {{"ED4_XP/WAVE/"}},
     .request = u"E4S00",
     .target = u"E4S00.wav",
     .musicFolder = "ED4_XP/WAVE"},
    {.what = "19 from WAVEDV",
     .row = Keyed(19, 0, u"E4S00"),
     .layout = {{"ED4_XP/WAVE/"}, {"ED4_XP/WAVEDV/"}},
     .request = u"E4S00",
     .target = u"E4S00DV.wav",
     .musicFolder = "ED4_XP/WAVEDV"},
    {.what = "19 without either folder",
     .row = Keyed(19, 0, u"E4S00"),
     .layout = {{"ED4_XP/"}},
     .request = u"E4S00",
     .outcome = Outcome::kMissing},

    // Rows that play other audio, and movie rows.
    {.what = "1, row 99, video on: another track, the movie beside it",
     .row = Numbered(1, 99, 99, true),
     .layout = {{"ED_SORA2/bgm/"}},
     .showVideo = true,
     .request = u"ED6099.ogg",
     .target = u"ED6011.ogg",
     .musicFolder = "ED_SORA2/bgm",
     .movie = "ED_SORA2/ED6_2_OP.avi"},
    {.what = "1, row 99, video off: the same track (the caller shows no movie)",
     .row = Numbered(1, 99, 99, true),
     .layout = {{"ED_SORA2/bgm/"}},
     .request = u"ED6099.ogg",
     .target = u"ED6011.ogg",
     .musicFolder = "ED_SORA2/bgm",
     .movie = "ED_SORA2/ED6_2_OP.avi"},
    {.what = "1, row 101, video off: the request goes on and names no track",
     .row = Numbered(1, 101, 101, true),
     .layout = {{"ED_SORA2/bgm/"}},
     .request = u"ED6101.ogg",
     .target = u"ED6101.ogg",
     .musicFolder = "ED_SORA2/bgm",
     .movie = "ED_SORA2/ED6_DT40.dat"},
    {.what = "1, row 101, video on: the movie alone",
     .row = Numbered(1, 101, 101, true),
     .layout = {{"ED_SORA2/bgm/"}, {"ED_SORA2/ED6_DT40.dat"}},
     .showVideo = true,
     .request = u"ED6101.ogg",
     .outcome = Outcome::kMovieOnly,
     .target = u"ED6101.ogg",
     .musicFolder = "ED_SORA2/bgm",
     .movie = "ED_SORA2/ED6_DT40.dat"},
    {.what = "6, row 141, video on: the first of its movie rows",
     .row = Numbered(6, 141, 0, true),
     .layout = {{"ED_SORA3/bgm/"}},
     .showVideo = true,
     .request = u"ED6000.ogg",
     .outcome = Outcome::kMovieOnly,
     .target = u"ED6000.ogg",
     .musicFolder = "ED_SORA3/bgm",
     .movie = "ED_SORA3/ED6_3_LOGO.avi"},
    {.what = "10, row 24: another track, the row's (empty) catalog loop",
     .row = {.game = 10, .row = 24, .movie = true, .number = 0, .key = u"", .catalogLoop = LoopPoints{}},
     .layout = {{"X_NEXT/data/bgm/"}, {"X_NEXT/data/MOVIE/"}},
     .request = u"XANA000.dec",
     .target = u"XANA300.dec",
     .musicFolder = "X_NEXT/data/bgm",
     .movie = "X_NEXT/data/MOVIE/logo.avi"},
    {.what = "15, row 40: the first track without a loop",
     .row = Keyed(15, 40, u"★オープニ", LoopPoints{}),
     .layout = {{"GURUMIN/bgm/"}, {"GURUMIN/3ddata/"}},
     .request = u"★オープニ.de2",
     .target = u"bgm01.de2",
     .preparedLoop = LoopPoints{},
     .musicFolder = "GURUMIN/bgm",
     .movie = "GURUMIN/3ddata/op.avi"},
    {.what = "16, row 33: the first track without a loop, the movie beside the archive",
     .row = Keyed(16, 33, u"★オープニング", LoopPoints{}),
     .layout = {{"DIN/bgm.arc"}},
     .request = u"★オープニング(bgm.arc)",
     .target = u"dinow_01(bgm.arc)",
     .preparedLoop = LoopPoints{},
     .musicFolder = "DIN",
     .movie = "DIN/op_din.avi"},
    {.what = "11, row 25, video on: the movie alone, though no WAV has its name",
     .row = Keyed(11, 25, u"★オープニ"),
     .layout = {{"YS12_CMP/ys1_win/wave/wave_44/"}, {"YS12_CMP/ys1_win/data/"}},
     .showVideo = true,
     .request = u"★オープニ_44.wav",
     .outcome = Outcome::kMovieOnly,
     .target = u"★オープニ_44.wav",
     .musicFolder = "YS12_CMP/ys1_win/wave/wave_44",
     .movie = "YS12_CMP/ys1_win/data/YS12OP.avi"},
    {.what = "11, row 25, video off: a missing track",
     .row = Keyed(11, 25, u"★オープニ"),
     .layout = {{"YS12_CMP/ys1_win/wave/wave_44/"}},
     .request = u"★オープニ_44.wav",
     .outcome = Outcome::kMissing},
    {.what = "19, row 1, video on: the movie alone",
     .row = Keyed(19, 1, u"★OP1"),
     .layout = {{"ED4_XP/WAVE/"}, {"ED4_XP/lib/"}},
     .showVideo = true,
     .request = u"★OP1",
     .outcome = Outcome::kMovieOnly,
     .target = u"★OP1",
     .musicFolder = "ED4_XP/WAVE",
     .movie = "ED4_XP/lib/ED4OP1.AVI"},
    {.what = "-13, row 0, video on: the movie below the game's folder",
     .row = Keyed(-13, 0, u"★"),
     .layout = {{"Arcturus/music.pak"}, {"Arcturus/movie/"}},
     .showVideo = true,
     .request = u"★.adp(music.pak)",
     .outcome = Outcome::kMovieOnly,
     .target = u"★.adp(music.pak)",
     .musicFolder = "Arcturus",
     .movie = "Arcturus/movie/arcturus.avi"},

    // Game −14: the WAV, else the MP3, found when the row is chosen; its
    // movies come out of the stage archives whether shown or not.
    {.what = "-14: the WAV",
     .row = Keyed(-14, 0, u"42"),
     .layout = {{"FS/music/42music.wav"}, {"FS/music/42music.mp3"}},
     .request = u"42music.wav",
     .target = u"42music.wav",
     .musicFolder = "FS/music"},
    {.what = "-14: the WAV is missing, the MP3 plays",
     .row = Keyed(-14, 0, u"42"),
     .layout = {{"FS/music/42music.mp3"}},
     .request = u"42music.mp3",
     .target = u"42music.mp3",
     .musicFolder = "FS/music"},
    {.what = "-14: keys 49 … 51 live in Cmusic",
     .row = Keyed(-14, 5, u"49"),
     .layout = {{"FS/music/"}, {"FS/Cmusic/49music.wav"}, {"FS/music/49music.mp3"}},
     .request = u"49music.wav",
     .target = u"49music.wav",
     .musicFolder = "FS/music"},
    {.what = "-14: neither the WAV nor the MP3",
     .row = Keyed(-14, 0, u"42"),
     .layout = {{"FS/music/42music.ogg"}},
     .request = u"",
     .outcome = Outcome::kMissing},
    {.what = "-14, row 45, video off: the movie is extracted, nothing plays",
     .row = Keyed(-14, 45, u"★"),
     .layout = {{"FS/music/"}, {"FS/Image/Stage.BKS", kStage}},
     .request = u"★",
     .outcome = Outcome::kMovieOnly,
     .target = u"★",
     .musicFolder = "FS/music",
     .movie = "FS/Image/FS45.bik",
     .written = "FS/Image/FS45.bik",
     .writtenBytes = {'B', 'I', 'K', 121}},
    {.what = "-14, row 47: the movie of Stage.BKS4",
     .row = Keyed(-14, 47, u"★"),
     .layout = {{"FS/music/"}, {"FS/Image/Stage.BKS4", testdata::StageArchive(StageMovies(2))}},
     .showVideo = true,
     .request = u"★",
     .outcome = Outcome::kMovieOnly,
     .target = u"★",
     .musicFolder = "FS/music",
     .movie = "FS/Image/FS47.bik",
     .written = "FS/Image/FS47.bik",
     .writtenBytes = {'B', 'I', 'K', 1}},
    {.what = "-14, row 43 without its archive: silent, nothing written",
     .row = Keyed(-14, 43, u"★"),
     .layout = {{"FS/music/"}, {"FS/Image/"}},
     .request = u"★",
     .outcome = Outcome::kMovieOnly,
     .target = u"★",
     .musicFolder = "FS/music",
     .movie = "FS/Image/FS43.bik"},
    {.what = "-15, row 50: FS2_STAGE.BKS",
     .row = Keyed(-15, 50, u"★"),
     .layout = {{"FS2/music/"}, {"FS2/Image/FS2_STAGE.BKS", testdata::StageArchive(StageMovies(1))}},
     .request = u"★",
     .outcome = Outcome::kMovieOnly,
     .target = u"★",
     .musicFolder = "FS2/music",
     .movie = "FS2/Image/FS250.bik",
     .written = "FS2/Image/FS250.bik",
     .writtenBytes = {'B', 'I', 'K', 1}},
    {.what = "-15, row 49: a movie file of the game",
     .row = Keyed(-15, 49, u"★"),
     .layout = {{"FS2/music/"}, {"FS2/Image/falcom.bik"}},
     .request = u"★",
     .outcome = Outcome::kMovieOnly,
     .target = u"★",
     .musicFolder = "FS2/music",
     .movie = "FS2/Image/falcom.bik"},

    // Locations that are not there.
    {.what = "2 without its music folder",
     .row = Numbered(2, 0, 1),
     .layout = {{"ED6_WIN/"}},
     .request = u"ED6001.ogg",
     .outcome = Outcome::kMissing},
    {.what = "16 without bgm.arc",
     .row = Keyed(16, 0, u"dinow_01", LoopPoints{970809, 7045000}),
     .layout = {{"DIN/"}},
     .request = u"dinow_01(bgm.arc)",
     .loop = {970809, 7045000},
     .outcome = Outcome::kMissing},
    {.what = "14 whose wav.dat is a folder",
     .row = Keyed(14, 0, u"bgm44"),
     .layout = {{"ZWEI/wav.dat/"}},
     .request = u"bgm44(wav.dat)",
     .outcome = Outcome::kMissing},
    {.what = "-14 movie row without its music folder",
     .row = Keyed(-14, 45, u"★"),
     .layout = {{"FS/Image/Stage.BKS", kStage}},
     .request = u"★",
     .outcome = Outcome::kMissing},
};

class TrackResolution : public testing::Test {
 protected:
  // gtest builds a new fixture for each test, so no two tests share a folder.
  miravo::test::TempDir temp;
};

TEST_F(TrackResolution, RowsBecomeRequestsAndStartsFindWhatPlays) {
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case gets a numbered prefix of its own. In a shared one, a WAVEDV folder from one row
    // would change the answer for the next row that expects WAVE.
    const Prefix prefix(temp.path() / std::to_string(index++));
    prefix.Make(c.layout);

    // The layout must be on disk by now: for games 11 to 13 and -14 the request already depends on
    // which folders and files are there.
    const GameRequest request = BuildRequest(c.row, prefix.record, prefix.env);
    EXPECT_EQ(request.playTarget, c.request);
    EXPECT_EQ(request.kind, c.row.game);
    EXPECT_EQ(request.lastRow, c.row.row);
    // Compared here because the loop belongs to the request; it comes from the catalog row, a .pos
    // file or a loop list, depending on the game.
    EXPECT_EQ(request.loop, c.loop);

    // Takes the values of the request just built, not those of the table, so the two steps are
    // checked as a chain.
    const PreparedGameTrack prepared = PrepareGameTrack(request.kind, request.lastRow, request.playTarget,
                                                        c.showVideo, prefix.record, prefix.env);
    EXPECT_EQ(prepared.outcome, c.outcome);
    EXPECT_EQ(prepared.playTarget, c.target);
    // Compares the optional itself, so an answer with an empty loop and an answer without one are
    // told apart.
    EXPECT_EQ(prepared.loop, c.preparedLoop);
    // A missing track has no music folder at all, even when the game's own folder exists. For the
    // others Below gives the canonical form, which allows a plain path comparison.
    EXPECT_EQ(prepared.musicFolder, c.musicFolder.empty() ? fs::path() : prefix.Below(c.musicFolder));
    EXPECT_EQ(prepared.movie, c.movie.empty() ? std::nullopt : std::optional(prefix.Below(c.movie)));
    if (!c.written.empty()) {
      // The bytes identify the movie: row 45 of game -14 must leave the one numbered 121, and row
      // 47 the first one of its own archive.
      EXPECT_EQ(ReadAll(prefix.Falcom() / c.written), c.writtenBytes);
    }

    // A replay starts the prepared request again (game 19's cut back to its
    // key first, as the engine's replay does) and finds the same.
    if (prepared.outcome == Outcome::kMissing) continue;
    // "E4S00DV.wav" and "E4S00.wav" both cut back to "E4S00". The movie key "★OP1" has four units,
    // so substr returns it whole.
    const std::u16string again = c.row.game == 19 ? prepared.playTarget.substr(0, 5) : prepared.playTarget;
    // Passes the same row with the target already prepared. A row that plays another track must
    // accept that track's name and give it back: ED6011.ogg stays ED6011.ogg for row 99 of game 1.
    const PreparedGameTrack replay =
        PrepareGameTrack(request.kind, request.lastRow, again, c.showVideo, prefix.record, prefix.env);
    EXPECT_EQ(replay.outcome, prepared.outcome);
    // For game 19 this also shows that the suffix is added exactly once.
    EXPECT_EQ(replay.playTarget, prepared.playTarget);
    EXPECT_EQ(replay.movie, prepared.movie);
  }
}

// The song lists' own rows give the requests of their games (the table above
// builds its rows by hand).
TEST_F(TrackResolution, CatalogRowsGiveTheirGamesRequests) {
  const Prefix prefix(temp.path());
  // Only what the expected names depend on: wave_22 gives game 11 its "_22", and the lone MP3
  // makes game -14 ask for ".mp3". The other games in the table get their request names with no
  // folder of theirs present.
  prefix.Make({{"YS12_CMP/ys1_win/wave/wave_22/"}, {"FS/music/42music.mp3"}});
  // Game, row and expected target. Rows 21 and 22 of game 3 sit on both sides of its odd file
  // name, and rows 24 and 25 of game 10 show that a row's number need not follow from its index.
  const std::tuple<GameId, int32_t, std::u16string> cases[] = {
      {1, 0, u"ED6001.ogg"},    {1, 101, u"ED6101.ogg"},  {3, 21, u"y3bg22a.ogg"},   {3, 22, u"y3bg23.ogg"},
      {4, 0, u"Ys6_01.ogg"},    {10, 24, u"XANA000.dec"}, {10, 25, u"XANA025.dec"},  {11, 1, u"ys100_22.wav"},
      {12, 0, u"01ys248.wav"},  {18, 1, u"ED3940DA.wav"}, {19, 0, u"E4S00"},         {-13, 0, u"★.adp(music.pak)"},
      {-14, 0, u"42music.mp3"}, {-14, 45, u"★"},          {-15, 1, u"041music.mp3"},
  };
  for (const auto& [game, index, want] : cases) {
    const auto row = ReadRow(game, index);
    // Stops before the row is dereferenced when the catalog has no such row.
    ASSERT_TRUE(row.has_value()) << game << " row " << index;
    const GameRequest request = BuildRequest(*row, prefix.record, prefix.env);
    EXPECT_EQ(request.playTarget, want) << game << " row " << index;
    // The request keeps the index in the list, not the number in the file name, because the start
    // uses it to tell movie rows and replaced tracks apart.
    EXPECT_EQ(request.lastRow, index);
  }
}

// The start reads the folder each time: a track whose folder changed between
// two starts follows it, and a game 19 target that still carries the other
// folder's suffix gets the new one.
TEST_F(TrackResolution, AStartFollowsTheFolderFoundThen) {
  const Prefix prefix(temp.path());
  // At first WAVE is the only folder, so the plain ".wav" suffix applies.
  prefix.Make({{"ED4_XP/WAVE/"}});
  const auto first = PrepareGameTrack(19, 0, u"E4S00", false, prefix.record, prefix.env);
  EXPECT_EQ(first.playTarget, u"E4S00.wav");
  // WAVE stays in place; WAVEDV is added beside it and takes precedence from now on.
  prefix.Make({{"ED4_XP/WAVEDV/"}});
  // Hands in "E4S00.wav" from the first start. The old suffix has to be replaced and not extended,
  // so the result is "E4S00DV.wav".
  const auto second = PrepareGameTrack(19, 0, first.playTarget, false, prefix.record, prefix.env);
  EXPECT_EQ(second.playTarget, u"E4S00DV.wav");
  EXPECT_EQ(second.musicFolder, prefix.Below("ED4_XP/WAVEDV"));
}

TEST_F(TrackResolution, SongListsOpenWhereTheButtonFindsTheirFolders) {
  const Prefix prefix(temp.path());
  // Entries ending in a slash become folders; BR4_WIN has none and becomes a file. Games 6 and 16
  // get nothing, so their folders are absent altogether.
  prefix.Make({{"ED_SORA2/"},                       // 1: no "bgm"
               {"ED6_WIN/Bgm/"},                    // 2
               {"YS12_CMP/ys2_win/wave/wave_22/"},  // 12: the "22" folder only
               {"SORO_WIN/WAVE/"},                  // 13: neither WAVE44 nor WAVE22
               {"GURUMIN/"},                        // 15: no "bgm"
               {"ZWEI/"},                           // 14: checked at the start, not here
               {"ED4_XP/"},                         // 19: likewise
               {"Arcturus/"},                       // -13: likewise
               {"BR4_WIN"}});                       // 17: the folder is a file
  // For games 14, 19 and -13 the game's folder is enough here, although a start would still fail
  // without their archive or wave folder. Games 1, 13 and 15 need the music folder itself, and 0
  // is no game.
  const std::pair<GameId, bool> expected[] = {{1, false},  {2, true},   {6, false},  {12, true},
                                              {13, false}, {15, false}, {14, true},  {19, true},
                                              {-13, true}, {17, false}, {16, false}, {0, false}};
  for (const auto& [game, opens] : expected) {
    // An expectation, not an assertion, so one wrong game does not hide the others.
    EXPECT_EQ(SongListLocationExists(game, prefix.record, prefix.env), opens) << "game " << game;
  }
}

// A game folder that is a file, a stage
// folder that leads out of the game's folder, an unknown game: an outcome,
// never a crash, and nothing written outside the game.
TEST_F(TrackResolution, BadFoldersEndInAnOutcome) {
  const Prefix prefix(temp.path());
  // ED6_WIN becomes a file where game 2 expects a folder. Game -14 gets a proper music folder, so
  // its start goes as far as looking for the movie.
  prefix.Make({{"ED6_WIN"}, {"FS/music/"}});
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(outside);
  // A complete archive with the movie that row 45 asks for. If the link were followed, the
  // extraction would succeed and leave FS45.bik outside, so its absence below shows that the link
  // was refused.
  std::ofstream(outside / "Stage.BKS", std::ios::binary)
      .write(reinterpret_cast<const char*>(kStage.data()), static_cast<std::streamsize>(kStage.size()));
  // Stands in the place of the Image folder, inside the game by name but outside it on disk.
  fs::create_directory_symlink(outside, prefix.Falcom() / "FS" / "Image");

  const auto san1 = PrepareGameTrack(-14, 45, u"★", false, prefix.record, prefix.env);
  // The row is still a movie row and its music folder exists, so the outcome is not kMissing;
  // there is just no movie path to go with it.
  EXPECT_EQ(san1.outcome, Outcome::kMovieOnly);
  EXPECT_FALSE(san1.movie.has_value());
  EXPECT_FALSE(fs::exists(outside / "FS45.bik"));

  EXPECT_EQ(PrepareGameTrack(2, 0, u"ED6001.ogg", false, prefix.record, prefix.env).outcome, Outcome::kMissing);
  // An unknown game yields an empty target, and the call still returns normally.
  EXPECT_EQ(BuildRequest(Numbered(0, 0, 1), prefix.record, prefix.env).playTarget, u"");
  EXPECT_EQ(PrepareGameTrack(0, 0, u"x.ogg", false, prefix.record, prefix.env).outcome, Outcome::kMissing);
  // An empty target is what BuildRequest gives when neither the WAV nor the MP3 is found. The
  // start must report it as missing; joined to the music folder, an empty name would otherwise
  // mean the folder itself.
  EXPECT_EQ(PrepareGameTrack(-14, 0, u"", false, prefix.record, prefix.env).outcome, Outcome::kMissing);
}

TEST_F(TrackResolution, AFolderWithoutPermissionIsMissing) {
  // Permission bits do not stop root, so the check would fail there for a reason that has nothing
  // to do with the code.
  if (::geteuid() == 0) GTEST_SKIP() << "root enters every folder";
  const Prefix prefix(temp.path());
  prefix.Make({{"ED_SORA2/bgm/"}});
  // The folder still exists and its parent can be read, so only entering it fails.
  fs::permissions(prefix.Falcom() / "ED_SORA2" / "bgm", fs::perms::none);
  // Both checks are expectations, so a failure does not leave the test early and the permissions
  // below are still restored.
  EXPECT_EQ(PrepareGameTrack(1, 0, u"ED6001.ogg", false, prefix.record, prefix.env).outcome, Outcome::kMissing);
  EXPECT_FALSE(SongListLocationExists(1, prefix.record, prefix.env));
  // Gives the owner access again, so that the temporary folder can be cleared afterwards.
  fs::permissions(prefix.Falcom() / "ED_SORA2" / "bgm", fs::perms::owner_all);
}

}  // namespace
}  // namespace miravo::games
