// The game-track loader over generated game folders in a Wine prefix: every
// layout's PCM, length, rate and loop, the reading rhythm, and the tracks
// that cannot be found.
#include "games/game_track_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/adp_decoder.h"
#include "games/bks_movie.h"
#include "games/music_location.h"
#include "games/side_file_loops.h"
#include "games/wav_image.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/adp_encoder.h"
#include "tools/testdata/game_archive_writer.h"
#include "tools/testdata/game_wav_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/ms_adpcm_encoder.h"
#include "tools/testdata/tone.h"

namespace miravo::games {
namespace {

namespace fs = std::filesystem;
using engine::SourceKind;
using testdata::WavImageSpec;

// 16-bit samples as little-endian bytes, the order in which the loader publishes them: -2 becomes
// FE FF. The high byte is taken from the unsigned value, so that the shift doesn't work on a
// negative number.
std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  for (const int16_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(s));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return bytes;
}

// Stereo, so a frame is two samples or four bytes; the byte counts in the tests below follow from
// that. Different seeds keep tracks apart, so a wrong file or archive entry doesn't compare equal.
std::vector<int16_t> Music(unsigned seed, size_t frames, int rate = 44100) {
  return testdata::Melody(seed, frames, 2, rate, 2000);
}

// What a load left behind, copied out because the track and its flags end with Load.
struct Loaded {
  bool hasPcm = false;
  std::vector<uint8_t> pcm;  // the published bytes
  // The length the track states. After a stopped load it is larger than the number of published
  // bytes in `pcm`.
  int32_t totalBytes = 0;
  int32_t rate = 0;
  LoopPoints loop;
  int32_t ready = 0;
  // The size of the buffer set aside, which for coded tracks is an upper bound and not the decoded
  // length.
  size_t capacity = 0;
};

// A Wine prefix whose drive C: holds the games' default folders
// ("C:\FALCOM\..."), spelled "Falcom" on disk.
class GameTrackLoading : public testing::Test {
 protected:
  // Wine finds a drive through a link in "dosdevices", here "c:" leading to "drive_c" beside it.
  // The folder is spelled differently from the "FALCOM" of the settings, so every load also
  // depends on names being matched without regard to case.
  void SetUp() override {
    prefix = temp.path() / "prefix";
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c" / "Falcom");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    // Answers for WINEPREFIX only, so neither the real prefix nor any other variable of the
    // machine running the test gets in.
    env = [this](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "WINEPREFIX") return prefix.string();
      return std::nullopt;
    };
  }

  // Creates missing folders and replaces a file of the same name, which later steps use to swap an
  // archive. The stream is a temporary, so the file is closed and complete when the call returns.
  void Write(const std::string& below, const std::vector<uint8_t>& bytes) {
    const fs::path path = prefix / "drive_c" / "Falcom" / below;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Loads as the engine does: the track carries the loop of its resolution
  // (`preset`), and the loader runs with fresh flags.
  Loaded Load(SourceKind kind, const std::u16string& target, LoopPoints preset = {7, 7}, bool abort = false,
              const std::u16string& title = u"") {
    // A new loader for each load, so nothing can be carried over from the track before.
    GameTrackLoader loader(record, env);
    loader.SetRowTitle(title);
    engine::MemoryTrack track;
    // The default preset of 7 and 7 serves as a marker: if a load ends with it, the loader has
    // left the loop to the catalog. A result of 0 and 0 means that it has set the loop to none.
    track.loopStart = preset.start;
    track.loopLength = preset.length;
    std::atomic<int32_t> ready{0};
    // With `abort` the stop request stands before the load begins, so the point where the loader
    // first looks at it is the same in every run.
    std::atomic<int32_t> abortFlag{abort ? 1 : 0};
    loader.AsSeam()(kind, target, track, track.ProgressWith(ready, abortFlag));
    Loaded loaded;
    loaded.hasPcm = track.HasPcm();
    // Only the published part is copied; the rest of the buffer holds nothing a player may use
    // yet.
    if (track.HasPcm()) loaded.pcm.assign(track.data(), track.data() + track.published());
    loaded.totalBytes = track.totalBytes;
    loaded.rate = track.rate;
    loaded.loop = LoopPoints{track.loopStart, track.loopLength};
    loaded.ready = ready.load();
    loaded.capacity = track.capacity();
    return loaded;
  }

  test::TempDir temp;
  fs::path prefix;
  platform::EnvironmentLookup env;
  // The default settings point to the folders below C:\FALCOM that the tests fill.
  settings::SettingsRecord record = settings::DefaultSettings();
};

struct WavCase {
  const char* what;
  SourceKind kind;
  std::string file;       // below C:\FALCOM
  std::u16string target;  // the request
  // The rate written in the file. Where it differs from `expectedRate`, the rate has to come from
  // the folder.
  int headerRate;
  std::vector<uint8_t> trailing;
  int32_t expectedRate;
  LoopPoints expectedLoop;  // kWhole: all frames
};

// Replaced by the real frame count when a case is checked, so the table doesn't depend on the
// length of the music.
constexpr int32_t kWhole = -1;

TEST_F(GameTrackLoading, LooseWavFilesLoadTheirDataChunkWithRateAndLoop) {
  const size_t frames = 3000;
  fs::create_directories(prefix / "drive_c" / "Falcom" / "FS" / "music");  // beside "Cmusic"
  // The cases differ in where rate and loop come from. In games 11 and 13 the folder sets the
  // rate, 22,050 Hz for "wave_22" although the header says 8,000, and the catalog's 7 and 7 stays.
  // In games 18 and 20 the loop comes from bytes behind the data: 100 to 600 gives a start of 100
  // and a length of 500. Without the marker there is no loop, and a negative start means the whole
  // track from 0.
  const std::vector<WavCase> cases = {
      {"whole loop", 17, "BR4_WIN/wave/VT03DA.wav", u"VT03DA.wav", 22050, {}, 22050, {0, kWhole}},
      {"plays once", 17, "BR4_WIN/wave/VT01DA.wav", u"VT01DA.wav", 44100, {}, 44100, {0, 0}},
      {"Nishi", -12, "ZEP_WIN/bgm/ns01.wav", u"ns01.wav", 32000, {}, 32000, {0, kWhole}},
      {"San1 Cmusic", -14, "FS/Cmusic/50music.wav", u"50music.wav", 44100, {}, 44100, {0, kWhole}},
      {"San1 once", -14, "FS/music/42music.wav", u"42music.wav", 44100, {}, 44100, {0, 0}},
      {"folder rate, catalog loop",
       11,
       "YS12_CMP/ys1_win/wave/wave_22/ys100_22.wav",
       u"ys100_22.wav",
       8000,
       {},
       22050,
       {7, 7}},
      {"Sorcerian", 13, "SORO_WIN/WAVE/WAVE44/SSO001.wav", u"SSO001.wav", 22050, {}, 44100, {7, 7}},
      {"trailer",
       20,
       "ED5_XP/WAVE/ED5WV002.wav",
       u"ED5WV002.wav",
       44100,
       testdata::WavTrailer(100, 600),
       44100,
       {100, 500}},
      {"trailer whole from its start",
       20,
       "ED5_XP/WAVEDVD/ED5WV001.wav",
       u"ED5WV001.wav",
       44100,
       testdata::WavTrailer(100, 600),
       44100,
       {100, kWhole}},
      {"trailer without marker",
       18,
       "ED3_XP/wave/ED3101DA.wav",
       u"ED3101DA.wav",
       22050,
       testdata::WavTrailer(100, 600, false),
       22050,
       {0, 0}},
      {"negative trailer",
       18,
       "ED3_XP/wave/ED3102DA.wav",
       u"ED3102DA.wav",
       22050,
       testdata::WavTrailer(-3, 600),
       22050,
       {0, kWhole}},
  };
  unsigned seed = 1;
  for (const WavCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets music of its own, so the data of another case can't pass for the right one.
    const auto pcm = Music(seed++, frames, c.headerRate);
    WavImageSpec spec;
    spec.rate = c.headerRate;
    // An extra chunk moves "data" away from its usual place, so the loader has to look for it and
    // can't take the samples from byte 44.
    spec.extraChunkBytes = 20;
    spec.trailing = c.trailing;
    Write(c.file, testdata::WavImage(pcm, spec));
    const Loaded loaded = Load(c.kind, c.target);
    ASSERT_TRUE(loaded.hasPcm);
    EXPECT_EQ(loaded.pcm, PcmBytes(pcm));
    // 3,000 frames of four bytes are 12,000; the extra chunk and the trailer must not be counted.
    EXPECT_EQ(loaded.totalBytes, static_cast<int32_t>(frames * 4));
    EXPECT_EQ(loaded.rate, c.expectedRate);
    const LoopPoints expected{c.expectedLoop.start, c.expectedLoop.length == kWhole ? static_cast<int32_t>(frames)
                                                                                    : c.expectedLoop.length};
    EXPECT_EQ(loaded.loop, expected);
    EXPECT_EQ(loaded.ready, 1);
  }
}

TEST_F(GameTrackLoading, Ed4ReadsThePosFileBesideTheWavOfItsFolder) {
  const auto pcm = Music(3, 2000);
  Write("ED4_XP/WAVEDV/E4S00DV.wav", testdata::WavImage(pcm));
  // The file holds start and end, and the track needs start and length: 1800 - 300 = 1500.
  Write("ED4_XP/WAVEDV/E4S00DV.pos", testdata::PosFile(300, 1800));
  // The same music without a ".pos" file beside it, for the last check.
  Write("ED4_XP/WAVEDV/E4S01DV.wav", testdata::WavImage(pcm));
  // The request is the key alone (the folder's suffix is added) or the file name.
  for (const std::u16string target : {u"E4S00", u"E4S00DV.wav"}) {
    const Loaded loaded = Load(19, target);
    EXPECT_EQ(loaded.pcm, PcmBytes(pcm));
    EXPECT_EQ(loaded.loop, (LoopPoints{300, 1500}));
  }
  EXPECT_EQ(Load(19, u"E4S01").loop, LoopPoints{});  // no ".pos": no loop
}

TEST_F(GameTrackLoading, Ed3TracksFromTheInstallationFolderAndTheTwoRowFile) {
  // ED3119DA.wav is missing from "wave": ED3_DT09.DAT (size at 40, PCM at 44).
  const auto pcm = Music(4, 2500, 22050);
  WavImageSpec spec;
  spec.rate = 22050;
  // Loop from 10 to 2010, a length of 2,000 frames, expected below from the fallback file as well.
  spec.trailing = testdata::WavTrailer(10, 2010);
  // Another track in "wave" keeps that folder in place, so that just the wanted file is missing.
  Write("ED3_XP/wave/ED3101DA.wav", testdata::WavImage(pcm, spec));
  // Written without an extra chunk, since size and samples are expected at fixed places in this
  // file.
  Write("ED3_XP/ED3_DT09.DAT", testdata::WavImage(pcm, spec));
  const Loaded fallback = Load(18, u"ED3119DA.wav");
  EXPECT_EQ(fallback.pcm, PcmBytes(pcm));
  EXPECT_EQ(fallback.rate, 22050);
  EXPECT_EQ(fallback.loop, (LoopPoints{10, 2000}));
  EXPECT_FALSE(Load(18, u"ED3120DA.wav").hasPcm);  // no fallback for other keys
}

TEST_F(GameTrackLoading, TheRowTitleChoosesWhichPartOfTheSharedFilePlays) {
  // A 22,050 Hz "ED3940DA.wav" of 40,000,000 data bytes (sparse, marked at
  // the row boundaries) with a trailer loop.
  const fs::path file = prefix / "drive_c" / "Falcom" / "ED3_XP" / "wave" / "ED3940DA.wav";
  WavImageSpec spec;
  spec.rate = 22050;
  // The header promises 40,000,000 bytes but no samples follow. The writes further down leave gaps
  // that read as zero and need hardly any disk space.
  spec.declaredDataBytes = 40000000;
  Write("ED3_XP/wave/ED3940DA.wav", testdata::WavImage({}, spec));
  {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    // Puts one byte at a position counted from the start of the file, header included.
    const auto mark = [&](std::streamoff at, char value) { out.seekp(at), out.put(value); };
    mark(44, 'a');        // the first byte of the white row
    mark(28665003, 'b');  // its last byte
    // 28753204 + 10584000 - 1 = 39337203, so the two marks enclose exactly the length expected for
    // the second row. At 22,050 Hz and four bytes a frame that is 120 seconds.
    mark(28753204, 'c');  // the first byte of the other row
    mark(39337203, 'd');  // its last byte
    const auto trailer = testdata::WavTrailer(50, 1050);
    // 44 bytes of header and 40,000,000 of data: the trailer has to begin right behind them.
    out.seekp(40000044);
    out.write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
  }
  // The title differs from the catalog's "白き魔女ゲルド", so a part of it must be enough to choose the
  // row. The same holds for the second title below.
  const Loaded white = Load(18, u"ED3940DA.wav", {}, false, u"白き魔女のテーマ");
  ASSERT_EQ(white.totalBytes, 28665004 - 44);
  EXPECT_EQ(white.pcm.front(), 'a');
  EXPECT_EQ(white.pcm.back(), 'b');
  // The trailer's 50 to 1050 applies to both rows, although they play different parts of the file.
  EXPECT_EQ(white.loop, (LoopPoints{50, 1000}));
  const Loaded other = Load(18, u"ED3940DA.wav", {}, false, u"もう一つの旋律");
  ASSERT_EQ(other.totalBytes, 10584000);
  EXPECT_EQ(other.pcm.front(), 'c');
  EXPECT_EQ(other.pcm.back(), 'd');
  EXPECT_EQ(other.loop, (LoopPoints{50, 1000}));
  // A title that fits neither row plays the data from beginning to end.
  EXPECT_EQ(Load(18, u"ED3940DA.wav", {}, false, u"別の題").totalBytes, 40000000);
}

TEST_F(GameTrackLoading, DecAndDe2FilesDecodeTheirWholeStream) {
  const auto pcm = Music(5, 30000);
  const auto dec = testdata::EncodeMsAdpcmStream(pcm);
  Write("X_NEXT/data/bgm/XANA001.dec", dec.bytes);
  const Loaded a = Load(10, u"XANA001.dec", {1000, 20000});
  EXPECT_EQ(a.pcm, PcmBytes(dec.decoded));
  EXPECT_EQ(a.totalBytes, static_cast<int32_t>(dec.decoded.size() * 2)) << "decoded whole: its own length";
  // ADPCM holds a sample in four bits and the decoder gives sixteen, so four times the file size
  // is enough for the decoded stream.
  EXPECT_EQ(a.capacity, 4 * dec.bytes.size());
  EXPECT_EQ(a.loop, (LoopPoints{1000, 20000}));  // the catalog's
  EXPECT_EQ(a.rate, 44100);

  testdata::MsAdpcmStreamSpec bare;
  // Here the stream goes without its own WAVE header, because the ".de2" file around it brings the
  // header.
  bare.waveHeader = false;
  const auto chunks = testdata::EncodeMsAdpcmStream(pcm, bare);
  // The embedded header states the decoded length.
  const uint32_t decodedBytes = static_cast<uint32_t>(chunks.decoded.size() * 2);
  Write("GURUMIN/bgm/bgm02.de2", testdata::De2File(chunks.bytes, 96, decodedBytes));
  const Loaded c = Load(15, u"bgm02.de2", {0, 0});
  EXPECT_EQ(c.pcm, PcmBytes(chunks.decoded));
  EXPECT_EQ(c.totalBytes, static_cast<int32_t>(decodedBytes));
  // The buffer is worked out from the length in the header, not from the file size: a quarter of
  // the decoded bytes and of the 96 header bytes, taken six times.
  EXPECT_EQ(c.capacity, 6 * (decodedBytes / 4 + 96 / 4));
}

// What form B makes of an entry: the nibble frames of its first block are silent.
std::vector<uint8_t> FormB(const testdata::MsAdpcmStream& stream) {
  std::vector<int16_t> samples = stream.decoded;
  // The first two frames come from the block's header and stay as they are: two frames of two
  // channels are four samples.
  const size_t firstNibble = 2 * 2;
  // The silence runs to sample (2 + 2034) * 2 = 4072, the end of the first block, or to the end of
  // a shorter stream. From the second block on the decoded music is unchanged.
  const size_t end = std::min<size_t>(samples.size(), (2 + 2034) * 2);
  std::fill(samples.begin() + static_cast<ptrdiff_t>(firstNibble), samples.begin() + static_cast<ptrdiff_t>(end),
            0);
  return PcmBytes(samples);
}

TEST_F(GameTrackLoading, BgmArcOfEitherVersionFirstAndLastEntry) {
  const auto first = Music(6, 2500);
  const auto last = Music(7, 24000);
  WavImageSpec spec;
  spec.rate = 22050;  // not read: entries play at 44,100 Hz
  // The wanted entries stand first and last with a short one between them, so a wrong position or
  // size in the index would show up in the samples.
  const std::vector<testdata::ArchiveEntrySpec> wavEntries = {{"dinow_01", testdata::WavImage(first, spec)},
                                                              {"dinow_02", testdata::WavImage(Music(8, 10))},
                                                              {"title", testdata::WavImage(last)}};
  Write("DIN/bgm.arc", testdata::IndexedArchive(1, 20, wavEntries));
  // A request names the entry and, in parentheses, the archive that holds it.
  Loaded loaded = Load(16, u"dinow_01(bgm.arc)", {5, 100});
  EXPECT_EQ(loaded.pcm, PcmBytes(first));
  // 2,500 frames of four bytes.
  EXPECT_EQ(loaded.totalBytes, 10000);
  EXPECT_EQ(loaded.rate, 44100);
  EXPECT_EQ(loaded.loop, (LoopPoints{5, 100}));
  EXPECT_EQ(Load(16, u"title(bgm.arc)").pcm, PcmBytes(last));
  // A name that is not in the index leaves the track empty; no neighbouring entry is taken in its
  // place.
  EXPECT_FALSE(Load(16, u"missing(bgm.arc)").hasPcm);

  const auto firstCoded = testdata::EncodeMsAdpcmStream(first);
  const auto lastCoded = testdata::EncodeMsAdpcmStream(last);
  const std::vector<testdata::ArchiveEntrySpec> adpcmEntries = {
      {"dinow_01", firstCoded.bytes},
      {"x", testdata::EncodeMsAdpcmStream(Music(9, 100)).bytes},
      {"title", lastCoded.bytes}};
  // Replaces the first archive under the same name. The version now says that the entries are
  // ADPCM, and the index begins at 32 instead of 20.
  Write("DIN/bgm.arc", testdata::IndexedArchive(2, 32, adpcmEntries));
  loaded = Load(16, u"dinow_01(bgm.arc)");
  EXPECT_EQ(loaded.pcm, FormB(firstCoded));
  EXPECT_EQ(loaded.totalBytes, static_cast<int32_t>(firstCoded.decoded.size() * 2));
  // Six times the coded size, where a ".dec" file gets four times.
  EXPECT_EQ(loaded.capacity, 6 * firstCoded.bytes.size());
  loaded = Load(16, u"title(bgm.arc)");
  EXPECT_EQ(loaded.pcm, FormB(lastCoded));

  // An index longer than the first read of the archive (6,000 records).
  std::vector<testdata::ArchiveEntrySpec> many(6000, testdata::ArchiveEntrySpec{"empty", {}});
  // The wanted entry is the very last record, so the search has to go on past all the empty ones.
  many.push_back({"title", lastCoded.bytes});
  Write("DIN/bgm.arc", testdata::IndexedArchive(2, 32, many));
  EXPECT_EQ(Load(16, u"title(bgm.arc)").pcm, FormB(lastCoded));
}

// The characters alone, without a terminating zero.
std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST_F(GameTrackLoading, WavDatTracksWithTheLoopOfItsBgmEntry) {
  const auto pcm = Music(10, 3000);
  // Each item is name, start and end. "bgm01,100,2100" gives a start of 100 and a length of 2,000.
  const auto loopText = Text("bgm01,100,2100;bgm02,1,900;bgm75,50,250;");
  WavImageSpec spec;
  // In a plain header "data" begins at byte 36. With 89 bytes put before it, it takes bytes 125 to
  // 128, and a search that stopped one byte earlier would miss it.
  spec.extraChunkBytes = 129 - 40;  // "data" ends at the last byte of the 129-byte window
  Write("ZWEI/wav.dat",
        testdata::IndexedArchive(
            2, 32,
            {{"bgm01", testdata::WavImage(pcm, spec)}, {"bgm02", testdata::WavImage(pcm)}, {"bgm", loopText}}));
  Loaded loaded = Load(14, u"bgm01(wav.dat)");
  EXPECT_EQ(loaded.pcm, PcmBytes(pcm));
  EXPECT_EQ(loaded.loop, (LoopPoints{100, 2000}));
  EXPECT_EQ(Load(14, u"bgm02(wav.dat)").loop, LoopPoints{});  // start 1: no loop

  // ADPCM entries (any version but 2), and "bgm75" from "Plugins\data.dat"
  // with its loop still from "wav.dat".
  const auto coded = testdata::EncodeMsAdpcmStream(pcm);
  Write("ZWEI/wav.dat", testdata::IndexedArchive(3, 44, {{"bgm", loopText}, {"bgm01", coded.bytes}}));
  loaded = Load(14, u"bgm01(wav.dat)");
  EXPECT_EQ(loaded.pcm, FormB(coded));
  EXPECT_EQ(loaded.loop, (LoopPoints{100, 2000}));

  const auto other = testdata::EncodeMsAdpcmStream(Music(11, 5000));
  EXPECT_FALSE(Load(14, u"bgm75(wav.dat)").hasPcm);  // no "Plugins\data.dat" yet
  // The wanted entry is the second one, and this archive has yet another version and index
  // position than "wav.dat".
  Write("ZWEI/Plugins/data.dat",
        testdata::IndexedArchive(0, 68, {{"bgm76", coded.bytes}, {"bgm75", other.bytes}}));
  loaded = Load(14, u"bgm75(wav.dat)");
  EXPECT_EQ(loaded.pcm, FormB(other));
  // From "bgm75,50,250" in the other archive: 250 - 50 = 200.
  EXPECT_EQ(loaded.loop, (LoopPoints{50, 200}));
}

TEST_F(GameTrackLoading, MusicPakEntriesDecodeWithTheirRateAndLoopWhole) {
  const auto first = testdata::EncodeAdp(Music(12, 3000, 22050), 22050);
  const auto second = testdata::EncodeAdp(Music(13, 2000), 44100);
  Write("Arcturus/music.pak",
        testdata::MusicPak({{"m01.adp", first.entry, 3000}, {"m02.adp", second.entry, 2000}}));
  // The entry is stored as "m01.adp" and requested as "01.adp", so the loader has to add the "m".
  const Loaded loaded = Load(-13, u"01.adp(music.pak)");
  ASSERT_TRUE(loaded.hasPcm);
  // The expected samples come from the engine's own decoder. This test is therefore about finding
  // and handing over the entry; it doesn't judge the decoding itself.
  std::vector<uint8_t> expected(6 * first.entry.size());
  const auto result = engine::DecodeAdp(first.entry, expected, {});
  expected.resize(result.outputBytes);
  EXPECT_EQ(loaded.pcm, expected);
  EXPECT_EQ(loaded.rate, 22050);
  // The 3,000 frames recorded in the index, at four bytes each.
  EXPECT_EQ(loaded.totalBytes, 12000);
  EXPECT_EQ(loaded.loop, (LoopPoints{0, 3000}));
  EXPECT_EQ(loaded.capacity, 6 * first.entry.size());
  EXPECT_FALSE(Load(-13, u"03.adp(music.pak)").hasPcm);

  // An index longer than the first read of the file's end (4,000 records),
  // the entry wanted at its start.
  std::vector<testdata::PakEntrySpec> many = {{"m01.adp", first.entry, 3000}};
  // The index stands at the end of the file, so a first read from there sees the last records and
  // misses the one at the start.
  for (int i = 0; i < 4000; ++i) many.push_back({"x99.adp", {0x00}, 1});
  Write("Arcturus/music.pak", testdata::MusicPak(many));
  EXPECT_EQ(Load(-13, u"01.adp(music.pak)").pcm, expected);
}

TEST_F(GameTrackLoading, ALongTrackIsReadyAfterTheFirstPartAndStopsWhenAborted) {
  const auto pcm = Music(14, 100000);  // 400,000 bytes
  Write("BR4_WIN/wave/VT05DA.wav", testdata::WavImage(pcm));
  // The same file loaded without a stop, to show that the shortened result below comes from the
  // request alone.
  const Loaded whole = Load(17, u"VT05DA.wav");
  EXPECT_EQ(whole.pcm, PcmBytes(pcm));

  // A stop asked before the load: the first 131,072 bytes, then one piece of
  // 65,536 after which the loader sees the request and ends.
  const Loaded aborted = Load(17, u"VT05DA.wav", {}, true);
  EXPECT_EQ(aborted.ready, 1);
  // The full length is known from the header and stands even though the load ended early.
  EXPECT_EQ(aborted.totalBytes, 400000);
  ASSERT_EQ(aborted.pcm.size(), 131072u + 65536u);
  // What was published has to be the beginning of the track without a gap, since a player may
  // already be reading it.
  EXPECT_TRUE(std::equal(aborted.pcm.begin(), aborted.pcm.end(), PcmBytes(pcm).begin()));

  // A coded track is stopped by its decoder, which looks after every frame.
  const auto coded = testdata::EncodeMsAdpcmStream(Music(15, 100000));
  Write("X_NEXT/data/bgm/XANA002.dec", coded.bytes);
  const Loaded decoded = Load(10, u"XANA002.dec", {}, true);
  EXPECT_EQ(decoded.totalBytes, EstimateMsAdpcmTotalBytes(coded.bytes.size())) << "stopped: still the estimate";
  // Less than one decoded block at four bytes a frame: the decoder stopped inside the first one.
  EXPECT_LT(decoded.pcm.size(), 4 * testdata::kMsAdpcmFramesPerBlock);
}

TEST_F(GameTrackLoading, Mp3TracksDecodeWholeAndLoopTheirLength) {
  const auto mp3 = testdata::EncodeMp3(Music(11, 2 * 44100), testdata::Mp3Encoding{});
  ASSERT_FALSE(mp3.bytes.empty());
  // Stored in capitals and requested in small letters, so the name has to be found without regard
  // to case.
  Write("SWORDA/MUSIC/01.MP3", mp3.bytes);
  const Loaded loaded = Load(-11, u"01.mp3");
  ASSERT_TRUE(loaded.hasPcm);
  EXPECT_EQ(loaded.rate, 44100);
  // Coding to MP3 adds some silence at the ends, so the length is checked to within two MPEG
  // frames of 1,152 samples.
  EXPECT_NEAR(loaded.totalBytes / 4, 2 * 44100, 1152 * 2) << "the file's own length";
  EXPECT_EQ(loaded.loop.start, 0);
  EXPECT_EQ(loaded.loop.length, loaded.totalBytes / 4) << "the whole track loops";
  EXPECT_EQ(loaded.ready, 1);
  // One second more than the stated length: 44,100 frames of four bytes are 176,400.
  EXPECT_EQ(loaded.capacity, static_cast<size_t>(loaded.totalBytes) + 176400);
  ASSERT_GE(loaded.pcm.size(), static_cast<size_t>(loaded.totalBytes) / 2);
  size_t sounding = 0;
  for (size_t i = 0; i + 1 < loaded.pcm.size(); i += 2) {
    // Counts samples that are not zero. A sample is two bytes, so a quarter of the byte count, the
    // limit below, is half of all samples.
    sounding += loaded.pcm[i] != 0 || loaded.pcm[i + 1] != 0;
  }
  EXPECT_GT(sounding, loaded.pcm.size() / 4) << "the music is decoded, not silence";

  // Zero bytes hold no MPEG sync pattern, so no frame can be found in the file.
  Write("SWORDA/MUSIC/02.mp3", std::vector<uint8_t>(4096, 0));
  EXPECT_FALSE(Load(-11, u"02.mp3").hasPcm) << "no frame: an empty track";
}

// A file's length in frames is its duration times its own rate, whatever the
// rate: a 48 kHz track is not cut short, a 32 kHz one not padded with silence.
TEST_F(GameTrackLoading, Mp3TracksOfEveryRateLastAsLongAsTheirStream) {
  // From 32,000 Hz up these are MPEG-1 rates, 16,000 to 24,000 belong to MPEG-2, and the two
  // lowest to its 2.5 extension.
  for (const int rate : {48000, 44100, 32000, 24000, 22050, 16000, 11025, 8000}) {
    SCOPED_TRACE(rate);
    testdata::Mp3Encoding encoding;
    encoding.rate = rate;
    encoding.vbr = true;  // its "Xing" header counts the frames: the duration is exact
    // Two seconds at each rate.
    const auto mp3 = testdata::EncodeMp3(Music(31, 2 * static_cast<size_t>(rate), rate), encoding);
    ASSERT_FALSE(mp3.bytes.empty());
    Write("SWORDA/MUSIC/03.mp3", mp3.bytes);
    const Loaded loaded = Load(-11, u"03.mp3");
    ASSERT_TRUE(loaded.hasPcm);
    EXPECT_EQ(loaded.rate, rate);
    // A Layer III frame has 1,152 samples in MPEG-1 and half as many at the lower rates.
    const int samplesPerFrame = rate >= 32000 ? 1152 : 576;
    const int64_t streamFrames = int64_t{mp3.frames} * samplesPerFrame;
    // Within one MPEG frame (the header frame) and the millisecond the duration is counted in.
    EXPECT_NEAR(loaded.totalBytes / 4, streamFrames, samplesPerFrame + rate / 1000);
    EXPECT_EQ(loaded.loop.length, loaded.totalBytes / 4);
  }
}

// Bytes this process has read from files so far.
uint64_t BytesReadSoFar() {
  // Linux keeps this count for the whole process. It covers read calls even when the data comes
  // from the page cache, so a file just written still counts.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  // Without the entry the measurement would mean nothing, so the test fails instead of comparing
  // zeros.
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// 8 MiB of index records that name nothing asked for and point past the end
// of the file, so that nothing in them says where the index ends: the walk
// gives up after a bounded read instead of reading the archive to its end.
TEST_F(GameTrackLoading, ACorruptIndexEndsTheWalkWithoutReadingTheWholeArchive) {
  constexpr size_t kIndexBytes = 8u << 20;
  // An archive of nothing but 16-byte records from `indexStart` to its end.
  const auto indexed = [&](uint8_t version, size_t indexStart) {
    std::vector<uint8_t> archive(indexStart + kIndexBytes, 0);
    archive[4] = version;
    for (size_t at = indexStart; at + 16 <= archive.size(); at += 16) {
      std::memcpy(&archive[at], "junk", 4);
      testdata::PutLe32(archive, at + 8, 100);
      // The position of the entry's data, close to 4 GiB and so far behind the end of this file.
      testdata::PutLe32(archive, at + 12, 0xFFFFFF00u);
    }
    return archive;
  };
  // Records of 33 bytes from byte 8 on, as many as fit into 8 MiB, with 40 bytes left free at the
  // end of the file.
  std::vector<uint8_t> pak(8 + kIndexBytes / 33 * 33 + 40, 0);
  for (size_t at = 8; at + 33 + 40 <= pak.size(); at += 33) {
    testdata::PutLe32(pak, at, 0xFFFFFF00u);
    testdata::PutLe32(pak, at + 4, 0x80);
    testdata::PutLe32(pak, at + 8, 1000);
    std::memcpy(&pak[at + 12], "junk.adp", 8);
  }
  Write("DIN/bgm.arc", indexed(2, 32));
  Write("ZWEI/wav.dat", indexed(3, 44));
  Write("Arcturus/music.pak", pak);
  struct Case {
    SourceKind kind;
    std::u16string target;
  };
  for (const Case& c :
       {Case{16, u"dinow_01(bgm.arc)"}, Case{14, u"bgm01(wav.dat)"}, Case{-13, u"01.adp(music.pak)"}}) {
    SCOPED_TRACE(std::string(c.target.begin(), c.target.end()));
    // The difference of two readings is what the load has read, plus the few bytes of the second
    // reading itself.
    const uint64_t before = BytesReadSoFar();
    const Loaded loaded = Load(c.kind, c.target);
    const uint64_t read = BytesReadSoFar() - before;
    EXPECT_FALSE(loaded.hasPcm);
    // Half the length of the index, so a walk through all of it could not pass.
    EXPECT_LT(read, 4u << 20) << "bytes read for an index of 8 MiB";
  }
}

// A record claiming an entry of 3 GiB in an archive that long (sparse): the
// buffer gets the cap every track length has, not six times the claim.
TEST_F(GameTrackLoading, AnEntryClaimingThreeGibibytesGetsABufferNoLongerThanAnyTrack) {
  const uint64_t claimed = uint64_t{3} << 30;
  std::vector<testdata::ArchiveEntrySpec> entries = {{"dinow_01", {}}};
  // 3 GiB still fits the 32-bit size field, though it is more than a signed 32-bit length can
  // hold.
  entries[0].recordedSize = static_cast<uint32_t>(claimed);
  Write("DIN/bgm.arc", testdata::IndexedArchive(2, 32, entries));
  const fs::path archive = prefix / "drive_c" / "Falcom" / "DIN" / "bgm.arc";
  // Makes the file as long as the record claims, so the size isn't refused for pointing past the
  // end. The added part takes up no disk space.
  fs::resize_file(archive, 64 + claimed);
  const Loaded loaded = Load(16, u"dinow_01(bgm.arc)", {}, true);  // stopped at once: its data is silence
  ASSERT_TRUE(loaded.hasPcm);
  // Six times the claim would be 18 GiB.
  EXPECT_EQ(loaded.capacity, kMaxTrackBytes);
  EXPECT_EQ(loaded.totalBytes, static_cast<int32_t>(kMaxTrackBytes));
}

TEST_F(GameTrackLoading, WhatCannotBeFoundLeavesAnEmptyTrack) {
  const auto pcm = Music(16, 100);
  // A proper track in the same folder, so the folder itself is found and a failure of game 17 is
  // down to the requested name.
  Write("BR4_WIN/wave/VT05DA.wav", testdata::WavImage(pcm));
  Write("secret.wav", testdata::WavImage(pcm));  // C:\FALCOM\secret.wav, outside every game
  std::vector<uint8_t> noData = testdata::WavImage(pcm);
  // Chunk names are matched by case, so "Data" is not the data chunk and the file has no samples
  // to offer.
  noData[36] = 'D';
  Write("BR4_WIN/wave/nodata.wav", noData);
  // One archive is empty and the next one is shorter than its own header, so even the first read
  // comes back short.
  Write("Arcturus/music.pak", {});
  Write("ZWEI/wav.dat", {1, 2, 3});
  // A FIFO where a track should be: opening it must not wait for a writer.
  ASSERT_EQ(::mkfifo((prefix / "drive_c" / "Falcom" / "BR4_WIN" / "wave" / "fifo.wav").c_str(), 0600), 0);
  struct Case {
    SourceKind kind;
    std::u16string target;
  };
  // Besides missing files, the list has a path that climbs out of the game's folder to a file that
  // exists, an absolute path, and games whose folder was not created. Game 3 is no game of this
  // loader: its music is streamed from Ogg files.
  for (const Case& c : {Case{17, u"missing.wav"}, Case{17, u"..\\..\\secret.wav"}, Case{17, u"/etc/passwd"},
                        Case{17, u"nodata.wav"}, Case{17, u"fifo.wav"}, Case{-13, u"01.adp(music.pak)"},
                        Case{14, u"bgm01(wav.dat)"}, Case{16, u"dinow_01(bgm.arc)"}, Case{3, u"VT05DA.wav"},
                        Case{-11, u"01.mp3"}}) {
    SCOPED_TRACE(std::string(c.target.begin(), c.target.end()));
    const Loaded loaded = Load(c.kind, c.target);
    EXPECT_FALSE(loaded.hasPcm);
    EXPECT_EQ(loaded.totalBytes, 0);
  }
}

TEST_F(GameTrackLoading, SideFilesOfTrackResolutionByFolder) {
  // A list with one line for SSO001: the start varies and the end is at 2,000 ms.
  const auto list = [](int64_t startMs) {
    return testdata::LoopListFile({testdata::LoopListLine("SSO001", startMs, 2000)});
  };
  Write("SORO_WIN/WAVE_CD.DAT", list(100));
  // The two lists differ in the start, so the loop read shows which of them was used.
  Write("SORO_WIN/WAVE_DVD.DAT", list(90));
  fs::create_directories(prefix / "drive_c" / "Falcom" / "SORO_WIN" / "WAVE" / "WAVE22");
  auto location = EnterMusicLocation(13, record, env);
  ASSERT_TRUE(location);
  // At 22,050 Hz, 100 ms are 2,205 frames and 2,000 ms are 44,100, and the length is the
  // difference.
  EXPECT_EQ(ReadSorcerianLoop(*location, u"SSO001"), (LoopPoints{2205, 44100 - 2205}));
  fs::create_directories(prefix / "drive_c" / "Falcom" / "SORO_WIN" / "WAVE" / "WAVE44");
  // Entered again because the folder is chosen on entering. With "WAVE44" there as well, it is
  // preferred to "WAVE22", and the other list goes with it.
  location = EnterMusicLocation(13, record, env);
  // 90 ms at 44,100 Hz are 3,969 frames by exact arithmetic, but 3,968 is expected. A change in
  // how the reader rounds would show here.
  EXPECT_EQ(ReadSorcerianLoop(*location, u"SSO001"), (LoopPoints{3968, 88200 - 3968}));
  EXPECT_EQ(ReadSorcerianLoop(*location, u"SSO002"), LoopPoints{});

  Write("YS12_CMP/ys1_win/wave/wave_44/ys100_44.pos", testdata::PosFile(0, 5000));
  Write("YS12_CMP/ys1_win/wave/wave_44/ys101_44.pos", testdata::PosFile(10, 5000));
  location = EnterMusicLocation(11, record, env);
  ASSERT_TRUE(location);
  // Under this rule a start of 0 means no loop, even with an end of 5,000 in the file.
  EXPECT_EQ(ReadPosFileIn(*location, u"ys100_44.pos", PosRule::kZeroStartMeansNone), LoopPoints{});
  EXPECT_EQ(ReadPosFileIn(*location, u"ys101_44.pos", PosRule::kZeroStartMeansNone), (LoopPoints{10, 4990}));
  EXPECT_EQ(ReadPosFileIn(*location, u"ys102_44.pos", PosRule::kZeroStartMeansNone), LoopPoints{});
}

TEST_F(GameTrackLoading, MoviesAreExtractedOnceInsideTheGameFolder) {
  const std::vector<uint8_t> movie(5000, 0x4D);
  // The movies have different lengths, so the size of the result tells which one was taken.
  Write("FS/Image/Stage.BKS", testdata::StageArchive({std::vector<uint8_t>(10, 1), movie}));
  fs::create_directories(prefix / "drive_c" / "Falcom" / "FS" / "music");
  const auto location = EnterMusicLocation(-14, record, env);
  ASSERT_TRUE(location);
  const fs::path target = prefix / "drive_c" / "Falcom" / "FS" / "Image" / "FS45.bik";
  // Both paths are relative to the music folder, hence the step up to reach "Image". Movies are
  // counted from one: number 2 is the one of 5,000 bytes.
  ASSERT_TRUE(ExtractMovieFromBks(*location, u"..\\Image\\Stage.BKS", 2, u"..\\Image\\FS45.bik"));
  EXPECT_EQ(fs::file_size(target), movie.size());
  // One byte in place of the movie: a second extraction would bring the size back to 5,000.
  Write("FS/Image/FS45.bik", {9});  // an existing movie is left alone
  EXPECT_TRUE(ExtractMovieFromBks(*location, u"..\\Image\\Stage.BKS", 2, u"..\\Image\\FS45.bik"));
  EXPECT_EQ(fs::file_size(target), 1u);
  // Two steps up lead out of the game's folder "FS", so nothing may be written there.
  EXPECT_FALSE(ExtractMovieFromBks(*location, u"..\\Image\\Stage.BKS", 2, u"..\\..\\FS46.bik"));
  EXPECT_FALSE(ExtractMovieFromBks(*location, u"..\\Image\\Stage.BKS", 9, u"..\\Image\\FS47.bik"));
  // Asking for a movie the archive doesn't have must not leave an empty file behind, since an
  // existing file counts as already extracted.
  EXPECT_FALSE(fs::exists(prefix / "drive_c" / "Falcom" / "FS" / "Image" / "FS47.bik"));
}

}  // namespace
}  // namespace miravo::games
