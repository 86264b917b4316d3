// miravo-render --all: a game's whole soundtrack exported as tagged FLAC,
// Ogg Vorbis or WAV files, each file exactly what --row renders for its row
// (read back with libFLAC and libvorbisfile), rows on parallel workers, and
// what cannot be written reported without leaving anything incomplete under
// a final name.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/source_kind.h"
#include "games/catalog.h"
#include "games/game_registry.h"
#include "platform/utf.h"
#include "soundtrack/export_names.h"
#include "soundtrack/soundtrack_export.h"
#include "tests/render/job_runner.h"
#include "tests/render/json_reading.h"
#include "tests/render/wav_reading.h"
#include "tests/soundtrack/decoded_audio.h"
#include "tests/support/manual_playback.h"
#include "tests/support/temp_dir.h"
#include "tools/demo/demo_library.h"

namespace miravo {
namespace {

namespace fs = std::filesystem;
using platform::Utf16ToUtf8;

// Tests compare both the export folder's name and the ALBUM tag with this. FindGame's result is
// dereferenced at once, so `game` must be a registered id.
std::string GameFolder(games::GameId game) { return Utf16ToUtf8(games::FindGame(game)->gameName); }

// The files under `folder`, by name, hidden ones included.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  // With an error code passed in, a folder that does not exist gives an empty set instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (!entry.is_directory()) names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

// The file of row `row` in an export folder: the one whose name begins with
// its number.
std::optional<fs::path> RowFile(const fs::path& gameFolder, int32_t row) {
  char prefix[16];
  // Rows count from 0 and file numbers from 1, padded to three digits: row 6 looks for "007".
  std::snprintf(prefix, sizeof prefix, "%03d", row + 1);
  for (const auto& entry : fs::directory_iterator(gameFolder)) {
    const std::string name = entry.path().filename().string();
    // The number must end the name or be followed by a space or a dot, so "100" does not match
    // "1004 x.flac". The length is tested before name[3] is read.
    if (name.rfind(prefix, 0) == 0 && (name.size() == 3 || name[3] == ' ' || name[3] == '.')) return entry.path();
  }
  return std::nullopt;
}

// One game of every storage form the games use.
std::vector<games::GameId> OneGamePerStorageForm() {
  std::vector<games::GameId> picked;
  std::set<games::TrackFormat> seen;
  for (const games::GameInfo& game : games::AllGames()) {
    // insert tells whether the format is new, so the first game listed with each format stands for
    // it.
    if (seen.insert(game.format).second) picked.push_back(game.id);
  }
  return picked;
}

// One run of --all with --json: its status, each row's outcome and the end's
// counts.
struct ExportRun {
  test::JobRun job;
  std::map<int32_t, std::string> rows;  // row -> "written", "missing", ...
  std::optional<test::JsonValue> end;
  // Counted from the row events, not from the end event, so a test can hold the two against each
  // other.
  int Written() const {
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.second == "written"; }));
  }
};

ExportRun Export(games::GameId game, std::vector<std::string> args, const fs::path& prefix,
                 const fs::path& programFolder = {}) {
  // With --json the job's standard output is read as one JSON object per line, which the loop
  // below relies on.
  args.insert(args.begin(), {"--game", std::to_string(game), "--all", "--json"});
  ExportRun run;
  run.job = test::RunRenderJobWith(args, prefix, programFolder);
  std::istringstream in(run.job.out);
  for (std::string line; std::getline(in, line);) {
    auto value = test::ParseJson(line);
    EXPECT_TRUE(value && value->Object()) << line;
    if (!value || !value->Object()) continue;
    // Any event other than "end" is taken as a row's outcome and needs a `row` and a `status`. A
    // second event for the same row would replace the first.
    if (*value->Member("event")->String() == "end") {
      run.end = std::move(value);
    } else {
      run.rows[static_cast<int32_t>(*value->Member("row")->Number())] = *value->Member("status")->String();
    }
  }
  EXPECT_TRUE(run.end) << run.job.out;
  return run;
}

// The music rows whose data the demo library holds: a request of its
// manifest (the library writes a few tracks of each game, not all).
std::set<int32_t> DemoRows(games::GameId game, const fs::path& prefix) {
  std::set<std::u16string> requests;
  for (const demo::DemoTrack& track : demo::DemoTracks(game)) requests.insert(track.request);
  // The listing is indexed by row number below, so its array has to hold an element for each row
  // from 0, not just for the music rows.
  const test::JobRun list = test::RunRenderJobWith({"--game", std::to_string(game), "--list", "--json"}, prefix);
  const auto parsed = test::ParseJson(list.out);
  std::set<int32_t> rows;
  // An unreadable listing gives an empty set; callers assert that the set is not empty or large
  // enough, so it shows up as a failure there.
  if (!parsed || !parsed->Array()) return rows;
  for (const int32_t row : soundtrack::MusicRows(game)) {
    const std::string request = *(*parsed->Array())[static_cast<size_t>(row)].Member("request")->String();
    if (requests.count(platform::Utf8ToUtf16(request))) rows.insert(row);
  }
  return rows;
}

// Every row the library holds is written, every other is reported missing,
// and the exit status says whether all were written.
void ExpectDemoRowsWritten(const ExportRun& run, games::GameId game, const fs::path& prefix) {
  // ASSERT in this helper only leaves the helper; the calling test goes on after it.
  const std::set<int32_t> held = DemoRows(game, prefix);
  ASSERT_FALSE(held.empty());
  const std::vector<int32_t> rows = soundtrack::MusicRows(game);
  // Equal counts, together with the check of each music row below, leave no room for an event
  // about a row that is not music.
  EXPECT_EQ(run.rows.size(), rows.size());
  for (const int32_t row : rows) {
    // "none" stands for a row without an event, so the failure names the row where a bare at()
    // would throw.
    EXPECT_EQ(run.rows.count(row) ? run.rows.at(row) : "none", held.count(row) ? "written" : "missing")
        << "row " << row;
  }
  // One row not written is enough for status 3: with 4 of 10 music rows held, the export writes 4
  // and ends with 3.
  EXPECT_EQ(run.job.status, held.size() == rows.size() ? 0 : 3) << run.job.err;
}

// One case per storage form, so that each runs (and times out) on its own.
class ExportStorageForm : public ::testing::TestWithParam<games::GameId> {};

TEST_P(ExportStorageForm, EachRowExportsAsItRendersWithItsLoop) {
  {
    const games::GameId game = GetParam();
    const fs::path& prefix = test::DemoGamePrefix(game);
    test::TempDir out;
    const std::string id = std::to_string(game);
    for (const char* format : {"flac", "ogg"}) {
      SCOPED_TRACE(format);
      const ExportRun run = Export(
          game, {"--keep-loop", "--format", format, "--quiet", "-o", (out.path() / format).string()}, prefix);
      ExpectDemoRowsWritten(run, game, prefix);
      // FilesIn counts hidden files and whatever lies in subfolders, so a leftover temporary file
      // would break this equality.
      EXPECT_EQ(static_cast<int>(FilesIn(out.path() / format / GameFolder(game)).size()), run.Written());
    }
    const std::set<int32_t> held = DemoRows(game, prefix);
    const std::vector<int32_t> rows(held.begin(), held.end());
    ASSERT_FALSE(rows.empty());

    // The first rows, the last, and one in the middle, against --row.
    std::set<int32_t> checked = {rows.front(), rows[rows.size() / 2], rows.back()};
    // The set drops repeats: five rows give indices 0, 2, 4 and 1, while a single row gives just
    // 0. The guard keeps rows[1] in range.
    if (rows.size() > 1) checked.insert(rows[1]);
    for (const int32_t row : checked) {
      SCOPED_TRACE("row " + std::to_string(row));
      // The reference lies beside the "flac" and "ogg" folders, not in them, so RowFile cannot
      // pick it up as an export.
      const fs::path reference = out.path() / ("row" + std::to_string(row) + ".wav");
      const test::JobRun rendered = test::RunRenderJobWith(
          {"--game", id, "--row", std::to_string(row), "--keep-loop", "--quiet", "-o", reference.string()},
          prefix);
      ASSERT_EQ(rendered.status, 0) << rendered.err;
      const auto wav = test::ReadWavFile(reference.string());
      ASSERT_TRUE(wav);

      const auto flacFile = RowFile(out.path() / "flac" / GameFolder(game), row);
      const auto oggFile = RowFile(out.path() / "ogg" / GameFolder(game), row);
      ASSERT_TRUE(flacFile && oggFile);
      const auto flac = test::DecodeFlacFile(*flacFile);
      const auto ogg = test::DecodeOggFile(*oggFile);
      ASSERT_TRUE(flac && ogg);
      EXPECT_EQ(flac->rate, wav->rate);
      EXPECT_EQ(flac->channels, wav->channels);
      EXPECT_TRUE(flac->samples == wav->samples) << "FLAC holds exactly the rendered PCM";
      EXPECT_EQ(ogg->rate, wav->rate);
      EXPECT_EQ(ogg->samples.size(), wav->samples.size()) << "Ogg Vorbis holds exactly the rendered frames";
      // Vorbis is lossy, so its samples are held to a level, not to equality: above 20 dB the
      // error has less than a hundredth of the signal's power.
      EXPECT_GT(test::SignalToErrorDb(wav->samples, ogg->samples), 20.0);

      for (const test::DecodedAudio* decoded : {&*flac, &*ogg}) {
        EXPECT_EQ(decoded->comments.at("TRACKNUMBER"), std::to_string(row + 1));
        EXPECT_EQ(decoded->comments.at("ALBUM"), GameFolder(game));
        if (wav->smplLoop) {
          EXPECT_EQ(decoded->comments.at("LOOPSTART"), std::to_string(wav->smplLoop->first));
          // The WAV loop's second value is its last frame, inclusive, while the tag holds a
          // length: a loop over frames 100 to 299 gives 299 + 1 - 100 = 200.
          EXPECT_EQ(decoded->comments.at("LOOPLENGTH"),
                    std::to_string(wav->smplLoop->second + 1 - wav->smplLoop->first));
        } else {
          EXPECT_EQ(decoded->comments.count("LOOPSTART"), 0u);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OneGameEach, ExportStorageForm, ::testing::ValuesIn(OneGamePerStorageForm()),
                         [](const ::testing::TestParamInfo<games::GameId>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the sign is spelled out: game -15 becomes "gameMinus15".
                           return "game" + std::string(info.param < 0 ? "Minus" : "") +
                                  std::to_string(std::abs(info.param));
                         });

TEST(ExportAll, ParallelWorkersWriteTheSameFilesAsOne) {
  const fs::path& prefix = test::DemoGamePrefix(11);
  test::TempDir out;
  for (const char* jobs : {"1", "4"}) {
    // Each worker count exports into a folder named after it, so the second run finds no files of
    // the first.
    const ExportRun run = Export(11, {"--jobs", jobs, "--quiet", "-o", (out.path() / jobs).string()}, prefix);
    ExpectDemoRowsWritten(run, 11, prefix);
  }
  const fs::path one = out.path() / "1" / GameFolder(11);
  const fs::path four = out.path() / "4" / GameFolder(11);
  const auto names = FilesIn(one);
  ASSERT_EQ(names, FilesIn(four));
  // Two equally incomplete exports would pass the comparison of names; the count of held rows
  // rules that out.
  ASSERT_EQ(names.size(), DemoRows(11, prefix).size());
  // Whole files are compared, tags and headers included, so nothing written may depend on which
  // worker took a row or when it finished.
  const auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const std::string& name : names) EXPECT_TRUE(bytes(one / name) == bytes(four / name)) << name;
}

// Titles of a user's title file name and tag the files; what no file
// system takes is replaced in the name only, and nothing lands outside the
// folder asked for.
TEST(ExportAll, TitlesNameAndTagTheFilesAndNeverLeaveTheFolder) {
  const games::GameId game = 10;
  const fs::path& prefix = test::DemoGamePrefix(game);
  const std::set<int32_t> held = DemoRows(game, prefix);
  const std::vector<int32_t> rows(held.begin(), held.end());
  ASSERT_GE(rows.size(), 3u);
  std::string long300;
  // A hundred characters of three bytes make 300 bytes. The file name built from them has to stay
  // within kMaxNameBytes, while the TITLE tag is expected to keep all 300.
  for (int i = 0; i < 100; ++i) long300 += "\xE3\x81\x82";
  // Lines a title file must skip come after good ones for the same rows: a
  // NUL, and 10 KB of title.
  const std::vector<std::pair<int32_t, std::string>> titles = {{rows[0], "../../x"},
                                                               {rows[1], "A/B: C"},
                                                               {rows[2], long300},
                                                               {rows[0], std::string("NUL\0", 4)},
                                                               {rows[1], std::string(10240, 'y')}};
  test::TempDir program;
  std::string lines;
  for (const auto& [row, title] : titles) {
    // One line per title: key, tab, title. The string's full length is appended, so the title with
    // a NUL reaches the file with that byte in it.
    lines += Utf16ToUtf8(games::TitleFileKey(*games::ReadRow(game, row))) + "\t" + title + "\n";
  }
  fs::create_directories(program.path() / "titles");
  // The unnamed stream is closed at the end of this statement, so the titles are in the file
  // before the export starts.
  std::ofstream(program.path() / "titles" / "XA.txt", std::ios::binary) << lines;

  test::TempDir out;
  const fs::path target = out.path() / "target";
  const ExportRun run =
      Export(game, {"--format", "flac", "--quiet", "-o", target.string()}, prefix, program.path());
  ExpectDemoRowsWritten(run, game, prefix);
  // Only the game's folder, under the target.
  for (const std::string& name : FilesIn(out.path())) {
    // The scan starts at the parent of the target, which is where "../../x" taken literally from
    // the game's folder would land. rfind with position 0 tests the beginning of the name only.
    EXPECT_EQ(name.rfind("target/" + GameFolder(game) + "/", 0), 0u) << name;
  }
  const fs::path folder = target / GameFolder(game);
  const struct {
    int32_t row;
    std::string name;   // the file's name
    std::string title;  // its TITLE
  } expected[] = {
      {rows[0], soundtrack::TrackFileName(rows[0], "_.._x", "flac"), "../../x"},
      {rows[1], soundtrack::TrackFileName(rows[1], "A_B_ C", "flac"), "A/B: C"},
      {rows[2], soundtrack::TrackFileName(rows[2], long300, "flac"), long300},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE("row " + std::to_string(e.row));
    // The file is found by its number alone, so a wrongly built title part shows up in the name
    // comparison and not as a missing file.
    const auto file = RowFile(folder, e.row);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename().string(), e.name);
    EXPECT_LE(e.name.size(), soundtrack::kMaxNameBytes);
    const auto decoded = test::DecodeFlacFile(*file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->comments.at("TITLE"), e.title);
  }
}

TEST(ExportAll, AMissingRowIsListedWhileTheOthersAreWritten) {
  // A prefix of its own: one row's file goes away.
  test::TempDir prefix;
  // DemoGamePrefix writes a game once per process, so a file deleted from the shared prefix would
  // stay missing for the tests that follow.
  demo::WriteDemoGame(prefix.path(), 11);
  const std::set<int32_t> held = DemoRows(11, prefix.path());
  ASSERT_GE(held.size(), 2u);
  const int32_t gone = *std::next(held.begin());
  const test::JobRun list = test::RunRenderJobWith({"--game", "11", "--list", "--json"}, prefix.path());
  const auto parsed = test::ParseJson(list.out);
  ASSERT_TRUE(parsed && parsed->Array());
  const std::string request = *(*parsed->Array())[static_cast<size_t>(gone)].Member("request")->String();
  bool removed = false;
  for (const auto& entry : fs::recursive_directory_iterator(prefix.path())) {
    // Game 11's request is looked up as a plain file name. Only the first match is removed, and
    // the assertion below fails if there was none.
    if (!removed && entry.path().filename() == request) removed = fs::remove(entry.path());
  }
  ASSERT_TRUE(removed) << request;

  test::TempDir out;
  const ExportRun run = Export(11, {"--format", "wav", "-o", out.path().string()}, prefix.path());
  EXPECT_EQ(run.job.status, 3) << run.job.err;
  EXPECT_EQ(run.rows.at(gone), "missing");
  EXPECT_NE(run.job.err.find("row " + std::to_string(gone) + " missing"), std::string::npos) << run.job.err;
  EXPECT_EQ(run.Written(), static_cast<int>(held.size()) - 1);
  EXPECT_EQ(FilesIn(out.path() / GameFolder(11)).size(), held.size() - 1);
  EXPECT_EQ(*run.end->Member("written")->Number(), static_cast<double>(held.size() - 1));
  // The removed row adds one to those the library never held: with 10 music rows and 4 held at
  // first, 10 - 4 + 1 = 7 are missing.
  EXPECT_EQ(*run.end->Member("missing")->Number(),
            static_cast<double>(soundtrack::MusicRows(11).size() - held.size() + 1));
}

TEST(ExportAll, FilesAlreadyThereAreKeptUnlessOverwriteIsGiven) {
  const fs::path& prefix = test::DemoGamePrefix(17);
  test::TempDir out;
  const std::vector<std::string> args = {"--format", "wav", "--quiet", "-o", out.path().string()};
  ExpectDemoRowsWritten(Export(17, args, prefix), 17, prefix);
  const int32_t row = *DemoRows(17, prefix).begin();
  const auto first = RowFile(out.path() / GameFolder(17), row);
  ASSERT_TRUE(first);
  // Four bytes that are no WAV file mark this one as changed: the size check after the second run
  // shows it was left alone, and the WAV reader at the end shows it was replaced.
  std::ofstream(*first, std::ios::binary | std::ios::trunc) << "mine";

  const ExportRun kept = Export(17, args, prefix);
  // A kept row counts as not written, so the status is 3 although nothing went wrong.
  EXPECT_EQ(kept.job.status, 3);
  EXPECT_EQ(kept.rows.at(row), "kept");
  // Every file of the first export is there, the changed one too.
  EXPECT_EQ(*kept.end->Member("kept")->Number(), static_cast<double>(DemoRows(17, prefix).size()));
  EXPECT_EQ(*kept.end->Member("written")->Number(), 0);
  EXPECT_EQ(fs::file_size(*first), 4u);

  std::vector<std::string> overwrite = args;
  overwrite.push_back("--overwrite");
  ExpectDemoRowsWritten(Export(17, overwrite, prefix), 17, prefix);
  EXPECT_TRUE(test::ReadWavFile(first->string()));
}

TEST(ExportAll, AFolderThatCannotBeWrittenStopsWithAMessage) {
  const fs::path& prefix = test::DemoGamePrefix(17);
  test::TempDir out;
  // A regular file stands where a folder is needed, so making "file/music" fails whatever the
  // user's permissions are.
  std::ofstream(out.path() / "file") << "x";
  // Run directly because Export expects an end event, while this job is to stop with status 1 and
  // a message.
  const test::JobRun run =
      test::RunRenderJobWith({"--game", "17", "--all", "-o", (out.path() / "file" / "music").string()}, prefix);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot make the folder"), std::string::npos) << run.err;
  EXPECT_EQ(FilesIn(out.path()), std::set<std::string>{"file"});
}

// A disk that fills: the writes fail with EFBIG past a file size limit. The
// export stops with a message; what lies under a final name is complete.
TEST(ExportAll, AFullDiskStopsTheExportAndLeavesNoIncompleteFile) {
  // Called before the fork, so the demo game is written without the size limit and by the parent,
  // whose record of written games the child merely copies.
  const fs::path& prefix = test::DemoGamePrefix(11);
  test::TempDir out;
  // The limit cannot be raised again by an ordinary process, so it is set in a child and the other
  // tests keep theirs.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process; once it is ignored, the write returns the error
    // that the export has to report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit is 262,144 bytes for each file, not for all of them together, so shorter tracks
    // can still be completed.
    const rlimit limit{256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    const test::JobRun run = test::RunRenderJobWith(
        {"--game", "11", "--all", "--format", "wav", "--jobs", "2", "--quiet", "-o", out.path().string()}, prefix);
    // _exit skips destructors of static objects and exit handlers, so the child does not remove
    // temporary folders the parent still uses. A failure keeps the job's status readable: status 0
    // comes out as 10, status 1 without the message as 11.
    _exit(run.status == 1 && run.err.find("File too large") != std::string::npos ? 0 : 10 + run.status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False when a signal ended the child, in which case there is no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "exit 1 with the system's message expected";
  const auto names = FilesIn(out.path() / GameFolder(11));
  EXPECT_LT(names.size(), soundtrack::MusicRows(11).size());
  for (const std::string& name : names) {
    EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
    const auto wav = test::ReadWavFile((out.path() / GameFolder(11) / name).string());
    ASSERT_TRUE(wav) << name;
    // The RIFF size leaves out the 8 bytes of the tag and the size field themselves: a plain
    // 44-byte header without samples states 36.
    EXPECT_EQ(wav->fileBytes, wav->riffSize + 8u) << name;
  }
}

// An exported Ogg file with its loop tags loops in the player sample for
// sample, as the game's own files do.
class ExportedOggTest : public test::ManualPlaybackTest {};

TEST_F(ExportedOggTest, ThePlayerLoopsAnExportedOggFileSampleExactly) {
  const games::GameId game = 11;
  const fs::path& prefix = test::DemoGamePrefix(game);
  test::TempDir out;
  ExpectDemoRowsWritten(
      Export(game, {"--keep-loop", "--format", "ogg", "--quiet", "-o", out.path().string()}, prefix), game,
      prefix);
  // A row whose loop starts after the beginning.
  std::optional<test::DecodedAudio> decoded;
  fs::path file;
  int64_t loopStart = 0, loopLength = 0;
  for (const int32_t row : DemoRows(game, prefix)) {
    file = *RowFile(out.path() / GameFolder(game), row);
    decoded = test::DecodeOggFile(file);
    ASSERT_TRUE(decoded);
    // With a loop from frame 0, going back to the loop start and starting the file again would
    // sound the same, so such rows are passed over.
    if (decoded->comments.count("LOOPSTART") && std::stoll(decoded->comments.at("LOOPSTART")) > 0) {
      loopStart = std::stoll(decoded->comments.at("LOOPSTART"));
      loopLength = std::stoll(decoded->comments.at("LOOPLENGTH"));
      // Leaving here keeps `decoded` and `file` on the chosen row. If no row fits, loopLength
      // stays 0 and the next assertion fails.
      break;
    }
  }
  ASSERT_GT(loopLength, 0) << "no exported row with a loop that starts after its beginning";
  ASSERT_EQ(decoded->channels, 2);
  // This also keeps the comparison below in range, since it reads source frames up to loopStart +
  // loopLength - 1.
  ASSERT_EQ(decoded->Frames(), loopStart + loopLength) << "the file ends at its loop end";

  Start(platform::Utf8ToUtf16(file.string()), engine::kind::kOggFile);
  ASSERT_EQ(engine.state.playing, 1);
  // The lead-in and three rounds of the loop, so the jump back is heard twice: a start of 1000 and
  // a length of 4000 give 13,000 frames.
  const int64_t frames = loopStart + loopLength * 3;
  // Hear is given a size in bytes: 4 per frame, for two channels of 16 bits, after the offset of
  // the first fill.
  const auto heard = Hear(engine::AudioStream::FirstFillOffset + static_cast<size_t>(frames) * 4);
  // The offset is in bytes and `heard` is indexed by 16-bit sample, hence the half.
  const size_t leadIn = engine::AudioStream::FirstFillOffset / 2;
  for (int64_t i = 0; i < frames; ++i) {
    const int64_t end = loopStart + loopLength;
    // Past the loop end the position wraps within the loop. With start 1000 and length 4000 the
    // end is 5000: frame 5000 reads source frame 1000, and frame 9001 reads 1000 + 4001 % 4000 =
    // 1001.
    const int64_t source = i < end ? i : loopStart + (i - end) % loopLength;
    ASSERT_EQ(heard[leadIn + i * 2], decoded->samples[source * 2]) << "frame " << i;
    ASSERT_EQ(heard[leadIn + i * 2 + 1], decoded->samples[source * 2 + 1]) << "frame " << i;
  }
}

}  // namespace
}  // namespace miravo
