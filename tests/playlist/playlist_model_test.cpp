// The playlist in memory: adding and finding rows, the game column, the
// current row, renaming, moving and deleting rows, search, and loading.
#include "playlist/playlist.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "games/game_registry.h"

namespace miravo::playlist {

// What a failure shows of a row: its key and the fields a find changes
// (beside the row's type, where the test framework looks for it).
void PrintTo(const PlaylistEntry& e, std::ostream* out) {
  std::string path;
  for (const char16_t c : e.path.substr(0, 40)) path += c < 0x80 ? static_cast<char>(c) : '?';
  *out << "{" << path << (e.path.size() > 40 ? "..." : "") << ", kind " << e.kind << ", track " << e.track
       << ", seconds " << e.seconds << ", " << e.name.size() << "-unit name}";
}

namespace {

PlaylistEntry Row(std::u16string path, int32_t kind, int32_t track = 0, int32_t seconds = 0,
                  std::u16string name = u"name") {
  PlaylistEntry e;
  e.name = std::move(name);
  e.path = std::move(path);
  e.kind = kind;
  e.track = track;
  e.seconds = seconds;
  return e;
}

TEST(PlaylistAddEntry, FindingAnExistingRowOnlyUpdatesItsSeconds) {
  Playlist list;
  PlaylistEntry first = Row(u"/music/a.mp3", -10, 0, 0, u"first");
  first.artist = u"artist";
  first.loopStart = 5;
  EXPECT_EQ(list.AddEntry(first, true, true), -1);  // appended
  EXPECT_EQ(list.AddEntry(Row(u"/music/b.ogg", -1), true, true), -1);

  PlaylistEntry again = Row(u"/music/a.mp3", -10, 0, 214, u"second");
  again.loopStart = 9;
  EXPECT_EQ(list.AddEntry(again, true, true), 0);
  ASSERT_EQ(list.entryCount(), 2);
  const PlaylistEntry& kept = list.Entries()[0];
  EXPECT_EQ(kept.seconds, 214);
  EXPECT_EQ(kept.name, u"first");
  EXPECT_EQ(kept.artist, u"artist");
  EXPECT_EQ(kept.loopStart, 5);

  // Without find the same file is a second row.
  EXPECT_EQ(list.AddEntry(again, false, true), -1);
  EXPECT_EQ(list.entryCount(), 3);
  EXPECT_EQ(list.Entries()[2].name, u"second");
}

// Which rows count as the same: path (case-sensitive) and kind, and the track
// for game tracks only.
TEST(PlaylistAddEntry, SameRowByPathKindAndGameTrack) {
  struct Case {
    const char* what;
    PlaylistEntry a, b;
    bool same;
  };
  const Case cases[] = {
      {"two rows of one game's catalog key", Row(u"ED5_01", 20, 3), Row(u"ED5_01", 20, 4), false},
      {"the same game row", Row(u"ED5_01", 20, 3), Row(u"ED5_01", 20, 3), true},
      {"a plug-in file's track does not count", Row(u"/m/a.kss", -3, 1), Row(u"/m/a.kss", -3, 2), true},
      {"a sub-song suffix does", Row(u"/m/a.kss::0001", -3), Row(u"/m/a.kss::0002", -3), false},
      {"an MPEG file's track does not count", Row(u"/m/a.mp3", -10, 1), Row(u"/m/a.mp3", -10, 7), true},
      {"a media file's track does not count", Row(u"/m/a.avi", -2, 1), Row(u"/m/a.avi", -2, 7), true},
      {"an Ogg file's track counts", Row(u"/m/a.ogg", -1, 1), Row(u"/m/a.ogg", -1, 2), false},
      {"letter case differs", Row(u"/m/A.mp3", -10), Row(u"/m/a.mp3", -10), false},
      {"kind differs", Row(u"/m/a.ogg", -1), Row(u"/m/a.ogg", -2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Playlist list;
    list.AddEntry(c.a, true, true);
    const int32_t got = list.AddEntry(c.b, true, true);
    EXPECT_EQ(got, c.same ? 0 : -1);
    EXPECT_EQ(list.entryCount(), c.same ? 1 : 2);
  }
}

TEST(PlaylistAddEntry, WithoutGrowOnlyIntoReservedRoom) {
  Playlist list;
  EXPECT_EQ(list.AddEntry(Row(u"/a.ogg", -1), false, false), -1);
  EXPECT_EQ(list.entryCount(), 0);  // no room: refused
  ASSERT_TRUE(list.Reserve(3));
  for (int i = 0; i < 4; ++i) list.AddEntry(Row(u"/a.ogg", -1), false, false);
  EXPECT_EQ(list.entryCount(), 3);
  // Growing makes its own room.
  list.AddEntry(Row(u"/a.ogg", -1), false, true);
  EXPECT_EQ(list.entryCount(), 4);
  EXPECT_FALSE(list.Reserve(-1));
}

TEST(PlaylistAddEntry, TextsAreCutAt1023UnitsWithoutSplittingAPair) {
  Playlist list;
  PlaylistEntry e = Row(std::u16string(1500, u'p'), -1, 0, 0, std::u16string(1022, u'n') + u"\U0001F3B5");
  e.artist = std::u16string(1023, u'a');
  e.album = std::u16string(1024, u'b');
  list.AddEntry(e, false, true);
  const PlaylistEntry& got = list.Entries()[0];
  EXPECT_EQ(got.path, std::u16string(1023, u'p'));
  EXPECT_EQ(got.name, std::u16string(1022, u'n'));  // the pair would not fit whole
  EXPECT_EQ(got.artist, e.artist);
  EXPECT_EQ(got.album, std::u16string(1023, u'b'));
  // The same long path played again is found, not added a second time.
  e.seconds = 42;
  EXPECT_EQ(list.AddEntry(e, true, true), 0);
  EXPECT_EQ(list.entryCount(), 1);
  EXPECT_EQ(list.Entries()[0].seconds, 42);

  ASSERT_TRUE(list.Rename(0, std::u16string(2000, u'r'), u"x", u"y", u"z"));
  EXPECT_EQ(list.Entries()[0].name.size(), 1023u);
  EXPECT_EQ(list.Entries()[0].path, u"z");
  EXPECT_EQ(list.Entries()[0].gameLabel, u"oggファイル");  // the label stays
  EXPECT_FALSE(list.Rename(1, u"n", u"a", u"b", u"p"));
}

// A drop's batch adds what the same rows added one by one with find and
// grow would: rows found among those already there or earlier in the batch
// only take their seconds, whatever the kind's rule for the track says.
TEST(PlaylistAddEntries, AddsWhatAddEntryWithFindAddsRowByRow) {
  const std::u16string longPath = u"/m/" + std::u16string(1500, u'x');
  const std::vector<PlaylistEntry> before = {Row(u"/m/a.ogg", -1, 0, 10), Row(u"/m/b.mp3", -10, 0, 20),
                                             Row(u"ED5_01", 20, 3, 30), Row(u"/m/a.ogg", -1, 0, 40),
                                             Row(longPath, -1, 0, 50)};
  struct Case {
    const char* what;
    std::vector<PlaylistEntry> batch;
  };
  const Case cases[] = {
      {"new files only", {Row(u"/m/c.ogg", -1, 0, 1), Row(u"/m/d.mp3", -10, 0, 2)}},
      {"a listed file takes the seconds of its first row",
       {Row(u"/m/a.ogg", -1, 0, 5), Row(u"/m/new.ogg", -1), Row(u"/m/b.mp3", -10, 4, 6)}},
      {"the same new file twice in the batch",
       {Row(u"/m/c.ogg", -1, 0, 1, u"first"), Row(u"/m/c.ogg", -1, 0, 2, u"second")}},
      {"one path, other kinds and tracks",
       {Row(u"/m/a.ogg", -2, 0, 7), Row(u"/m/a.ogg", -1, 2, 8), Row(u"ED5_01", 20, 4, 9),
        Row(u"ED5_01", 20, 3, 11), Row(u"/m/a.ogg", -1, 2, 12), Row(u"/m/a.ogg", -2, 5, 13)}},
      {"letter case differs", {Row(u"/m/A.ogg", -1, 0, 3), Row(u"/M/b.mp3", -10, 0, 4)}},
      {"a long path is found by the part that is kept", {Row(longPath + u"more", -1, 0, 60)}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Playlist oneByOne, batch;
    for (const PlaylistEntry& row : before) {
      oneByOne.AddEntry(row, false, true);
      batch.AddEntry(row, false, true);
    }
    oneByOne.Search(u"name", SearchDirection::kDown, SearchWrap::kStop);
    batch.Search(u"name", SearchDirection::kDown, SearchWrap::kStop);
    for (const PlaylistEntry& row : c.batch) oneByOne.AddEntry(row, true, true);
    batch.AddEntries(c.batch);
    EXPECT_EQ(std::vector<PlaylistEntry>(batch.Entries().begin(), batch.Entries().end()),
              std::vector<PlaylistEntry>(oneByOne.Entries().begin(), oneByOne.Entries().end()));
    EXPECT_EQ(batch.searchIndex(), oneByOne.searchIndex());
  }
}

TEST(PlaylistGameLabel, ByKindAndPath) {
  const games::GameInfo* game1 = games::FindGame(1);
  const games::GameInfo* game15 = games::FindGame(-15);
  ASSERT_NE(game1, nullptr);
  ASSERT_NE(game15, nullptr);
  const std::u16string longPath = u"/" + std::u16string(400, u'Q');
  struct Case {
    int32_t kind;
    std::u16string path;
    std::u16string label;
  };
  const Case cases[] = {
      {1, u"ED6_01", std::u16string(game1->gameName)},
      {-15, u"key", std::u16string(game15->gameName)},
      {-10, u"/m/Song.MP3", u"mp3ファイル"},
      {-10, u"/m/a.Mp2", u"mp2ファイル"},
      {-10, u"/m/a.mp1", u"mp1ファイル"},
      {-10, u"/m/a.RMP", u"rmpファイル"},
      {-10, u"/M/Ａ.OGG", u"/m/ａ.ogg"},  // any other ending: the path in small letters
      {-10, u"mp", u"mp"},
      {-10, longPath, u"/" + std::u16string(254, u'q')},
      {-2, u"/m/Movie.AVI", u"AVIファイル"},  // the extension keeps its case
      {-3, u"/m/a.b.kss::0003", u"kss::0003ファイル"},
      {-3, u"/m/noext", u"/m/noextファイル"},
      {-2, longPath, u"/" + std::u16string(254, u'Q')},  // "%sファイル" cut as a whole
      {-1, u"/m/a.wav", u"oggファイル"},
      {0, u"/m/a.ogg", u""},
      {21, u"/m/a.ogg", u""},
      {-4, u"x", u""},
      {-16, u"x", u""},
  };
  for (const Case& c : cases) {
    Playlist list;
    list.AddEntry(Row(c.path, c.kind), false, true);
    EXPECT_EQ(list.Entries()[0].gameLabel, c.label) << "kind " << c.kind;
    EXPECT_LE(list.Entries()[0].gameLabel.size(), kMaxGameLabelUnits);
  }
}

Playlist FiveRows() {
  Playlist list;
  for (const char16_t* name : {u"Alpha", u"Bravo", u"Charlie", u"Delta", u"Echo"}) {
    list.AddEntry(Row(std::u16string(u"/m/") + name + u".ogg", -1, 0, 0, name), false, true);
  }
  return list;
}

std::u16string Names(const Playlist& list) {
  std::u16string names;
  for (const PlaylistEntry& e : list.Entries()) names += e.name.substr(0, 1);
  return names;
}

TEST(PlaylistCurrentRow, MarkerMovesAndBadIndicesAreIgnored) {
  Playlist list = FiveRows();
  EXPECT_TRUE(list.SetCurrentEntry(1));
  EXPECT_TRUE(list.SetCurrentEntry(3));
  EXPECT_EQ(list.currentIndex(), 3);
  EXPECT_EQ(list.Entries()[1].icon, kIconNormal);
  EXPECT_EQ(list.Entries()[3].icon, kIconCurrent);
  EXPECT_FALSE(list.SetCurrentEntry(3));
  EXPECT_FALSE(list.SetCurrentEntry(5));
  EXPECT_FALSE(list.SetCurrentEntry(-1));
  EXPECT_EQ(list.currentIndex(), 3);
}

TEST(PlaylistApply, CurrentAndSearchRowsFollowTheirEntries) {
  Playlist list = FiveRows();
  list.SetCurrentEntry(3);                                                         // Delta
  ASSERT_EQ(list.Search(u"charlie", SearchDirection::kUp, SearchWrap::kStop), 2);  // Charlie

  ASSERT_TRUE(list.Apply(DeleteRows(list.entryCount(), std::vector<int32_t>{0, 1}, list.currentIndex())));
  EXPECT_EQ(Names(list), u"CDE");
  EXPECT_EQ(list.currentIndex(), 1);
  EXPECT_EQ(list.Entries()[1].name, u"Delta");
  EXPECT_EQ(list.Entries()[1].icon, kIconCurrent);
  EXPECT_EQ(list.searchIndex(), 0);

  ASSERT_TRUE(list.Apply(MoveSelectionToTop(list.entryCount(), std::vector<int32_t>{2}, list.currentIndex())));
  EXPECT_EQ(Names(list), u"ECD");
  EXPECT_EQ(list.currentIndex(), 2);
  EXPECT_EQ(list.searchIndex(), 1);
  EXPECT_EQ(list.Entries()[0].icon, kIconNormal);
  EXPECT_EQ(list.Entries()[2].icon, kIconCurrent);

  // Deleting the current row leaves none marked.
  ASSERT_TRUE(list.Apply(DeleteRows(list.entryCount(), std::vector<int32_t>{2, 1}, list.currentIndex())));
  EXPECT_EQ(Names(list), u"E");
  EXPECT_EQ(list.currentIndex(), -1);
  EXPECT_EQ(list.searchIndex(), -1);
  EXPECT_EQ(list.Entries()[0].icon, kIconNormal);
}

TEST(PlaylistApply, RefusesAnOrderOfOtherRows) {
  Playlist list = FiveRows();
  for (const std::vector<int32_t>& order : {std::vector<int32_t>{0, 1, 1}, {0, 5}, {-1}}) {
    EXPECT_FALSE(list.Apply(Reordering{order, {}, -1}));
    EXPECT_EQ(Names(list), u"ABCDE");
  }
}

TEST(PlaylistSearch, FindsIgnoringCaseAndWrapsWhenAsked) {
  Playlist list;
  const struct {
    const char16_t* name;
    const char16_t* artist;
    const char16_t* album;
  } rows[] = {
      {u"Overture", u"", u""},           // 0
      {u"march", u"", u"Ｂｅｓｔ"},      // 1 full-width letters
      {u"Interlude", u"", u""},          // 2
      {u"Theme", u"The MARCHers", u""},  // 3
      {u"Finale", u"", u""},             // 4
  };
  for (const auto& r : rows) {
    PlaylistEntry e = Row(u"/m/x", -1, 0, 0, r.name);
    e.artist = r.artist;
    e.album = r.album;
    list.AddEntry(e, false, true);
  }
  using D = SearchDirection;
  using W = SearchWrap;
  // From no row at all, downwards: the first match, then the next one.
  EXPECT_EQ(list.Search(u"MARCH", D::kDown, W::kStop), 1);
  EXPECT_EQ(list.Search(u"MARCH", D::kDown, W::kStop), 3);
  // Past the last match: nothing without wrapping, and the hit stays.
  EXPECT_EQ(list.Search(u"MARCH", D::kDown, W::kStop), -1);
  EXPECT_EQ(list.searchIndex(), 3);
  // Wrapping goes on from the top.
  EXPECT_EQ(list.Search(u"march", D::kDown, W::kWrap), 1);
  // Upwards from row 1: nothing above without wrapping; wrapping comes round
  // from the bottom.
  EXPECT_EQ(list.Search(u"march", D::kUp, W::kStop), -1);
  EXPECT_EQ(list.Search(u"march", D::kUp, W::kWrap), 3);
  // The only match is the start row: wrapping finds it again.
  EXPECT_EQ(list.Search(u"fin", D::kDown, W::kStop), 4);
  EXPECT_EQ(list.Search(u"fin", D::kDown, W::kWrap), 4);
  // Album and artist count; full-width letters compare without case.
  EXPECT_EQ(list.Search(u"ｂＥＳＴ", D::kUp, W::kWrap), 1);
  // Nothing matches, or no text: −1 and the last hit stays.
  EXPECT_EQ(list.Search(u"zzz", D::kDown, W::kWrap), -1);
  EXPECT_EQ(list.Search(u"", D::kDown, W::kWrap), -1);
  EXPECT_EQ(list.searchIndex(), 1);

  // Without a search hit the search starts at the current row.
  list.FindEntry(u"nothing", -1, 0);  // resets searchIndex
  EXPECT_EQ(list.searchIndex(), -1);
  list.SetCurrentEntry(2);
  EXPECT_EQ(list.Search(u"e", D::kDown, W::kStop), 3);
  list.FindEntry(u"nothing", -1, 0);
  EXPECT_EQ(list.Search(u"e", D::kUp, W::kStop), 0);
}

TEST(PlaylistLoad, LabelsAreDerivedAgainAndTheSavedRowBecomesTheSearchRow) {
  PlaylistFile file;
  file.entries = {Row(u"/m/a.MP3", -10), Row(u"/m/b.ogg", -1), Row(u"/m/a.MP3", -10)};
  file.entries[0].icon = kIconCurrent;
  file.entries[1].gameLabel = u"stale";
  file.window.currentIndex = 2;
  file.window.left = 33;

  Playlist list = FiveRows();
  list.SetCurrentEntry(1);
  list.Load(file);
  ASSERT_EQ(list.entryCount(), 3);  // repeated rows stay: no find while loading
  EXPECT_EQ(list.Entries()[0].gameLabel, u"mp3ファイル");
  EXPECT_EQ(list.Entries()[1].gameLabel, u"oggファイル");
  for (const PlaylistEntry& e : list.Entries()) EXPECT_EQ(e.icon, kIconNormal);
  EXPECT_EQ(list.currentIndex(), -1);
  EXPECT_EQ(list.searchIndex(), 2);

  // What is saved: these rows and the current row with the window's state.
  list.SetCurrentEntry(1);
  const PlaylistFile saved =
      ParsePlaylistFile(SerializePlaylistFile(list.Entries(), list.StateToSave(file.window)));
  EXPECT_EQ(saved.window.left, 33);
  EXPECT_EQ(saved.window.currentIndex, 1);
  EXPECT_EQ(saved.entries.size(), 3u);

  // A saved row that is no row gives no search row.
  for (const int32_t saved : {3, -7}) {
    file.window.currentIndex = saved;
    list.Load(file);
    EXPECT_EQ(list.searchIndex(), -1);
  }
}

}  // namespace
}  // namespace miravo::playlist
