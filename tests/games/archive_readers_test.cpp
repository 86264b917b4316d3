// The index walks of "bgm.arc", "wav.dat", "Plugins\data.dat" and
// "music.pak", the loop text of "wav.dat", and the stage archives' movies,
// over generated archives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "games/adpcm_files.h"
#include "games/archive_index.h"
#include "games/bks_movie.h"
#include "games/music_pak.h"
#include "games/wav_image.h"
#include "tools/testdata/game_archive_writer.h"
#include "tools/testdata/game_wav_writer.h"

namespace miravo::games {
namespace {

using testdata::ArchiveEntrySpec;

// Builds small archives in memory with the testdata writers, walks their indexes for a request and
// turns the entries found into track layouts. The walks get the bytes at hand and the size of the
// whole file separately, which is how a test tells an index that needs more bytes from one that
// has ended. Entries are filled with one repeated value, so sizes and offsets are what the checks
// rest on.
std::vector<uint8_t> Bytes(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

// No terminating zero is added, so a reader has to take the end of the text from the size.
std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The format is read from the whole archive, but the walk sees only the prefix while still being
// told the full size. The default SIZE_MAX is cut to the archive's size, which hands over
// everything.
ArchiveWalk WalkBgmArc(const std::vector<uint8_t>& archive, std::u16string_view request,
                       size_t prefixBytes = SIZE_MAX) {
  const auto format = ReadBgmArcFormat(archive);
  EXPECT_TRUE(format);
  const std::span<const uint8_t> prefix(archive.data(), std::min(prefixBytes, archive.size()));
  return WalkArchiveIndex(prefix, archive.size(), format->indexStart,
                          [&](const ArchiveIndexRecord& record) { return BgmArcNameMatches(record, request); });
}

TEST(BgmArc, VersionChoosesIndexAndEntryKindAndTheWalkFindsFirstAndLast) {
  const std::vector<ArchiveEntrySpec> entries = {
      {"dinow_01", Bytes(100, 1)}, {"dinow_02", Bytes(50, 2)}, {"title", Bytes(70, 3)}};
  for (const uint8_t version : {uint8_t{1}, uint8_t{2}, uint8_t{0}}) {
    SCOPED_TRACE(int{version});
    // Version 1 goes with an index at 20 and WAV entries; versions 2 and 0 both go with 32 and
    // entries of the other kind.
    const size_t indexStart = version == 1 ? 20 : 32;
    const auto archive = testdata::IndexedArchive(version, indexStart, entries);
    EXPECT_EQ(ReadBgmArcFormat(archive)->wavEntries, version == 1);
    EXPECT_EQ(ReadBgmArcFormat(archive)->indexStart, indexStart);

    const auto first = WalkBgmArc(archive, u"dinow_01(bgm.arc)");
    ASSERT_EQ(first.status, WalkStatus::kFound);
    EXPECT_EQ(first.record.name, u"dinow_01");  // 8 characters, no terminator
    EXPECT_EQ(first.record.offset, testdata::IndexedArchiveEntryOffset(indexStart, entries, 0));
    EXPECT_EQ(first.record.size, 100u);
    const auto last = WalkBgmArc(archive, u"title(bgm.arc)");
    ASSERT_EQ(last.status, WalkStatus::kFound);
    EXPECT_EQ(last.record.offset, testdata::IndexedArchiveEntryOffset(indexStart, entries, 2));
    EXPECT_EQ(WalkBgmArc(archive, u"dinow_03(bgm.arc)").status, WalkStatus::kNotFound);
    // With only the header in hand the walk asks for more.
    EXPECT_EQ(WalkBgmArc(archive, u"title(bgm.arc)", indexStart + 20).status, WalkStatus::kNeedMoreBytes);
  }
  // Four bytes are too few for a header, even though the first holds a known version.
  EXPECT_FALSE(ReadBgmArcFormat(Bytes(4, 1)));
}

TEST(ArchiveIndex, WalkStopsAtTheIndexEndAndAtBrokenRecords) {
  // A record of zeros ends the index: what follows it is entry data.
  std::vector<ArchiveEntrySpec> entries = {{"a", Bytes(10, 1)}, {"", {}, 0, 0}, {"b", Bytes(10, 2)}};
  // The name "b" does stand in the archive, after the record of zeros, so finding it would mean
  // the walk had run past the end of the index.
  const auto archive = testdata::IndexedArchive(2, 32, entries);
  EXPECT_EQ(WalkBgmArc(archive, u"b(bgm.arc)").status, WalkStatus::kNotFound);

  // An index without entries, and one whose records run into the end of the file.
  EXPECT_EQ(WalkBgmArc(testdata::IndexedArchive(2, 32, {}), u"a(bgm.arc)").status, WalkStatus::kNotFound);
  auto cut = testdata::IndexedArchive(2, 32, {{"a", {}}, {"b", {}}});
  // The cut falls inside the second record. The walk is told that the file is these 58 bytes long,
  // so the answer is kNotFound; kNeedMoreBytes would ask for bytes that do not exist.
  cut.resize(32 + 16 + 10);
  EXPECT_EQ(WalkBgmArc(cut, u"b(bgm.arc)").status, WalkStatus::kNotFound);

  // Entries that point past the end of the archive are cut or refused.
  ArchiveIndexRecord record{u"x", 500, 90};
  EXPECT_EQ(EntryInArchive(record, 100)->bytes, 10u);
  // An offset equal to the file size leaves no bytes at all, which is refused and not returned as
  // an empty range.
  record.offset = 100;
  EXPECT_FALSE(EntryInArchive(record, 100));
}

TEST(WavDat, NamesMatchFiveCharactersOrAFourCharacterKey) {
  struct Case {
    std::u16string name;
    std::u16string request;
    bool matches;
  };
  // Five characters decide: "bgm011" still matches "bgm01", as the sixth is not compared. A
  // four-character name needs the request's key to end there too, so "bgm1" matches "bgm1(" but
  // not "bgm12". An empty name matches nothing.
  for (const Case& c : {Case{u"bgm01", u"bgm01(wav.dat)", true}, Case{u"bgm1", u"bgm1(wav.dat)", true},
                        Case{u"bgm1", u"bgm12(wav.dat)", false}, Case{u"bgm12", u"bgm1(wav.dat)", false},
                        Case{u"bgm01", u"bgm011(wav.dat)", true}, Case{u"", u"(wav.dat)", false}}) {
    SCOPED_TRACE(std::string(c.request.begin(), c.request.end()));
    EXPECT_EQ(WavDatNameMatches(ArchiveIndexRecord{c.name, 0, 0}, c.request), c.matches);
  }
  EXPECT_TRUE(WavDatTrackInDataDat(u"bgm75(wav.dat)"));
  // 76 is the last number accepted here; 77 is the first beyond it.
  EXPECT_TRUE(WavDatTrackInDataDat(u"bgm76(wav.dat)"));
  EXPECT_FALSE(WavDatTrackInDataDat(u"bgm77(wav.dat)"));
  EXPECT_EQ(ReadWavDatFormat(testdata::IndexedArchive(2, 32, {}))->indexStart, 32u);
  EXPECT_TRUE(ReadWavDatFormat(testdata::IndexedArchive(2, 32, {}))->wavEntries);
  EXPECT_EQ(ReadWavDatFormat(testdata::IndexedArchive(3, 44, {}))->indexStart, 44u);
}

TEST(WavDat, LoopTextItems) {
  // Items hold a name, a start and an end, while the expected loops hold a start and a length:
  // 1000 and 51000 give {1000, 50000}. "bgm10" stands first so that a search without the comma
  // would stop at it for "bgm1". The last two items lack an end and give no loop.
  const auto text = Text("bgm10,500,900;bgm01,1000,51000;bgm02,1,80000;bgm1,20,60;bgm03,7;bgm04,5,");
  struct Case {
    std::u16string request;
    LoopPoints expected;
  };
  for (const Case& c : {Case{u"bgm01(wav.dat)", {1000, 50000}}, Case{u"bgm02(wav.dat)", {}},  // start 1: none
                        Case{u"bgm1(wav.dat)", {20, 40}},  // "bgm1," rather than the "bgm1" of "bgm10"
                        Case{u"bgm09(wav.dat)", {}}, Case{u"bgm03(wav.dat)", {}}, Case{u"bgm04(wav.dat)", {}}}) {
    SCOPED_TRACE(std::string(c.request.begin(), c.request.end()));
    EXPECT_EQ(ReadWavDatLoopText(text, c.request), c.expected);
  }
}

TEST(WavDat, EntryLayoutsOfBothKinds) {
  const EntryRange entry{1000, 20488};
  // This kind needs no bytes from the entry, so the window is empty; the layout follows from the
  // range alone, with a buffer of 6 × 20488 = 122928 bytes.
  const auto adpcm = ArchiveEntryLayout(ArchiveFormat{false, 44}, entry, {}, kWavDatWindowBytes);
  ASSERT_TRUE(adpcm);
  EXPECT_EQ(adpcm->coding, TrackCoding::kMsAdpcmB);
  EXPECT_EQ(adpcm->dataOffset, 1000u);
  EXPECT_EQ(adpcm->budget, 20488);
  EXPECT_EQ(adpcm->bufferBytes, 6u * 20488);
  EXPECT_EQ(adpcm->totalBytes, EstimateMsAdpcmTotalBytes(20488));
  // A WAV entry without "data" in its window is no track.
  EXPECT_FALSE(ArchiveEntryLayout(ArchiveFormat{true, 32}, entry, Bytes(200, 0), kWavDatWindowBytes));
}

// The rate is stored low byte first in bytes 5 and 6, so 44100 (0xAC44) becomes 0x44, 0xAC. An
// entry must be at least 7 bytes long.
std::vector<uint8_t> AdpLike(uint16_t rate, size_t bytes) {
  std::vector<uint8_t> entry(bytes, 0x33);
  entry[5] = static_cast<uint8_t>(rate);
  entry[6] = static_cast<uint8_t>(rate >> 8);
  return entry;
}

TEST(MusicPak, WalksBackwardsAndMatchesAfterTheFirstCharacter) {
  // From the back, "B07.ADPX" does not hold the text and "01.adp" holds it only at position 0,
  // which does not count. "#01.adp" is then found before "a01.adp" is reached.
  const auto pak = testdata::MusicPak({{"a01.adp", AdpLike(22050, 40), 100},
                                       {"#01.adp", AdpLike(44100, 60), 90},  // also holds "01.adp"
                                       {"01.adp", AdpLike(32000, 30), 80},   // match at 0 only
                                       {"B07.ADPX", AdpLike(11025, 20), 3}});
  const auto found = WalkPakIndex(pak, pak.size(), u"01.adp(music.pak)");
  ASSERT_EQ(found.status, WalkStatus::kFound);
  EXPECT_EQ(found.record.name, u"#01.adp");  // the later of the two matches: the walk goes backwards
  EXPECT_EQ(found.record.size, 60u);
  EXPECT_EQ(found.record.frames, 90u);

  // Characters after the match are allowed: the request's "07.ADP" leaves an "X" over.
  EXPECT_EQ(WalkPakIndex(pak, pak.size(), u"07.ADP(music.pak)").record.name, u"B07.ADPX");
  EXPECT_EQ(WalkPakIndex(pak, pak.size(), u"99.adp(music.pak)").status, WalkStatus::kNotFound);
  // The walk starts at the end of the file, so it gets a tail here where the other archives get a
  // head. The full size tells it that more bytes come before these 80.
  EXPECT_EQ(WalkPakIndex(std::span(pak).last(80), pak.size(), u"a0").status, WalkStatus::kNeedMoreBytes);
  EXPECT_EQ(WalkPakIndex(Bytes(72, 0), 72, u"01.adp").status, WalkStatus::kNotFound);

  // The layout reads the rate from the entry's own bytes, so the span has to begin at the entry's
  // offset.
  const auto layout = PakEntryLayout(found.record, pak.size(), std::span(pak).subspan(found.record.offset));
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->coding, TrackCoding::kAdp);
  EXPECT_EQ(layout->rate, 44100);
  // 6 × 60 coded bytes and 4 × 90 frames both come to 360, so the frame count just fills the
  // buffer and nothing is cut.
  EXPECT_EQ(layout->bufferBytes, 360u);
  EXPECT_EQ(layout->totalBytes, 360);  // 4 × 90 frames
  EXPECT_EQ(layout->loop, (LoopPoints{0, 90}));
}

TEST(MusicPak, AFrameCountBeyondTheBufferIsCutToIt) {
  // The entry has 100 coded bytes, hence a buffer of 600. The claimed 1000000 frames would need
  // 4000000 bytes, so the total is cut to 600 and the loop to 600 / 4 = 150 frames.
  PakIndexRecord record{8, 100, 1000000, u"x01.adp"};
  const auto layout = PakEntryLayout(record, 500, AdpLike(22050, 10));
  EXPECT_EQ(layout->totalBytes, 600);
  EXPECT_EQ(layout->loop, (LoopPoints{0, 150}));
  // The entry now begins right at the end of the 500-byte file, so there is nothing to play.
  record.offset = 500;
  EXPECT_FALSE(PakEntryLayout(record, 500, {}));
}

// Sizes a file claims, 3 GiB here, size buffers of 6 × or 4 × that: each is
// capped like a track's length, and no more coded input is read than such a
// buffer can take.
TEST(ClaimedSizes, BuffersGetTheCapOfTheLongestTrack) {
  // 3 GiB still fits the 32-bit size of a pak record, but six times that does not fit in 32 bits.
  constexpr uint64_t kClaim = uint64_t{3} << 30;
  // Only 5000 bytes of data stand behind the claims made for this file.
  const auto lyingDe2 = testdata::De2File(Bytes(5000, 0x42), 64, 0xFFFFFFF0u);
  const std::vector<std::pair<const char*, std::optional<TrackLayout>>> layouts = {
      {"bgm.arc / wav.dat entry", ArchiveEntryLayout(ArchiveFormat{false, 32}, EntryRange{48, kClaim}, {}, 0)},
      {".dec file", DecFileLayout(kClaim)},
      {".de2 file", De2FileLayout(64, std::span(lyingDe2).subspan(64), kClaim)},
      {"music.pak entry", PakEntryLayout(PakIndexRecord{8, static_cast<uint32_t>(kClaim), 0xFFFFFFFFu, u"x01.adp"},
                                         uint64_t{4} << 30, AdpLike(22050, 10))},
  };
  for (const auto& [what, layout] : layouts) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->bufferBytes, kMaxTrackBytes);
    EXPECT_LE(layout->dataBytes, layout->bufferBytes);
    EXPECT_EQ(layout->totalBytes, static_cast<int32_t>(kMaxTrackBytes));
  }
}

TEST(StageArchive, MoviesByNumber) {
  const auto archive = testdata::StageArchive({Bytes(30, 1), Bytes(40, 2), Bytes(50, 3)});
  const auto third = FindBksMovie(archive, archive.size(), 3);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->bytes, 50u);
  // Movies are filled with their own number, so the first byte at the offset shows which one was
  // found.
  EXPECT_EQ(archive[third->offset], 3);
  // Movies count from 1, so 0 names none.
  EXPECT_FALSE(FindBksMovie(archive, archive.size(), 0));
  // The claimed size is 67, one byte short of 44 + 8 × 3 = 68, and the third movie is refused
  // although the span still holds the whole archive.
  EXPECT_FALSE(FindBksMovie(archive, 44 + 8 * 3 - 1, 3));
}

}  // namespace
}  // namespace miravo::games
