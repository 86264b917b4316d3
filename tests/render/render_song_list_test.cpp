// miravo-render's song lists: --list prints every row with the request the
// game button builds, where its loop comes from and the title the player
// shows (a title file's, else the catalog's); --json prints the same as
// strict JSON; --row N renders exactly what the request row N resolves to
// renders, and a row that plays no audio ends with the player's message.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "games/catalog.h"
#include "platform/utf.h"
#include "tests/render/job_runner.h"
#include "tests/render/json_reading.h"
#include "tests/render/wav_reading.h"
#include "tests/support/temp_dir.h"
#include "tools/demo/demo_library.h"
#include "tools/testdata/game_archive_writer.h"

namespace miravo {
namespace {

namespace fs = std::filesystem;
using platform::Utf16ToUtf8;

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A program folder whose titles/<code>.txt holds `lines`.
void WriteTitles(const fs::path& programFolder, const std::string& code, const std::string& lines) {
  WriteFile(programFolder / "titles" / (code + ".txt"), lines);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SongList, TextShowsEveryRowWithItsRequestLoopSourceAndTitle) {
  const fs::path& prefix = test::DemoGamePrefix(10);
  test::TempDir program;
  WriteTitles(program.path(), "XA", "000\tA title of my own\n");

  const test::JobRun run = test::RunRenderJobWith({"--game", "10", "--list"}, prefix, program.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), games::CatalogTexts(10).size());
  EXPECT_EQ(lines[0], "0\t003\tXANA003.dec\tcatalog\tTwo love");
  EXPECT_EQ(lines[1], "1\t000\tXANA000.dec\tnone\tA title of my own");  // no loop in the table; the file's title
  // A movie row before the rows numbered by their index reads the number 0.
  EXPECT_EQ(lines[24], "24\t-\tXANA000.dec\tmovie\tファルコムロゴ");
}

// Game −14 finds its WAV, else its MP3, on disk when the list is printed;
// a key with neither has no request. Nothing is written to the game.
TEST(SongList, San1RequestsFollowTheFilesThere) {
  test::TempDir prefix;
  fs::create_directories(prefix.path() / "dosdevices");
  fs::create_directory_symlink("../drive_c", prefix.path() / "dosdevices" / "c:");
  const fs::path music = prefix.path() / "drive_c" / "FALCOM" / "FS" / "music";
  WriteFile(music / "42music.wav", "x");
  WriteFile(music / "01music.mp3", "x");
  WriteFile(prefix.path() / "drive_c" / "FALCOM" / "FS" / "Image" / "Stage.BKS",
            std::string(100, 'x'));  // the list never extracts a movie

  const test::JobRun run = test::RunRenderJobWith({"--game", "-14", "--list"}, prefix.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), games::CatalogTexts(-14).size());
  EXPECT_TRUE(lines[0].starts_with("0\t42\t42music.wav\tonce\t")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("1\t01\t01music.mp3\twhole file\t")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("2\t27\t-\tnone\t")) << lines[2];
  EXPECT_EQ(lines[43], "43\t★\t★\tmovie\t盡頭");
  EXPECT_EQ(std::distance(fs::directory_iterator(music.parent_path() / "Image"), fs::directory_iterator()), 1);
}

TEST(SongList, JsonIsStrictAndCarriesTheRowsOfTheText) {
  const fs::path& prefix = test::DemoGamePrefix(20);
  test::TempDir program;
  // Quotes and a backslash in a title of the user's; the catalog's first
  // title has quotes of its own.
  WriteTitles(program.path(), "ED5", "ED5WV065\tSay \"hi\" \\ back\n");

  const test::JobRun text = test::RunRenderJobWith({"--game", "20", "--list"}, prefix, program.path());
  const test::JobRun json = test::RunRenderJobWith({"--game", "20", "--list", "--json"}, prefix, program.path());
  ASSERT_EQ(json.status, 0) << json.err;
  std::string error;
  const auto parsed = test::ParseJson(json.out, &error);
  ASSERT_TRUE(parsed) << error << "\n" << json.out;
  const test::JsonArray* rows = parsed->Array();
  ASSERT_NE(rows, nullptr);
  const auto lines = Lines(text.out);
  ASSERT_EQ(rows->size(), lines.size());
  ASSERT_EQ(rows->size(), games::CatalogTexts(20).size());

  const std::vector<std::string> keys = {"index", "key",       "request",    "title",
                                         "loop",  "loopStart", "loopLength", "movie"};
  for (size_t i = 0; i < rows->size(); ++i) {
    const test::JsonValue& row = (*rows)[i];
    ASSERT_NE(row.Object(), nullptr) << i;
    std::vector<std::string> names;
    for (const auto& member : *row.Object()) names.push_back(member.first);
    EXPECT_EQ(names, keys) << i;
    ASSERT_TRUE(row.Member("index")->Number() && row.Member("loopStart")->Number() &&
                row.Member("loopLength")->Number() && row.Member("movie")->Bool());
    // The text line, rebuilt from the object.
    const std::string key = *row.Member("key")->String();
    const std::string request = *row.Member("request")->String();
    const std::string rebuilt = std::to_string(static_cast<int>(*row.Member("index")->Number())) + "\t" +
                                (key.empty() ? "-" : key) + "\t" + (request.empty() ? "-" : request) + "\t" +
                                *row.Member("loop")->String() + "\t" + *row.Member("title")->String();
    EXPECT_EQ(rebuilt, lines[i]);
  }
  EXPECT_EQ(*(*rows)[0].Member("title")->String(), "Leone Fredrik Richter \"海の檻歌\"");
  EXPECT_EQ(*(*rows)[1].Member("title")->String(), "Say \"hi\" \\ back");
}

// What --row N renders, for rows of several storage forms, equals what
// --game renders for the request the row resolves to (the folder's suffix,
// the replacement track, the catalog loop, the row title that picks a part).
TEST(RenderRow, RendersWhatItsResolvedRequestRenders) {
  struct Case {
    games::GameId game;
    int row;
    std::string request;
    std::string rowTitle;
  };
  const Case cases[] = {
      {10, 0, "XANA003.dec", ""},                             // catalog loop
      {11, 1, "ys100_44.wav", ""},                            // the 44 folder's suffix and ".pos"
      {19, 0, "E4S00DV.wav", ""},                             // the WAVEDV suffix
      {18, 1, "ED3940DA.wav", "もうひとつの英雄たちの物語"},  // the second part of a shared file
      {1, 99, "ED6011.ogg", ""},                              // a movie row that plays another track
      {16, 0, "dinow_01(bgm.arc)", ""},
      {-14, 1, "01music.mp3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const fs::path& prefix = test::DemoGamePrefix(c.game);
    test::TempDir out;
    const std::string game = std::to_string(c.game);
    const test::JobRun byRow = test::RunRenderJobWith({"--game", game, "--row", std::to_string(c.row), "--no-fade",
                                                       "-l", "3", "--quiet", "-o", out.File("row.wav")},
                                                      prefix);
    ASSERT_EQ(byRow.status, 0) << byRow.err;
    std::vector<std::string> args = {"--game", game,      "--no-fade", "-l",
                                     "3",      "--quiet", "-o",        out.File("request.wav")};
    if (!c.rowTitle.empty()) args.insert(args.end(), {"--row-title", c.rowTitle});
    args.push_back(c.request);
    const test::JobRun byRequest = test::RunRenderJobWith(args, prefix);
    ASSERT_EQ(byRequest.status, 0) << byRequest.err;

    const auto rowWav = test::ReadWavFile(out.File("row.wav"));
    const auto requestWav = test::ReadWavFile(out.File("request.wav"));
    ASSERT_TRUE(rowWav && requestWav);
    EXPECT_EQ(rowWav->rate, requestWav->rate);
    EXPECT_FALSE(rowWav->samples.empty());
    EXPECT_TRUE(rowWav->samples == requestWav->samples);
  }

  // Game −15's two rows of one file: each row's title picks its version.
  const fs::path& prefix = test::DemoGamePrefix(-15);
  for (const auto& [row, title] :
       {std::pair{"0", "主題曲：界線(日本語Ver)"}, std::pair{"1", "主題曲：界線(中国Ver)"}}) {
    const test::JobRun byRow = test::RunRenderJobWith({"--game", "-15", "--row", row, "--info"}, prefix);
    const test::JobRun byRequest =
        test::RunRenderJobWith({"--game", "-15", "--row-title", title, "--info", "041music.mp3"}, prefix);
    ASSERT_EQ(byRow.status, 0) << byRow.err;
    EXPECT_EQ(byRow.out, byRequest.out);  // the same facts, and the row's title as the title
  }
}

TEST(RenderRow, RowsWithoutAudioEndWithThePlayersMessage) {
  const fs::path& prefix = test::DemoGamePrefix(1);
  test::TempDir out;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      // A movie row whose request names no track: the missing-track message.
      {{"--game", "1", "--row", "101"}, 1, "ファイル又はフォルダがありません: "},
      // Game −14's movie rows play no audio at all.
      {{"--game", "-14", "--row", "45"}, 1, "row 45 is a movie without audio"},
      // A key with neither its WAV nor its MP3.
      {{"--game", "-14", "--row", "2"}, 1, "ファイル又はフォルダがありません: row 2"},
      // Past the end of the list.
      {{"--game", "1", "--row", "108"}, 2, "game 1 has no row 108 (rows 0 ... 107)"},
  };
  test::TempDir san1;
  fs::create_directories(san1.path() / "dosdevices");
  fs::create_directory_symlink("../drive_c", san1.path() / "dosdevices" / "c:");
  fs::create_directories(san1.path() / "drive_c" / "FALCOM" / "FS" / "music");
  for (const Case& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"-o", out.File("x.wav")});
    const test::JobRun run = test::RunRenderJobWith(args, c.args[1] == "-14" ? san1.path() : prefix);
    EXPECT_EQ(run.status, c.status) << c.args[3];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_TRUE(fs::is_empty(out.path()));
}

// As the game button does, a movie row of game −14 copies its movie out of
// the stage archive, into the game's "Image" folder, even with nothing shown.
TEST(RenderRow, San1MovieRowExtractsItsMovieAsTheButtonDoes) {
  test::TempDir prefix;
  fs::create_directories(prefix.path() / "dosdevices");
  fs::create_directory_symlink("../drive_c", prefix.path() / "dosdevices" / "c:");
  const fs::path fs1 = prefix.path() / "drive_c" / "FALCOM" / "FS";
  fs::create_directories(fs1 / "music");
  std::vector<std::vector<uint8_t>> movies(121, std::vector<uint8_t>{'m'});
  movies[120] = {'B', 'I', 'K', 'i'};
  const auto stage = testdata::StageArchive(movies);
  WriteFile(fs1 / "Image" / "Stage.BKS", std::string(stage.begin(), stage.end()));

  const test::JobRun run = test::RunRenderJobWith({"--game", "-14", "--row", "45", "--info"}, prefix.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(
      run.err.find("row 45 is a movie without audio: " + (fs::canonical(fs1) / "Image" / "FS45.bik").string()),
      std::string::npos)
      << run.err;
  std::ifstream in(fs1 / "Image" / "FS45.bik", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "BIKi");
}

// The JSON reader refuses what is not JSON, so the checks above can fail.
TEST(JsonReading, RefusesWhatIsNotJson) {
  const std::string bad[] = {
      "[1,]", "{\"a\":1,}",        "[\"a\tb\"]", "[\"\\x\"]",         "[\"\xFF\"]", "[\"\\ud800\"]",
      "[01]", "{\"a\":1 \"b\":2}", "[1] [2]",    "{\"a\":1,\"a\":2}", "[\"abc",     "",
  };
  for (const std::string& text : bad) EXPECT_FALSE(test::ParseJson(text)) << text;
  const auto good =
      test::ParseJson(" [ {\"k\": \"\\\"\\\\\\u00e9\\ud83c\\udfb5\", \"n\": -1.5e2, \"b\": false} ] ");
  ASSERT_TRUE(good);
  const test::JsonValue& object = (*good->Array())[0];
  EXPECT_EQ(*object.Member("k")->String(), "\"\\\xC3\xA9\xF0\x9F\x8E\xB5");
  EXPECT_EQ(*object.Member("n")->Number(), -150.0);
  EXPECT_EQ(*object.Member("b")->Bool(), false);
}

}  // namespace
}  // namespace miravo
