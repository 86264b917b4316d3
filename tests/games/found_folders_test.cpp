// found_folders.txt: what the search stored, read back whatever the file
// holds, and the rule that tells the search's folders from the user's.
#include "games/found_folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace miravo::games {
namespace {

namespace fs = std::filesystem;

// Passes the bytes with their length, so NULs and invalid UTF-8 inside the text reach the parser
// instead of ending it.
FoundFolders Parse(const std::string& text) {
  return ParseFoundFolders(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(FoundFolders, WhatIsWrittenReadsBackTheSame) {
  FoundFolders found;
  found.Set({2, "/home/me/Games/sora/drive_c/FALCOM/ED6_WIN", "Lutris prefix ~/Games/sora"});
  found.Set({-15, "/mnt/ゲーム/幻想三国志2", "Steam library /mnt/ゲーム"});
  // The folder is kept as raw bytes and must survive unconverted, while "where" may be empty.
  found.Set({14, std::string("/mnt/\x83\x51\x81\x5B\x83\x80/ZWEI"), ""});  // a Shift-JIS name, no UTF-8
  // An entry is keyed by its game number, so four Set calls leave three entries, and game 2 keeps
  // only this folder.
  found.Set({2, "/home/me/Games/other/FC", "Bottles bottle FC"});          // replaces the first
  const std::string text = FormatFoundFolders(found);
  ASSERT_EQ(text.back(), '\n');
  const FoundFolders read = Parse(text);
  ASSERT_EQ(read.entries.size(), 3u);
  // Looks each entry up by game, so this loop says nothing about order; comparing the formatted
  // texts below does.
  for (const FoundFolder& entry : found.entries) {
    const FoundFolder* back = read.Find(entry.game);
    ASSERT_NE(back, nullptr) << entry.game;
    EXPECT_EQ(back->folder, entry.folder);
    EXPECT_EQ(back->where, entry.where);
  }
  EXPECT_EQ(read.Find(2)->folder, "/home/me/Games/other/FC");
  EXPECT_EQ(FormatFoundFolders(read), text);

  // Through the program folder, replacing the file and leaving nothing beside it.
  test::TempDir program;
  ASSERT_TRUE(SaveFoundFolders(program.path(), found));
  // The second save meets an existing file. The count of one directory entry below would expose a
  // temporary file left behind.
  ASSERT_TRUE(SaveFoundFolders(program.path(), read));
  EXPECT_EQ(LoadFoundFolders(program.path()).entries.size(), 3u);
  EXPECT_EQ(std::distance(fs::directory_iterator(program.path()), fs::directory_iterator()), 1);
  // The target folder does not exist, and the failure has to come back as false.
  EXPECT_FALSE(SaveFoundFolders(program.path() / "missing", found));
}

TEST(FoundFolders, LinesThatCannotBeUsedArePassedOver) {
  // Stands before and after each bad line. Both copies name game 2 and merge into one entry, so a
  // second entry could only come from the bad line.
  const std::string good = "FC\t/games/fc\tfound\n";
  struct Case {
    const char* what;
    // A std::string built with an explicit length can hold the NUL bytes that some cases need; a
    // plain literal would be cut at the first one.
    std::string line;
  } cases[] = {
      {"unknown code", "XX\t/games/x\tw\n"},
      {"code in other case", "fc\t/games/x\tw\n"},
      {"two fields", "SC\t/games/x\n"},
      {"four fields", "SC\t/games/x\tw\textra\n"},
      {"relative folder", "SC\tgames/x\tw\n"},
      {"empty folder", "SC\t\tw\n"},
      {"Windows folder", "SC\tC:\\FALCOM\\ED_SORA2\tw\n"},
      {"NUL in the folder", std::string("SC\t/games/\0x\tw\n", 15)},
      {"folder too long for the settings", "SC\t/" + std::string(1023, 'a') + "\tw\n"},
      {"where not UTF-8", "SC\t/games/x\t\xff\xfe\n"},
      {"where too long", "SC\t/games/x\t" + std::string(kMaxFoundWhereBytes + 1, 'w') + "\n"},
      {"comment", "# SC\t/games/x\tw\n"},
      {"binary", std::string("\0\0\0\t\t\n", 6)},
  };
  for (const Case& c : cases) {
    const FoundFolders found = Parse(good + c.line + good);
    ASSERT_EQ(found.entries.size(), 1u) << c.what;
    EXPECT_EQ(found.entries[0].game, 2) << c.what;
  }
  // The longest folder that fits, "\r\n", no final line break; the later line wins.
  const std::string longest = "/" + std::string(1022, 'a');
  // The longest folder is 1 + 1,022 = 1,023 characters, one less than the refused case above. The
  // last line ends right after its second tab, which still makes three fields, the third one
  // empty.
  const FoundFolders found = Parse("SC\t" + longest + "\tw\r\nFC\t/one\tw\nFC\t/two\t");
  ASSERT_EQ(found.entries.size(), 2u);
  EXPECT_EQ(found.Find(1)->folder, longest);
  EXPECT_EQ(found.Find(2)->folder, "/two");
  EXPECT_EQ(found.Find(2)->where, "");
}

TEST(FoundFolders, ABigOrMissingFileReadsAsEmpty) {
  test::TempDir program;
  EXPECT_TRUE(LoadFoundFolders(program.path()).entries.empty());
  // Repeats a valid line until the text is just over the limit, so an empty result can only come
  // from the size.
  std::string text;
  while (text.size() <= kMaxFoundFoldersBytes) text += "FC\t/games/fc\tw\n";
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // the load.
  std::ofstream(program.path() / kFoundFoldersFileName, std::ios::binary) << text;
  EXPECT_TRUE(LoadFoundFolders(program.path()).entries.empty());
}

TEST(FoundFolders, OnlyAFolderNeitherDefaultNorFoundIsTheUsersChoice) {
  FoundFolders found;
  found.Set({2, "/games/found/ED6_WIN", "Lutris prefix ~/Games/sora"});
  // Game 1's entry is there to show that a folder recorded for one game does not count as found
  // for another.
  found.Set({1, "/games/found/SC", "w"});
  const GameInfo& fc = *FindGame(2);
  struct Case {
    std::u16string stored;
    bool chosen;
  } cases[] = {
      {u"", false},
      {u"C:\\FALCOM\\ED6_WIN", false},
      {u"c:/falcom/ed6_win\\", false},  // how Windows reads the same folder
      {u"/games/found/ED6_WIN", false},
      {u"/games/found/ED6_WIN/", true},  // not what the search stored
      {u"/games/found/SC", true},        // another game's
      {u"/games/mine", true},
      {u"D:\\FALCOM\\ED6_WIN", true},
      {u"C:\\FALCOM\\ED6_WIN2", true},
  };
  // One record on the heap serves all cases: each overwrites only folderFC, and the other fields
  // keep their defaults.
  auto record = std::make_unique<settings::SettingsRecord>(settings::DefaultSettings());
  for (const Case& c : cases) {
    settings::SetString(record->folderFC, c.stored);
    // The default folder matches despite differences in case, slash direction or a trailing
    // separator, whereas a recorded folder must match exactly: "/games/found/ED6_WIN/" counts as
    // chosen.
    EXPECT_EQ(UserChoseFolder(fc, *record, found), c.chosen) << platform::Utf16ToUtf8(c.stored);
    // With no record, only "/games/found/ED6_WIN" changes, from false to true; the empty and
    // default folders still count as not chosen.
    EXPECT_EQ(UserChoseFolder(fc, *record, FoundFolders{}), c.chosen || c.stored == u"/games/found/ED6_WIN")
        << "without a record of the search: " << platform::Utf16ToUtf8(c.stored);
  }
}

}  // namespace
}  // namespace miravo::games
