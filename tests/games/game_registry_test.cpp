#include "games/game_registry.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace miravo::games {
namespace {

using settings::SettingsRecord;

// Where a member of the record lies, in bytes from its start.
template <typename Member>
size_t OffsetOf(Member SettingsRecord::*member) {
  static const SettingsRecord record{};
  return static_cast<size_t>(reinterpret_cast<const char*>(&(record.*member)) -
                             reinterpret_cast<const char*>(&record));
}

TEST(GameRegistry, HoldsEachGameNumberOnceInTableOrder) {
  std::vector<GameId> ids;
  for (const GameInfo& game : AllGames()) ids.push_back(game.id);
  const std::vector<GameId> expected = {1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,  12, 13,
                                        14, 15, 16, 17, 18, 19, 20, -11, -12, -13, -14, -15};
  EXPECT_EQ(ids, expected);
  for (const GameInfo& game : AllGames()) EXPECT_EQ(FindGame(game.id), &game);
  for (GameId unknown : {0, -1, -2, -3, -10, 21, -16}) EXPECT_EQ(FindGame(unknown), nullptr) << unknown;
}

TEST(GameRegistry, EveryMainWindowControlLeadsBackToItsGame) {
  // Buttons and check boxes share the main window, so no id may repeat.
  std::set<int> controlIds;
  for (const GameInfo& game : AllGames()) {
    EXPECT_TRUE(controlIds.insert(game.buttonId).second) << game.buttonId;
    EXPECT_EQ(FindGameByButton(game.buttonId), &game);
    EXPECT_FALSE(game.buttonCaption.empty());
    // Only the twenty games with positive numbers take part in multi-game play.
    EXPECT_EQ(game.HasCheckBox(), game.id > 0) << game.id;
    EXPECT_EQ(game.multiPlayField != nullptr, game.HasCheckBox()) << game.id;
    EXPECT_EQ(game.checkCaption.empty(), !game.HasCheckBox()) << game.id;
    if (game.HasCheckBox()) {
      EXPECT_TRUE(controlIds.insert(game.checkId).second) << game.checkId;
      EXPECT_EQ(FindGameByCheckBox(game.checkId), &game);
    }
  }
  EXPECT_EQ(FindGameByCheckBox(0), nullptr);
  EXPECT_EQ(FindGameByButton(1004), nullptr);  // "動画も表示する" is no game's
  EXPECT_EQ(FindGameByCheckBox(1005), nullptr);
}

TEST(GameRegistry, MultiPlayFlagsAreTheFieldsOfTheirCheckBoxes) {
  // Check box id → offset of its flag in the settings file.
  const std::map<int, size_t> flagOffsets = {{1021, 0x2014}, {1022, 0x2018}, {1023, 0x201C}, {1024, 0x2020},
                                             {1028, 0x2834}, {1030, 0x3038}, {1032, 0x383C}, {1038, 0x4048},
                                             {1039, 0x404C}, {1041, 0x4850}, {1045, 0x5054}, {1046, 0x5058},
                                             {1047, 0x585C}, {1049, 0x6860}, {1050, 0x7064}, {1053, 0x7868},
                                             {1055, 0x807C}, {1059, 0x8880}, {1060, 0x9084}, {1061, 0x9888}};
  size_t checked = 0;
  for (const GameInfo& game : AllGames()) {
    if (!game.HasCheckBox()) continue;
    ASSERT_TRUE(flagOffsets.contains(game.checkId)) << game.checkId;
    EXPECT_EQ(OffsetOf(game.multiPlayField), flagOffsets.at(game.checkId)) << game.code;
    ++checked;
  }
  EXPECT_EQ(checked, flagOffsets.size());
}

TEST(GameRegistry, FolderFieldsAreTheSettingsFieldsOfTheirLabels) {
  // Folder dialog label → offset of the folder field in the settings file.
  const std::map<std::u16string_view, size_t> folderOffsets = {
      {u"YSF", 0x0000},      {u"YS6", 0x0800},      {u"ED6FC", 0x1000},     {u"ED6SC", 0x1800},
      {u"YSO", 0x2034},      {u"ED6TC", 0x2838},    {u"ZWEI II", 0x303C},   {u"YSCrn", 0x3848},
      {u"XANADU", 0x4050},   {u"YS12_1", 0x4854},   {u"Sorcerian", 0x505C}, {u"YS12_2", 0x5860},
      {u"Zwei!!", 0x6060},   {u"ぐるみん", 0x6864}, {u"Dinosaur", 0x7068},  {u"Brandish4", 0x787C},
      {u"白き魔女", 0x8080}, {u"朱紅い雫", 0x8884}, {u"海の檻歌", 0x9088},  {u"月影", 0x988C},
      {u"西風", 0xA08C},     {u"アーク", 0xA88C},   {u"三国志1", 0xB08C},   {u"三国志2", 0xB88C}};
  const SettingsRecord defaults = settings::DefaultSettings();
  std::map<size_t, std::set<GameId>> gamesPerField;
  std::map<std::pair<int, int>, std::set<size_t>> fieldsPerDialogControls;
  for (const GameInfo& game : AllGames()) {
    ASSERT_TRUE(folderOffsets.contains(game.folderLabel)) << game.code;
    const size_t offset = OffsetOf(game.folderField);
    EXPECT_EQ(offset, folderOffsets.at(game.folderLabel)) << game.code;
    EXPECT_EQ(settings::GetString(defaults.*game.folderField), game.defaultFolder) << game.code;
    gamesPerField[offset].insert(game.id);
    fieldsPerDialogControls[{game.folderEditId, game.browseId}].insert(offset);
  }
  // Only the two Chronicles games share a folder; one edit/browse pair per field.
  EXPECT_EQ(gamesPerField.size(), 24u);
  EXPECT_EQ(gamesPerField.at(0x3848), (std::set<GameId>{8, 9}));
  EXPECT_EQ(fieldsPerDialogControls.size(), 24u);
  std::set<int> dialogIds;
  for (const auto& [ids, fields] : fieldsPerDialogControls) {
    EXPECT_EQ(fields.size(), 1u);
    EXPECT_TRUE(dialogIds.insert(ids.first).second) << ids.first;
    EXPECT_TRUE(dialogIds.insert(ids.second).second) << ids.second;
  }
}

TEST(GameRegistry, MusicLocationsMatchHowEachGameIsPlayed) {
  for (const GameInfo& game : AllGames()) {
    SCOPED_TRACE(std::string(game.code));
    // Games 1 to 9 are streamed by the Ogg source; all others are loaded.
    EXPECT_EQ(game.format == TrackFormat::kOggFiles, game.id >= 1 && game.id <= 9);
    // The archive games keep their archive in the installation folder itself.
    const bool archiveGame = game.id == 14 || game.id == 16 || game.id == -13;
    EXPECT_EQ(!game.archive.empty(), archiveGame);
    if (archiveGame) {
      EXPECT_EQ(game.FolderChoices().size(), 1u);
    }
    for (const MusicFolderChoice& choice : game.FolderChoices()) {
      EXPECT_EQ(choice.subPath.empty(), archiveGame);
      EXPECT_EQ(choice.nameSuffix.empty(), game.id != 19);
    }
    EXPECT_FALSE(game.listClass.empty());
    EXPECT_FALSE(game.listTitle.empty());
  }
  // Games 11 to 13: the first folder plays at 44,100 Hz, the second at 22,050 Hz.
  for (GameId id : {11, 12, 13}) {
    const auto choices = FindGame(id)->FolderChoices();
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].rate, 44100) << id;
    EXPECT_EQ(choices[1].rate, 22050) << id;
  }
  std::set<int> templates;
  for (const GameInfo& game : AllGames()) EXPECT_TRUE(templates.insert(game.listTemplate).second);
}

}  // namespace
}  // namespace miravo::games
