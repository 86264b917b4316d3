/*
 * Checks the settings record against its exact bytes on disk, then loading, conversion of the
 * older files, the start-up decision and the choice of program folder. A table of fields with
 * their old and new offsets drives the layout and settings conversion tests. These write through
 * one route, the named members or raw bytes, and read back through the other, so a misplaced field
 * shows up. Tests that touch files work in a temporary folder of their own.
 */
#include "settings/settings_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <variant>
#include <vector>

#include "tests/support/temp_dir.h"

namespace miravo::settings {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;
using miravo::test::TempDir;

// ---------------------------------------------------------------------------
// Fixture helpers

Bytes ReadAll(const fs::path& file) {
  // A file that can't be opened reads as no bytes at all, which is why several tests assert the
  // size before they look at offsets.
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the code under test opens it. An existing file is truncated.
void WriteAll(const fs::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The copy avoids reading an int through a pointer that may not be aligned for it. Four bytes must
// exist at the offset, since nothing checks the range here.
int32_t IntAt(const Bytes& b, size_t offset) {
  int32_t v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}

void PutInt(Bytes& b, size_t offset, int32_t v) { std::memcpy(b.data() + offset, &v, 4); }

// The zero-terminated UTF-16LE string of a 1024-unit field at `offset`.
std::u16string StringAt(const Bytes& b, size_t offset) {
  // Reading stops after 1024 units even if no zero is found, so a field without a terminator can't
  // run into the next one. The caller must make sure the field lies inside the buffer.
  std::u16string s;
  for (size_t i = 0; i < kSettingsStringUnits; ++i) {
    char16_t u;
    std::memcpy(&u, b.data() + offset + 2 * i, 2);
    if (u == 0) break;
    s += u;
  }
  return s;
}

// Only the text and one zero are written. Bytes behind them keep what the buffer held, so the
// callers start from zeroed buffers.
void PutAnsi(Bytes& b, size_t offset, const std::string& s) {
  std::memcpy(b.data() + offset, s.data(), s.size());
  b[offset + s.size()] = '\0';
}

// Takes the record as it lies in memory. Comparing this with a file proves that the record is
// stored byte for byte, with nothing before, between or after the fields.
Bytes RecordBytes(const SettingsRecord& r) {
  const char* p = reinterpret_cast<const char*>(&r);
  return Bytes(p, p + sizeof r);
}

// ---------------------------------------------------------------------------
// The file layout as documented: offset in Quillonu.dat, offset in the old
// Quillon.dat (-1 when the field is new), default, and the named member.

using IntRef = int32_t& (*)(SettingsRecord&);
using StrRef = char16_t (&(*)(SettingsRecord&))[kSettingsStringUnits];

// Exactly one of intRef and strRef is set, and it must match the alternative held in value,
// because the tests choose the std::get type by isString(). size() is the width in the new file;
// an old string takes 1024 bytes instead of 2048.
struct Field {
  const char* name;
  size_t offset;
  long ansi;
  std::variant<int32_t, std::u16string> value;
  IntRef intRef = nullptr;
  StrRef strRef = nullptr;

  bool isString() const { return strRef != nullptr; }
  size_t size() const { return isString() ? 2048 : 4; }
};

// The member name serves twice, as the label in failure messages and inside the accessor. The
// lambda captures nothing, which lets it convert to the plain function pointer that Field stores.
#define INT(f, off, ansi, def)                                                                \
  Field {                                                                                     \
#f, off, ansi, int32_t{def }, [](SettingsRecord & r) -> int32_t& { return r.f; }, nullptr \
  }
// The rectangle is listed as four separate integers, so each element has its own offset and
// distinct test value.
#define RECT(i, off, ansi)                                                        \
  Field {                                                                         \
    "videoFreeRect[" #i "]", off, ansi, int32_t{0},                               \
        [](SettingsRecord& r) -> int32_t& { return r.videoFreeRect[i]; }, nullptr \
  }
#define STR(f, off, ansi, def)                                                      \
  Field {                                                                           \
#f, off, ansi, std::u16string(def), nullptr,                                    \
        [](SettingsRecord & r) -> char16_t(&)[kSettingsStringUnits] { return r.f; } \
  }

// Entries must stay in file order, because the tiling test adds up their sizes as it goes. The
// index also picks the test values, so inserting an entry shifts the values of those behind it.
// The first string shows the two widths: its successor starts at 0x0800 in the new file and at
// 0x0400 in the old one.
const std::vector<Field>& Fields() {
  static const std::vector<Field> fields = {
      STR(folderYSF, 0x0000, 0x0000, u"C:\\FALCOM\\YSF_WIN"),
      STR(folderYS6, 0x0800, 0x0400, u"C:\\FALCOM\\YS6_WIN"),
      STR(folderFC, 0x1000, 0x0800, u"C:\\FALCOM\\ED6_WIN"),
      STR(folderSC, 0x1800, 0x0C00, u"C:\\FALCOM\\ED_SORA2"),
      INT(videoZoomMode, 0x2000, 0x1000, 0),
      INT(spectrumOn, 0x2004, 0x1004, 1),
      INT(spectrumStereo, 0x2008, 0x1008, 0),
      INT(multiPlaySequential, 0x200C, 0x100C, 0),
      INT(loopsBeforeNext, 0x2010, 0x1010, 2),
      INT(multiYS6, 0x2014, 0x1014, 0),
      INT(multiYSF, 0x2018, 0x1018, 0),
      INT(multiFC, 0x201C, 0x101C, 0),
      INT(multiSC, 0x2020, 0x1020, 0),
      INT(mainWindowLeft, 0x2024, 0x1024, -10000),
      INT(mainWindowTop, 0x2028, 0x1028, -10000),
      INT(videoWindowLeft, 0x202C, 0x102C, -10000),
      INT(videoWindowTop, 0x2030, 0x1030, -10000),
      STR(folderYSO, 0x2034, 0x1034, u"C:\\FALCOM\\YSO_WIN"),
      INT(multiYSO, 0x2834, 0x1434, 0),
      STR(folder3rd, 0x2838, 0x1438, u"C:\\FALCOM\\ED_SORA3"),
      INT(multi3rd, 0x3038, 0x1838, 0),
      STR(folderZWEIII, 0x303C, 0x183C, u"C:\\FALCOM\\ZWEI2"),
      INT(multiZWEIII, 0x383C, 0x1C3C, 0),
      INT(dsoundVolumePos, 0x3840, 0x1C40, 1),
      INT(videoRenderer, 0x3844, 0x1C44, 0),
      STR(folderYsC, 0x3848, 0x1C48, u"C:\\FALCOM\\YSC"),
      INT(multiYsC1, 0x4048, 0x2048, 0),
      INT(multiYsC2, 0x404C, 0x204C, 0),
      STR(folderXA, 0x4050, 0x2050, u"C:\\FALCOM\\X_NEXT"),
      INT(multiXA, 0x4850, 0x2450, 0),
      STR(folderYs12_1, 0x4854, 0x2454, u"C:\\FALCOM\\YS12_CMP\\ys1_win"),
      INT(multiYs12_1, 0x5054, 0x2854, 0),
      INT(multiYs12_2, 0x5058, 0x2858, 0),
      STR(folderSor, 0x505C, 0x285C, u"C:\\FALCOM\\SORO_WIN"),
      INT(multiSor, 0x585C, 0x2C5C, 0),
      STR(folderYs12_2, 0x5860, 0x2C60, u"C:\\FALCOM\\YS12_CMP\\ys2_win"),
      STR(folderZwei, 0x6060, 0x3060, u"C:\\FALCOM\\ZWEI"),
      INT(multiZwei, 0x6860, 0x3460, 0),
      STR(folderGurumin, 0x6864, 0x3464, u"C:\\FALCOM\\GURUMIN"),
      INT(multiGurumin, 0x7064, 0x3864, 0),
      STR(folderDino, 0x7068, 0x3868, u"C:\\FALCOM\\DIN"),
      INT(multiDino, 0x7868, 0x3C68, 0),
      RECT(0, 0x786C, 0x3C6C),
      RECT(1, 0x7870, 0x3C70),
      RECT(2, 0x7874, 0x3C74),
      RECT(3, 0x7878, 0x3C78),
      STR(folderBr4, 0x787C, 0x3C7C, u"C:\\FALCOM\\BR4_WIN"),
      INT(multiBr4, 0x807C, 0x407C, 0),
      STR(folderED3, 0x8080, 0x4080, u"C:\\FALCOM\\ED3_XP"),
      INT(multiED3, 0x8880, 0x4480, 0),
      STR(folderED4, 0x8884, 0x4484, u"C:\\FALCOM\\ED4_XP"),
      INT(multiED4, 0x9084, 0x4884, 0),
      STR(folderED5, 0x9088, 0x4888, u"C:\\FALCOM\\ED5_XP"),
      INT(multiED5, 0x9888, 0x4C88, 0),
      STR(folderTUKI, 0x988C, 0x4C8C, u"C:\\FALCOM\\SWORDA"),
      STR(folderNishi, 0xA08C, 0x508C, u"C:\\FALCOM\\ZEP_WIN"),
      STR(folderArc, 0xA88C, 0x548C, u"C:\\FALCOM\\Arcturus"),
      STR(folderSan1, 0xB08C, 0x588C, u"C:\\FALCOM\\FS"),
      STR(folderSan2, 0xB88C, 0x5C8C, u"C:\\FALCOM\\FS2"),
      INT(videoFullScreen, 0xC08C, 0x608C, 0),
      INT(useEvrByDefault, 0xC090, 0x6090, 1),
      INT(useDesktopComposition, 0xC094, 0x6094, 1),
      INT(useGlass, 0xC098, 0x6098, 0),
      INT(playlistOpen, 0xC09C, 0x609C, 0),
      INT(useFfdshow, 0xC0A0, 0x60A0, 1),
      INT(vobMultiStream, 0xC0A4, -1, 0),
      INT(noHaali, 0xC0A8, -1, 0),
      INT(spcKpiGain, 0xC0AC, -1, 1),
      INT(mp3Gain, 0xC0B0, -1, 1),
      INT(kpiGain, 0xC0B4, -1, 1),
      STR(mainFontName, 0xC0B8, -1, u"Consolas"),
      STR(listFontName, 0xC8B8, -1, u"メイリオ"),
      INT(mp3DecoderPath, 0xD0B8, -1, 0),
      INT(askAudioStream, 0xD0BC, -1, 1),
      INT(savePlayPosition, 0xD0C0, -1, 0),
  };
  return fields;
}

#undef INT
#undef RECT
#undef STR

// A value for field i that differs from its default and from every other field.
int32_t DistinctInt(size_t i) { return 7000 + static_cast<int32_t>(i); }
// The letter repeats every 26 fields, but the run of x grows with the index: fields 0 and 26 both
// get an A, followed by 1 and 27 x. The text is i + 10 units long, well within a field.
std::u16string DistinctString(size_t i) {
  return u"E:\\ゲーム\\" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"\\" +
         std::u16string(i + 1, u'x');
}

TEST(SettingsRecordLayout, TableTilesBothRecordsWithoutGaps) {
  // Guards the table itself, so the checks below test the real format.
  size_t next = 0;
  // Advances only on fields the old file has. New fields are skipped, so the old offsets must join
  // up across them.
  long nextAnsi = 0;
  for (const Field& f : Fields()) {
    EXPECT_EQ(f.offset, next) << f.name;
    next = f.offset + f.size();
    if (f.ansi >= 0) {
      EXPECT_EQ(f.ansi, nextAnsi) << f.name;
      nextAnsi = f.ansi + (f.isString() ? 1024 : 4);
    }
  }
  EXPECT_EQ(next, kSettingsRecordSize);
  EXPECT_EQ(nextAnsi, static_cast<long>(kLegacySettingsRecordSize));
}

// Compares the saved bytes with the literal offsets and defaults of the table rather than with the
// struct, so a moved member or a changed default fails under the field's name.
TEST(SettingsRecordLayout, EveryFieldSavesAtItsOffsetWithItsDefault) {
  TempDir dir;
  ASSERT_TRUE(SaveSettings(dir.path(), DefaultSettings()));
  const Bytes file = ReadAll(dir.path() / "Quillonu.dat");
  ASSERT_EQ(file.size(), kSettingsRecordSize);
  for (const Field& f : Fields()) {
    if (f.isString()) {
      EXPECT_EQ(StringAt(file, f.offset), std::get<std::u16string>(f.value)) << f.name;
      // A default string is followed by zeros only.
      const size_t used = 2 * (std::get<std::u16string>(f.value).size());
      EXPECT_TRUE(std::all_of(file.begin() + f.offset + used, file.begin() + f.offset + 2048, [](char c) {
        return c == 0;
      })) << f.name;
    } else {
      EXPECT_EQ(IntAt(file, f.offset), std::get<int32_t>(f.value)) << f.name;
    }
  }
}

// Sets the members by name and looks for the values by offset. As no two fields share a value,
// swapped or overlapping members can't pass unnoticed.
TEST(SettingsRecordLayout, EveryNamedFieldWritesItsOwnBytes) {
  SettingsRecord r = DefaultSettings();
  for (size_t i = 0; i < Fields().size(); ++i) {
    const Field& f = Fields()[i];
    if (f.isString()) {
      SetString(f.strRef(r), DistinctString(i));
    } else {
      f.intRef(r) = DistinctInt(i);
    }
  }
  TempDir dir;
  ASSERT_TRUE(SaveSettings(dir.path(), r));
  const Bytes file = ReadAll(dir.path() / "Quillonu.dat");
  ASSERT_EQ(file.size(), kSettingsRecordSize);
  for (size_t i = 0; i < Fields().size(); ++i) {
    const Field& f = Fields()[i];
    if (f.isString()) {
      EXPECT_EQ(StringAt(file, f.offset), DistinctString(i)) << f.name;
    } else {
      EXPECT_EQ(IntAt(file, f.offset), DistinctInt(i)) << f.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Strings

TEST(SettingsStrings, LongValuesAreCutAndFieldsStayTerminated) {
  // A field of 1024 units holds at most 1023 units of text, because the last is kept for the zero.
  // The first case fills it exactly; the second must be cut to the same length.
  SettingsRecord r = DefaultSettings();
  SetString(r.folderFC, std::u16string(1023, u'd'));
  EXPECT_EQ(GetString(r.folderFC), std::u16string(1023, u'd'));
  EXPECT_EQ(r.folderFC[1023], u'\0');

  SetString(r.folderFC, std::u16string(5000, u'e'));
  EXPECT_EQ(GetString(r.folderFC), std::u16string(1023, u'e'));
  EXPECT_EQ(r.folderFC[1023], u'\0');

  // A pair that would straddle the cut is left out whole.
  SetString(r.folderFC, std::u16string(1022, u'f') + u"\U0001F3B5");
  // The character beyond the basic plane takes two units, which would be the 1023rd and 1024th.
  // Only one of them fits, so the text ends at 1022 instead of with half a pair.
  EXPECT_EQ(GetString(r.folderFC), std::u16string(1022, u'f'));

  // A shorter value leaves no remains of the longer one before it.
  SetString(r.folderFC, u"C:\\x");
  EXPECT_EQ(GetString(r.folderFC), u"C:\\x");
  // The new text takes units 0 to 3, so the check for zeros starts at 4 and includes the
  // terminator.
  EXPECT_TRUE(std::all_of(r.folderFC + 4, r.folderFC + kSettingsStringUnits, [](char16_t u) { return u == 0; }));

  // A field read from a file may lack its terminator; it still ends at 1023.
  std::fill(std::begin(r.folderSC), std::end(r.folderSC), u'g');
  EXPECT_EQ(GetString(r.folderSC), std::u16string(1023, u'g'));
}

TEST(SettingsFile, FolderOf1023CharactersSurvivesSaveAndLoad) {
  TempDir dir;
  SettingsRecord r = DefaultSettings();
  // The start is 6 units long and the loop adds one unit at a time, so it ends at exactly 1023.
  std::u16string longest = u"D:\\音楽\\";
  while (longest.size() < 1023) longest += u"空";
  SetString(r.folderSan2, longest);  // the last string before the integers at the end
  // With 8 more units this text is too long and must come back cut to the same value as longest.
  SetString(r.folderYSF, longest + u"overflow");
  ASSERT_TRUE(SaveSettings(dir.path(), r));
  EXPECT_EQ(fs::file_size(dir.path() / "Quillonu.dat"), kSettingsRecordSize);

  SettingsRecord loaded;
  ASSERT_TRUE(LoadSettings(dir.path(), loaded));
  EXPECT_EQ(GetString(loaded.folderSan2), longest);
  EXPECT_EQ(GetString(loaded.folderYSF), longest);
  EXPECT_EQ(loaded.videoFullScreen, 0);  // the next field is untouched
  EXPECT_EQ(loaded.useEvrByDefault, 1);
}

// ---------------------------------------------------------------------------
// Loading and saving

TEST(SettingsFile, EmptyFolderGivesDefaultsAndTheFirstSaveWritesTheWholeRecord) {
  TempDir dir;
  SettingsRecord r;
  // The pattern differs from the defaults, so any byte that a failed load leaves untouched is
  // caught by the comparison below. A missing file returns false and still leaves a complete
  // default record behind.
  std::memset(&r, 0x55, sizeof r);
  EXPECT_FALSE(LoadSettings(dir.path(), r));
  EXPECT_EQ(RecordBytes(r), RecordBytes(DefaultSettings()));
  EXPECT_EQ(r.mainWindowLeft, -10000);

  ASSERT_TRUE(SaveSettings(dir.path(), r));
  EXPECT_EQ(ReadAll(dir.path() / "Quillonu.dat"), RecordBytes(r));
  // The temporary file is gone: the folder holds the settings file only.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A file shorter than the record is valid: its bytes replace the front of the defaults and the
// rest stays, even in the middle of a field. Length 0x0801 ends one byte into folderYS6, and
// 0x2026 ends two bytes into mainWindowLeft at 0x2024. An existing file of length 0 counts as
// loaded and gives pure defaults, unlike a missing one.
TEST(SettingsFile, ShortFileOverlaysOnlyTheBytesItHolds) {
  // 49,316 bytes is a file from before the last fields existed; the other
  // lengths end inside a string, inside an integer and one byte short.
  std::mt19937 rng(1234);
  for (const size_t length :
       {size_t{0}, size_t{1}, size_t{0x0801}, size_t{0x2026}, size_t{49316}, kSettingsRecordSize - 1}) {
    SCOPED_TRACE(length);
    TempDir dir;
    Bytes file(length);
    for (char& c : file) c = static_cast<char>(rng() | 1);  // never a zero byte
    WriteAll(dir.path() / "Quillonu.dat", file);

    // The record is not filled in beforehand, so what lies past the file's end must come from
    // LoadSettings itself.
    SettingsRecord r;
    ASSERT_TRUE(LoadSettings(dir.path(), r));
    const Bytes got = RecordBytes(r);
    const Bytes defaults = RecordBytes(DefaultSettings());
    // The two comparisons meet at length and together span the whole record.
    EXPECT_TRUE(std::equal(file.begin(), file.end(), got.begin()));
    EXPECT_TRUE(std::equal(defaults.begin() + length, defaults.end(), got.begin() + length));
  }
}

TEST(SettingsFile, FileEndingBeforeTheNewFieldsKeepsTheirDefaults) {
  TempDir dir;
  SettingsRecord old = DefaultSettings();
  old.loopsBeforeNext = 9;
  old.useFfdshow = 0;
  // These fields lie behind the cut, so the 77 must vanish and the default of 1 appear in its
  // place.
  old.spcKpiGain = old.mp3Gain = old.kpiGain = old.askAudioStream = 77;  // not in the file
  Bytes file = RecordBytes(old);
  // 49316 is 0xC0A4, the offset of vobMultiStream, so the file ends exactly between two fields.
  file.resize(49316);
  WriteAll(dir.path() / "Quillonu.dat", file);

  SettingsRecord r;
  ASSERT_TRUE(LoadSettings(dir.path(), r));
  EXPECT_EQ(r.loopsBeforeNext, 9);
  EXPECT_EQ(r.useFfdshow, 0);
  EXPECT_EQ(r.vobMultiStream, 0);
  EXPECT_EQ(r.noHaali, 0);
  EXPECT_EQ(r.spcKpiGain, 1);
  EXPECT_EQ(r.mp3Gain, 1);
  EXPECT_EQ(r.kpiGain, 1);
  EXPECT_EQ(r.askAudioStream, 1);
  EXPECT_EQ(r.savePlayPosition, 0);
  EXPECT_EQ(GetString(r.mainFontName), u"Consolas");
  EXPECT_EQ(GetString(r.listFontName), u"メイリオ");
}

// Loading neither checks ranges nor repairs values: the first record's worth of bytes is taken as
// it is and the 40000 behind it are ignored. Code that uses a loaded value must therefore expect
// any integer, and strings without a terminator.
TEST(SettingsFile, GarbageAndOverlongFilesLoadAsTheyStand) {
  TempDir dir;
  std::mt19937 rng(99);
  Bytes file(kSettingsRecordSize + 40000);
  for (char& c : file) c = static_cast<char>(rng());
  PutInt(file, 0xC0B0, 12345);  // mp3Gain far out of its range
  PutInt(file, 0x2010, -7);     // loopsBeforeNext negative
  WriteAll(dir.path() / "Quillonu.dat", file);

  SettingsRecord r;
  ASSERT_TRUE(LoadSettings(dir.path(), r));
  EXPECT_EQ(RecordBytes(r), Bytes(file.begin(), file.begin() + kSettingsRecordSize));
  EXPECT_EQ(r.mp3Gain, 12345);
  EXPECT_EQ(r.loopsBeforeNext, -7);
  // Random bytes may contain no zero within the field, so the length is bounded only by GetString.
  EXPECT_LE(GetString(r.folderYSF).size(), 1023u);

  // Saving puts the record back at its own size.
  ASSERT_TRUE(SaveSettings(dir.path(), r));
  EXPECT_EQ(fs::file_size(dir.path() / "Quillonu.dat"), kSettingsRecordSize);
}

// A save that can't succeed reports false. The first target folder does not exist; in the second
// case a folder bears the file's name, so the file can't take its place.
TEST(SettingsFile, UnwritableTargetIsSkippedQuietly) {
  TempDir dir;
  const SettingsRecord r = DefaultSettings();
  EXPECT_FALSE(SaveSettings(dir.path() / "missing", r));
  // A folder in the way of the file: the save fails and cleans up after itself.
  fs::create_directory(dir.path() / "Quillonu.dat");
  EXPECT_FALSE(SaveSettings(dir.path(), r));
  EXPECT_TRUE(fs::is_directory(dir.path() / "Quillonu.dat"));
  // The single entry is the blocking folder, so the failed save left no temporary file next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// ---------------------------------------------------------------------------
// Conversion of the old files

// Each old string as CP932 bytes and what it must become.
struct AnsiText {
  std::string cp932;
  std::u16string utf16;
};
// The texts mix one-byte and two-byte characters, so byte count and unit count differ: the third
// has 7 bytes and becomes 5 units. The empty text must stay last, because the playlist helper
// indexes modulo 3 to pass it over.
const AnsiText kAnsiTexts[] = {
    {"D:\\\x83\x51\x81\x5B\x83\x80\\\x8B\xF3\x82\xCC\x8B\x4F\x90\xD5", u"D:\\ゲーム\\空の軌跡"},
    {"C:\\FALCOM\\\x94\x92\x82\xAB\x96\x82\x8F\x97", u"C:\\FALCOM\\白き魔女"},
    {"\xB1\xB2\xB3\x87\x40\x81\x60", u"ｱｲｳ①～"},
    {"", u""},
};

// Field i gets text i % 4 followed by i % 7 letters z, so strings near each other differ.
// folderYSO is entry 17 and gets the second text with three z. The tests rebuild the expected
// value from the same two remainders, so a change here must be made there too.
Bytes LegacyFileWithDistinctFields() {
  Bytes file(kLegacySettingsRecordSize, '\0');
  for (size_t i = 0; i < Fields().size(); ++i) {
    const Field& f = Fields()[i];
    if (f.ansi < 0) continue;
    if (f.isString()) {
      PutAnsi(file, f.ansi, kAnsiTexts[i % std::size(kAnsiTexts)].cp932 + std::string(i % 7, 'z'));
    } else {
      PutInt(file, f.ansi, DistinctInt(i));
    }
  }
  return file;
}

// Conversion has two results, the record in memory and the new file, and they must agree. Fields
// that the old file lacks keep the defaults the record started with.
TEST(LegacySettings, EveryOldFieldReachesItsNewField) {
  TempDir dir;
  WriteAll(dir.path() / "Quillon.dat", LegacyFileWithDistinctFields());
  SettingsRecord r = DefaultSettings();
  ASSERT_TRUE(ConvertLegacySettings(dir.path(), r));

  const Bytes file = ReadAll(dir.path() / "Quillonu.dat");
  ASSERT_EQ(file.size(), kSettingsRecordSize);
  EXPECT_EQ(file, RecordBytes(r));
  for (size_t i = 0; i < Fields().size(); ++i) {
    const Field& f = Fields()[i];
    if (f.isString()) {
      const std::u16string want = f.ansi < 0
                                      ? std::get<std::u16string>(f.value)
                                      : kAnsiTexts[i % std::size(kAnsiTexts)].utf16 + std::u16string(i % 7, u'z');
      EXPECT_EQ(StringAt(file, f.offset), want) << f.name;
    } else {
      EXPECT_EQ(IntAt(file, f.offset), f.ansi < 0 ? std::get<int32_t>(f.value) : DistinctInt(i)) << f.name;
    }
  }
}

// An old field counts only if it is there in full; one that is cut off keeps its default. This
// differs from loading a short file in the new format, where single bytes of a field are taken
// over.
TEST(LegacySettings, OddOldFilesConvertWithoutHarm) {
  struct Case {
    const char* what;
    size_t length;
    bool unterminated;  // folderYSF fills its 1024 bytes with no zero
  };
  // Length 0x1012 ends two bytes into loopsBeforeNext at 0x1010, so that field stays at 2. Cutting
  // 10 bytes into folderYSO must leave its default path, not the start of the old one.
  for (const Case& c :
       {Case{"cut inside folderYSO", 0x1034 + 10, false}, Case{"cut inside an integer", 0x1012, false},
        Case{"empty", 0, false}, Case{"string without terminator", kLegacySettingsRecordSize, true},
        Case{"longer than the record", kLegacySettingsRecordSize + 5000, false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Bytes file = LegacyFileWithDistinctFields();
    // 0xB1 is a complete one-byte character, so the 1024 bytes turn into 1024 units, of which 1023
    // fit in the new field.
    if (c.unterminated) std::fill(file.begin(), file.begin() + 1024, '\xB1');
    // Cuts the file for the short cases and pads it for the long one, where the added bytes must
    // have no effect.
    file.resize(c.length, '\x81');
    WriteAll(dir.path() / "Quillon.dat", file);

    SettingsRecord r = DefaultSettings();
    ASSERT_TRUE(ConvertLegacySettings(dir.path(), r));
    SettingsRecord defaults = DefaultSettings();
    for (size_t i = 0; i < Fields().size(); ++i) {
      const Field& f = Fields()[i];
      // The end of the old field decides, not its start. New fields have no old offset and are
      // never whole.
      const bool whole = f.ansi >= 0 && static_cast<size_t>(f.ansi) + (f.isString() ? 1024 : 4) <= c.length;
      SettingsRecord& d = defaults;
      if (f.isString()) {
        std::u16string want = GetString(f.strRef(d));
        if (whole) want = kAnsiTexts[i % std::size(kAnsiTexts)].utf16 + std::u16string(i % 7, u'z');
        if (whole && c.unterminated && i == 0) want = std::u16string(1023, u'ｱ');
        EXPECT_EQ(GetString(f.strRef(r)), want) << f.name;
      } else {
        EXPECT_EQ(f.intRef(r), whole ? DistinctInt(i) : f.intRef(d)) << f.name;
      }
    }
    EXPECT_EQ(fs::file_size(dir.path() / "Quillonu.dat"), kSettingsRecordSize);
  }
}

// Without an old file the call returns false, leaves the caller's record alone and creates no
// file. This is unlike LoadSettings, which resets the record to defaults when its file is missing.
TEST(LegacySettings, MissingOldFileChangesNothing) {
  TempDir dir;
  SettingsRecord r = DefaultSettings();
  r.loopsBeforeNext = 4;
  EXPECT_FALSE(ConvertLegacySettings(dir.path(), r));
  EXPECT_EQ(r.loopsBeforeNext, 4);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// An old playlist: header (count first), entries of four CP932 strings and six
// integers, then `trailerInts` trailer values 11, 12, ...
struct OldPlaylist {
  int32_t count;
  int entriesPresent;
  int trailerInts;
};

// The count in the header is set apart from the number of entries actually written, which lets the
// cases below build files that contradict themselves. An entry is 4 * 1024 bytes of strings plus 6
// * 4 of integers, 4120 in total.
Bytes MakeOldPlaylist(const OldPlaylist& p) {
  Bytes file(40, '\0');
  PutInt(file, 0, p.count);
  for (int i = 1; i < 10; ++i) PutInt(file, 4 * i, 100 + i);
  for (int e = 0; e < p.entriesPresent; ++e) {
    Bytes entry(4120, '\0');
    // The entry number is appended as a digit, so strings of different entries differ even where
    // the text repeats.
    for (int s = 0; s < 4; ++s) PutAnsi(entry, 1024 * s, kAnsiTexts[(e + s) % 3].cp932 + std::to_string(e));
    // The value names its place: integer 2 of entry 1 is 2002.
    for (int k = 0; k < 6; ++k) PutInt(entry, 4096 + 4 * k, 1000 * (e + 1) + k);
    file.insert(file.end(), entry.begin(), entry.end());
  }
  for (int t = 0; t < p.trailerInts; ++t) {
    file.resize(file.size() + 4);
    PutInt(file, file.size() - 4, 11 + t);
  }
  return file;
}

TEST(LegacyPlaylist, EntriesWidenAndTheTrailerFillsItsDefaults) {
  struct Case {
    const char* what;
    OldPlaylist old;
    size_t partialEntryBytes;  // a cut-off entry after the complete ones
    int expectEntries;
    std::vector<int32_t> trailer;
  };
  // The stored count becomes the number of complete entries: a count of 5 with two entries and 100
  // stray bytes is written as 2. Trailer values that are absent become 0, 0, 1, 1, each on its
  // own, so half a trailer gives 11, 12, 1, 1. A negative count is treated as an empty list, and
  // its trailer is not read although it is there.
  const Case cases[] = {
      {"complete", {2, 2, 4}, 0, 2, {11, 12, 13, 14}},
      {"ends after the last entry", {2, 2, 0}, 0, 2, {0, 0, 1, 1}},
      {"half a trailer", {3, 3, 2}, 0, 3, {11, 12, 1, 1}},
      {"empty list", {0, 0, 4}, 0, 0, {11, 12, 13, 14}},
      {"count larger than the file holds", {5, 2, 0}, 100, 2, {0, 0, 1, 1}},
      {"negative count", {-3, 0, 4}, 0, 0, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Bytes old = MakeOldPlaylist(c.old);
    old.resize(old.size() + c.partialEntryBytes, 'q');
    WriteAll(dir.path() / "playlist.dat", old);
    ASSERT_TRUE(ConvertLegacyPlaylist(dir.path() / "playlist.dat", dir.path() / "playlistu.dat"));

    const Bytes got = ReadAll(dir.path() / "playlistu.dat");
    // Strings double in width and integers do not, so an entry grows from 4120 to 8216 bytes. Two
    // entries give 40 + 16432 + 16 = 16488.
    ASSERT_EQ(got.size(), 40 + 8216u * c.expectEntries + 16);
    EXPECT_EQ(IntAt(got, 0), c.expectEntries);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(IntAt(got, 4 * i), 100 + i);
    for (int e = 0; e < c.expectEntries; ++e) {
      const size_t base = 40 + 8216u * e;
      for (int s = 0; s < 4; ++s) {
        // substr picks the digit for entry e, which works for up to ten entries.
        const std::u16string want = kAnsiTexts[(e + s) % 3].utf16 + std::u16string(u"0123456789").substr(e, 1);
        EXPECT_EQ(StringAt(got, base + 2048 * s), want);
        // Cleared behind the terminator.
        EXPECT_TRUE(std::all_of(got.begin() + base + 2048 * s + 2 * want.size(),
                                got.begin() + base + 2048 * (s + 1), [](char b) { return b == 0; }));
      }
      // The integers follow the four widened strings, at 4 * 2048 = 8192 within the entry.
      for (int k = 0; k < 6; ++k) EXPECT_EQ(IntAt(got, base + 8192 + 4 * k), 1000 * (e + 1) + k);
    }
    const size_t trailer = 40 + 8216u * c.expectEntries;
    for (size_t t = 0; t < 4; ++t) EXPECT_EQ(IntAt(got, trailer + 4 * t), c.trailer[t]) << t;
  }
}

// Converting the settings also converts playlist.dat if it lies in the folder. Otherwise an
// existing playlistu.dat keeps its contents; once the old playlist is there, the new one is
// overwritten.
TEST(LegacyPlaylist, ConversionFollowsTheSettingsOnlyWhenTheOldPlaylistExists) {
  TempDir dir;
  WriteAll(dir.path() / "Quillon.dat", LegacyFileWithDistinctFields());
  WriteAll(dir.path() / "playlistu.dat", Bytes{'k', 'e', 'e', 'p'});
  SettingsRecord r = DefaultSettings();
  ASSERT_TRUE(ConvertLegacySettings(dir.path(), r));
  EXPECT_EQ(ReadAll(dir.path() / "playlistu.dat"), (Bytes{'k', 'e', 'e', 'p'}));

  WriteAll(dir.path() / "playlist.dat", MakeOldPlaylist({1, 1, 4}));
  ASSERT_TRUE(ConvertLegacySettings(dir.path(), r));
  EXPECT_EQ(fs::file_size(dir.path() / "playlistu.dat"), 40u + 8216u + 16u);

  // A header cut short keeps just the values it has.
  Bytes stub(12, '\0');
  // The 12 bytes hold the count and two more header values. The output equals the input: the count
  // stays 3 and no trailer is added, unlike a file whose header is complete.
  PutInt(stub, 0, 3);
  WriteAll(dir.path() / "playlist.dat", stub);
  ASSERT_TRUE(ConvertLegacyPlaylist(dir.path() / "playlist.dat", dir.path() / "playlistu.dat"));
  EXPECT_EQ(ReadAll(dir.path() / "playlistu.dat"), stub);
}

// ---------------------------------------------------------------------------
// Start-up

class ScriptedPrompter : public SettingsPrompter {
 public:
  explicit ScriptedPrompter(bool answer) : answer_(answer) {}
  // The leading mark records which call was made, "?" for a question and "!" for a message. One
  // log for both kinds lets a test check their order as well as their text.
  bool AskYesNo(std::u16string_view text, std::u16string_view) override {
    log.emplace_back(u"?" + std::u16string(text));
    return answer_;
  }
  void ShowMessage(std::u16string_view text, std::u16string_view) override {
    log.emplace_back(u"!" + std::u16string(text));
  }
  std::vector<std::u16string> log;

 private:
  bool answer_;
};

TEST(SettingsStartup, AsksConvertsAndEndsOnlyWhenItShould) {
  const std::u16string ask = u"?ANSI版からのコンバートを行いますか？";
  const std::u16string will = u"!ANSI版からのコンバートを行います。";
  const std::u16string done = u"!コンバートが完了しました。";
  struct Case {
    const char* what;
    bool current, legacy, ctrl, answer;
    SettingsStartup outcome;
    std::vector<std::u16string> log;
    int32_t loops;  // loopsBeforeNext afterwards: 2 default, 3 from Quillonu.dat, 8 converted
  };
  // Without ctrl, the old file is converted only if there is no current one, and the user is told
  // rather than asked. With ctrl the user is asked first; no means an ordinary start, yes means
  // conversion even over a current file. That last path ends the program with the completion
  // message even when there was nothing to convert, and the record then holds the defaults.
  const Case cases[] = {
      {"first start", false, false, false, false, SettingsStartup::kRun, {}, 2},
      {"normal start", true, true, false, false, SettingsStartup::kRun, {}, 3},
      {"only the old file", false, true, false, false, SettingsStartup::kExitAfterConversion, {will, done}, 8},
      {"ctrl, answer no", true, true, true, false, SettingsStartup::kRun, {ask}, 3},
      {"ctrl, answer yes", true, true, true, true, SettingsStartup::kExitAfterConversion, {ask, done}, 8},
      {"ctrl, yes, no old file", false, false, true, true, SettingsStartup::kExitAfterConversion, {ask, done}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.current) {
      SettingsRecord saved = DefaultSettings();
      saved.loopsBeforeNext = 3;
      ASSERT_TRUE(SaveSettings(dir.path(), saved));
    }
    if (c.legacy) {
      Bytes old(kLegacySettingsRecordSize, '\0');
      // 0x1010 is loopsBeforeNext in the old layout, so 8 can only come from the conversion.
      PutInt(old, 0x1010, 8);
      WriteAll(dir.path() / "Quillon.dat", old);
    }
    ScriptedPrompter prompter(c.answer);
    SettingsRecord r;
    EXPECT_EQ(StartUpSettings(dir.path(), c.ctrl, prompter, r), c.outcome);
    EXPECT_EQ(prompter.log, c.log);
    EXPECT_EQ(r.loopsBeforeNext, c.loops);
    // In each case this field must have its default, since the old format has no place for it.
    EXPECT_EQ(r.spcKpiGain, 1);
    if (c.outcome == SettingsStartup::kExitAfterConversion && c.legacy) {
      SettingsRecord reloaded;
      // Loading again shows that the conversion reached the disk and not just the caller's record.
      ASSERT_TRUE(LoadSettings(dir.path(), reloaded));
      EXPECT_EQ(reloaded.loopsBeforeNext, 8);
    }
    if (!c.current && !c.legacy) {
      EXPECT_TRUE(fs::is_empty(dir.path()));  // nothing written
    }
  }
}

// ---------------------------------------------------------------------------
// Program folder

TEST(ProgramFolder, FallsBackToTheUserConfigFolder) {
  // Neither xdg nor home is created here, so ProgramFolder has to make the missing parent folders
  // too.
  TempDir dir;
  const fs::path exe = dir.path() / "bin";
  fs::create_directory(exe);
  const fs::path xdg = dir.path() / "xdg";
  const fs::path home = dir.path() / "home";
  struct Case {
    const char* what;
    bool exeWritable;
    std::map<std::string, std::string> env;
    fs::path expect;
  };
  // A writable program folder wins over the environment. After it comes XDG_CONFIG_HOME, which
  // counts only if it is a nonempty absolute path, and then .config under HOME. With neither set,
  // the program folder is returned although it is not writable.
  const Case cases[] = {
      {"writable exe folder", true, {{"XDG_CONFIG_HOME", xdg.string()}}, exe},
      {"xdg config home", false, {{"XDG_CONFIG_HOME", xdg.string()}, {"HOME", home.string()}}, xdg / "miravo"},
      {"empty xdg", false, {{"XDG_CONFIG_HOME", ""}, {"HOME", home.string()}}, home / ".config" / "miravo"},
      {"relative xdg", false, {{"XDG_CONFIG_HOME", "rel"}, {"HOME", home.string()}}, home / ".config" / "miravo"},
      {"home only", false, {{"HOME", home.string()}}, home / ".config" / "miravo"},
      {"nothing set", false, {}, exe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Returns nullopt for an absent name, which keeps "not set" apart from "set but empty"; the
    // cases use both.
    const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    // The check is replaced by the case's flag, so the outcome does not depend on the rights of
    // the user who runs the test.
    const fs::path got = ProgramFolder(exe, env, [&](const fs::path&) { return c.exeWritable; });
    EXPECT_EQ(got, c.expect);
    EXPECT_TRUE(fs::is_directory(got));  // created when needed
  }
}

// Here no check is passed in, so the built-in one looks at real folders. HOME points into the
// temporary folder, which keeps the fallback out of the user's own configuration.
TEST(ProgramFolder, RealWritabilityCheck) {
  TempDir dir;
  const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "HOME") return dir.path().string();
    return std::nullopt;
  };
  EXPECT_EQ(ProgramFolder(dir.path(), env), dir.path());
  // A folder that does not exist cannot take the settings.
  EXPECT_EQ(ProgramFolder(dir.path() / "gone", env), dir.path() / ".config" / "miravo");
  // This process's own folder is writable in the build tree.
  EXPECT_EQ(ProgramFolder(), fs::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace miravo::settings
