/*
 * Holds the game table as constants and answers lookups by scanning it from the top. The rows are
 * built at compile time, with One and Two filling the fixed pair of music folders that
 * FolderChoices later narrows to the used ones. The three Find functions differ only in the field
 * they compare and share FindIf. What they return points into the table itself, so it stays valid
 * for the whole run and needs no release.
 */
#include "games/game_registry.h"

#include <algorithm>

namespace miravo::games {
namespace {

using settings::SettingsRecord;
using F = TrackFormat;

// A rate given in a row applies to every track of that folder. Games 10, 14, 15 and 16 fix 44,100
// Hz for their only folder; games 11 to 13 use it for the preferred folder and 22,050 Hz for the
// fallback.
constexpr int32_t k44 = 44100;
constexpr int32_t k22 = 22050;

// The music folders of a game: one, or two in order of preference.
constexpr std::array<MusicFolderChoice, 2> One(std::u16string_view subPath, int32_t rate = kRateFromData) {
  // The second entry is a filler: its empty subPath makes FolderChoices return a span of one. The
  // first entry may be empty as well, as for games 14, 16 and −13, and then means the installation
  // folder itself, because FolderChoices tests only the second. The suffix stays empty here, so a
  // game that needs one must spell out its choices through Two.
  return {{{subPath, rate, u""}, {u"", kRateFromData, u""}}};
}
// The order of the arguments is the order of preference. The fallback needs a non-empty subPath,
// since FolderChoices would otherwise take it for the unused filler and drop it. Rate and suffix
// travel with the folder: for game 19 a track found under WAVEDV gets "DV.wav" added to its key,
// one under WAVE gets ".wav".
constexpr std::array<MusicFolderChoice, 2> Two(MusicFolderChoice preferred, MusicFolderChoice fallback) {
  return {{preferred, fallback}};
}

// Columns: id, code, game name; button id and caption; check box id, caption
// and multi-play flag; folder field, default, label, edit id, browse id;
// music folders in order of preference, archive; format; song list
// class, template and title.
constexpr GameInfo kGames[] = {
    {1, "SC", u"空の軌跡SC", 1005, u"空の軌跡SC", 1024, u"英雄伝説6空の軌跡SC", &SettingsRecord::multiSC,
     &SettingsRecord::folderSC, u"C:\\FALCOM\\ED_SORA2", u"ED6SC", 1019, 1004, One(u"bgm"), u"", F::kOggFiles,
     "itiran", 129, u"空の軌跡 Second Chapter"},
    {2, "FC", u"空の軌跡FC", 1006, u"空の軌跡FC", 1023, u"英雄伝説6空の軌跡FC", &SettingsRecord::multiFC,
     &SettingsRecord::folderFC, u"C:\\FALCOM\\ED6_WIN", u"ED6FC", 1018, 1003, One(u"bgm"), u"", F::kOggFiles,
     "Citiran_FC", 132, u"空の軌跡 First Chapter"},
    {3, "YSF", u"イース フェルガナの誓い", 1013, u"Ys フェルガナ", 1022, u"YS フェルガナの誓い",
     &SettingsRecord::multiYSF, &SettingsRecord::folderYSF, u"C:\\FALCOM\\YSF_WIN", u"YSF", 1017, 1002,
     One(u"RELEASE\\MUSIC"), u"", F::kOggFiles, "Citiran_YSF", 133, u"イース -フェルガナの誓い-"},
    {4, "YS6", u"Ys6 ナピシュテムの匣", 1014, u"Ys6 ナピシュテム", 1021, u"YS6 ナピシュテムの匣",
     &SettingsRecord::multiYS6, &SettingsRecord::folderYS6, u"C:\\FALCOM\\YS6_WIN", u"YS6", 1016, 1001,
     One(u"RELEASE\\MUSIC"), u"", F::kOggFiles, "Citiran_YS6", 134, u"イースⅥ -ナピシュテムの匣-"},
    {5, "YSO", u"イース オリジン", 1026, u"Ys オリジン", 1028, u"YS オリジン", &SettingsRecord::multiYSO,
     &SettingsRecord::folderYSO, u"C:\\FALCOM\\YSO_WIN", u"YSO", 1020, 1005, One(u"RELEASE\\MUSIC"), u"",
     F::kOggFiles, "Citiran_YSO", 135, u"イース・オリジン"},
    {6, "3rd", u"空の軌跡 The3rd", 1029, u"空の軌跡The3rd", 1030, u"英雄伝説6空の軌跡TC",
     &SettingsRecord::multi3rd, &SettingsRecord::folder3rd, u"C:\\FALCOM\\ED_SORA3", u"ED6TC", 1021, 1006,
     One(u"bgm"), u"", F::kOggFiles, "CED63rd", 136, u"空の軌跡 The 3rd -Advanced Chapter-"},
    {7, "ZWEIII", u"ZWEI II", 1031, u"ZWEI II", 1032, u"ZWEI II", &SettingsRecord::multiZWEIII,
     &SettingsRecord::folderZWEIII, u"C:\\FALCOM\\ZWEI2", u"ZWEI II", 1022, 1007, One(u"bgm"), u"", F::kOggFiles,
     "CZWEIII", 137, u"ZWEI II"},
    // The two Chronicles games share one folder; each has its own sub-folder.
    {8, "YsC1", u"Ys I&II Chronicles 1", 1035, u"Ys I&&II Chronicles 1", 1038, u"Ys Chronicles Ys 1",
     &SettingsRecord::multiYsC1, &SettingsRecord::folderYsC, u"C:\\FALCOM\\YSC", u"YSCrn", 1023, 1008,
     One(u"bgm\\ys1"), u"", F::kOggFiles, "CYsC1", 139, u"Ys I&II Chronicles Ys 1"},
    {9, "YsC2", u"Ys I&II Chronicles 2", 1037, u"Ys I&&II Chronicles 2", 1039, u"Ys Chronicles Ys 2",
     &SettingsRecord::multiYsC2, &SettingsRecord::folderYsC, u"C:\\FALCOM\\YSC", u"YSCrn", 1023, 1008,
     One(u"bgm\\ys2"), u"", F::kOggFiles, "CYsC2", 140, u"Ys I&II Chronicles Ys 2"},
    {10, "XA", u"XANADU NEXT", 1040, u"XANADU NEXT", 1041, u"XANADU NEXT", &SettingsRecord::multiXA,
     &SettingsRecord::folderXA, u"C:\\FALCOM\\X_NEXT", u"XANADU", 1024, 1009, One(u"data\\bgm", k44), u"",
     F::kDecAdpcmFiles, "CXA", 141, u"XANADU NEXT"},
    // Games 11 to 13: the folder decides the rate, whatever the headers say.
    {11, "Ys12_1", u"Ys I&II 完全版 1", 1042, u"Ys 完全版 Ys1", 1045, u"Ys 完全版 Ys 1",
     &SettingsRecord::multiYs12_1, &SettingsRecord::folderYs12_1, u"C:\\FALCOM\\YS12_CMP\\ys1_win", u"YS12_1",
     1025, 1010, Two({u"wave\\wave_44", k44, u""}, {u"wave\\wave_22", k22, u""}), u"", F::kWavWithPosFiles,
     "CYs12_1", 142, u"Ys 12 完全版 Ys1"},
    {12, "Ys12_2", u"Ys I&II 完全版 2", 1043, u"Ys 完全版 Ys2", 1046, u"Ys 完全版 Ys 2",
     &SettingsRecord::multiYs12_2, &SettingsRecord::folderYs12_2, u"C:\\FALCOM\\YS12_CMP\\ys2_win", u"YS12_2",
     1027, 1012, Two({u"wave\\wave_44", k44, u""}, {u"wave\\wave_22", k22, u""}), u"", F::kWavWithPosFiles,
     "CYs12_2", 143, u"Ys 12 完全版 Ys2"},
    {13, "Sor", u"Sorcerian Original", 1044, u"Sorcerian Original", 1047, u"Sorcerian Original",
     &SettingsRecord::multiSor, &SettingsRecord::folderSor, u"C:\\FALCOM\\SORO_WIN", u"Sorcerian", 1026, 1011,
     Two({u"WAVE\\WAVE44", k44, u""}, {u"WAVE\\WAVE22", k22, u""}), u"", F::kWavWithLoopList, "CSor", 145,
     u"ソーサリアン オリジナル"},
    {14, "Zwei", u"Zwei!!", 1048, u"Zwei!!", 1049, u"Zwei!!", &SettingsRecord::multiZwei,
     &SettingsRecord::folderZwei, u"C:\\FALCOM\\ZWEI", u"Zwei!!", 1028, 1013, One(u"", k44), u"wav.dat",
     F::kWavDatArchive, "CZwei", 144, u"Zwei!!"},
    {15, "Gurumin", u"ぐるみん -GURUMIN-", 1051, u"ぐるみん", 1050, u"ぐるみん", &SettingsRecord::multiGurumin,
     &SettingsRecord::folderGurumin, u"C:\\FALCOM\\GURUMIN", u"ぐるみん", 1029, 1014, One(u"bgm", k44), u"",
     F::kDe2AdpcmFiles, "CGurumin", 146, u"ぐるみん"},
    {16, "Dino", u"ダイナソア リザレクション", 1052, u"ダイナソア", 1053, u"ダイナソア リザレクション",
     &SettingsRecord::multiDino, &SettingsRecord::folderDino, u"C:\\FALCOM\\DIN", u"Dinosaur", 1030, 1015,
     One(u"", k44), u"bgm.arc", F::kBgmArcArchive, "CDino", 147, u"ダイナソア リザレクション"},
    {17, "Br4", u"Brandish4 眠れる神の塔", 1054, u"Brandish4", 1055, u"ブランディッシュ４",
     &SettingsRecord::multiBr4, &SettingsRecord::folderBr4, u"C:\\FALCOM\\BR4_WIN", u"Brandish4", 1031, 1032,
     One(u"wave"), u"", F::kWavFiles, "CBr4", 148, u"ブランディッシュ４ 眠れる神の塔"},
    {18, "ED3", u"白き魔女", 1056, u"白き魔女", 1059, u"英雄伝説III 白き魔女", &SettingsRecord::multiED3,
     &SettingsRecord::folderED3, u"C:\\FALCOM\\ED3_XP", u"白き魔女", 1033, 1034, One(u"wave"), u"",
     F::kWavWithTrailer, "CED3", 149, u"英雄伝説III 新・白き魔女"},
    // Game 19: the folder also decides the file name a track key becomes.
    {19, "ED4", u"朱紅い雫", 1057, u"朱紅い雫", 1060, u"英雄伝説IV 朱紅い雫", &SettingsRecord::multiED4,
     &SettingsRecord::folderED4, u"C:\\FALCOM\\ED4_XP", u"朱紅い雫", 1035, 1036,
     Two({u"WAVEDV", kRateFromData, u"DV.wav"}, {u"WAVE", kRateFromData, u".wav"}), u"", F::kWavWithPosFiles,
     "CED4", 150, u"英雄伝説IV 朱紅い雫"},
    {20, "ED5", u"海の檻歌", 1058, u"海の檻歌", 1061, u"英雄伝説V 海の檻歌", &SettingsRecord::multiED5,
     &SettingsRecord::folderED5, u"C:\\FALCOM\\ED5_XP", u"海の檻歌", 1037, 1038,
     Two({u"WAVEDVD", kRateFromData, u""}, {u"WAVE", kRateFromData, u""}), u"", F::kWavWithTrailer, "CED5", 151,
     u"英雄伝説V 海の檻歌"},
    // Games with negative numbers take no part in multi-game play.
    {-11, "TUKI", u"月影のラプソディー", 1062, u"月影", 0, u"", nullptr, &SettingsRecord::folderTUKI,
     u"C:\\FALCOM\\SWORDA", u"月影", 1041, 1042, One(u"MUSIC"), u"", F::kMp3Files, "CTUKI", 152,
     u"月影のデスティニー"},
    {-12, "Nishi", u"西風の狂詩曲", 1063, u"西風", 0, u"", nullptr, &SettingsRecord::folderNishi,
     u"C:\\FALCOM\\ZEP_WIN", u"西風", 1043, 1044, One(u"bgm"), u"", F::kWavFiles, "CNishi", 153,
     u"西風の狂詩曲(ラプソディー)"},
    {-13, "Arc", u"アークトゥルス", 1064, u"アーク", 0, u"", nullptr, &SettingsRecord::folderArc,
     u"C:\\FALCOM\\Arcturus", u"アーク", 1045, 1046, One(u""), u"music.pak", F::kMusicPakArchive, "CArc", 154,
     u"アークトゥルス -Arcturus-"},
    {-14, "San1", u"幻想三国志1", 1065, u"三国志1", 0, u"", nullptr, &SettingsRecord::folderSan1,
     u"C:\\FALCOM\\FS", u"三国志1", 1047, 1048, One(u"music"), u"", F::kWavOrMp3Files, "CSan1", 155,
     u"幻想三国志１"},
    {-15, "San2", u"幻想三国志2", 1066, u"三国志2", 0, u"", nullptr, &SettingsRecord::folderSan2,
     u"C:\\FALCOM\\FS2", u"三国志2", 1049, 1050, One(u"music"), u"", F::kMp3Files, "CSan2", 156, u"幻想三国志２"},
};

// Returns the first row that satisfies `match`, so a field used for lookup must be unique among
// the rows. The exception is the checkId of 0, which several rows share and which
// FindGameByCheckBox turns away before it gets here.
template <typename Match>
const GameInfo* FindIf(Match match) {
  const auto it = std::find_if(std::begin(kGames), std::end(kGames), match);
  return it == std::end(kGames) ? nullptr : &*it;
}

}  // namespace

// The span takes its length from the array, so a new row is included without a count to update.
// Its order is also the order in which RefreshGameAvailability reports to its sink.
std::span<const GameInfo> AllGames() { return kGames; }

const GameInfo* FindGame(GameId id) {
  // The number is compared, not used as an index: game 1 is at index 0, but game −11 is at index
  // 20. Numbers in no row, such as 0 or 21, give nullptr.
  return FindIf([id](const GameInfo& g) { return g.id == id; });
}

const GameInfo* FindGameByButton(int buttonId) {
  // Expects a control number of the main window. The folder settings dialog reuses some of the
  // same numbers: 1005 is the button of game 1 here and the browse button of game 5 there, so an
  // id from that dialog could find the wrong game.
  return FindIf([buttonId](const GameInfo& g) { return g.buttonId == buttonId; });
}

const GameInfo* FindGameByCheckBox(int checkId) {
  // The five games with negative numbers all store 0 as their checkId. Without this test a lookup
  // of 0 would return game −11, the first of them, as if it had a check box.
  if (checkId == 0) return nullptr;
  return FindIf([checkId](const GameInfo& g) { return g.checkId == checkId; });
}

}  // namespace miravo::games
