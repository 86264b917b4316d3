// Template 102, the main window: every control in tab order, and its tooltips.
#include "resources/dialog_template.h"

namespace miravo::resources {

namespace {

using K = ControlKind;

// Ids are unique in this array except -1, which five labels and frames share, so only the caption
// tells those apart. Moving an entry changes the tab order but not its place on screen, which
// comes from its rectangle alone. The game buttons stand in rows 14 units apart from y = 94 (94,
// 108, 122 and so on), and some buttons of the rows at 164 and 178 come at the end of the array. A
// doubled & in a caption is one literal ampersand, because a single one marks an access key in
// dialog captions.
constexpr ControlTemplate kControls[] = {
    {1014, K::kPush, u"Ys6 ナピシュテム", {7, 94, 64, 14}, kNoFlags},
    {1013, K::kPush, u"Ys フェルガナ", {72, 94, 64, 14}, kNoFlags},
    {1026, K::kPush, u"Ys オリジン", {137, 94, 66, 14}, kNoFlags},
    {1006, K::kPush, u"空の軌跡FC", {7, 108, 64, 14}, kNoFlags},
    {1005, K::kPush, u"空の軌跡SC", {72, 108, 64, 14}, kNoFlags},
    {1029, K::kPush, u"空の軌跡The3rd", {137, 108, 66, 14}, kNoFlags},
    {1031, K::kPush, u"ZWEI II", {7, 122, 64, 14}, kNoFlags},
    {1035, K::kPush, u"Ys I&&II Chronicles 1", {72, 122, 64, 14}, kNoFlags},
    {1037, K::kPush, u"Ys I&&II Chronicles 2", {137, 122, 66, 14}, kNoFlags},
    {1040, K::kPush, u"XANADU NEXT", {7, 136, 64, 14}, kNoFlags},
    {1042, K::kPush, u"Ys 完全版 Ys1", {72, 136, 64, 14}, kNoFlags},
    {1043, K::kPush, u"Ys 完全版 Ys2", {137, 136, 66, 14}, kNoFlags},
    {1044, K::kPush, u"Sorcerian Original", {7, 150, 64, 14}, kNoFlags},
    {1048, K::kPush, u"Zwei!!", {72, 150, 64, 14}, kNoFlags},
    {1051, K::kPush, u"ぐるみん", {137, 150, 66, 14}, kNoFlags},
    {1052, K::kPush, u"ダイナソア", {7, 164, 64, 14}, kNoFlags},
    {1010, K::kPush, u"再演奏", {7, 194, 36, 14}, kNoFlags},
    {1009, K::kPush, u"一時停止", {43, 194, 32, 14}, kNoFlags},
    {1001, K::kPush, u"停止", {75, 194, 32, 14}, kNoFlags},
    {1011, K::kToggle, u"スペアナ", {107, 194, 31, 14}, kNoFlags},
    {1012, K::kToggle, u"ST", {138, 194, 24, 14}, kNoFlags},
    {1002, K::kPush, u"フェードアウト", {162, 194, 41, 14}, kNoFlags},
    {1036, K::kPush, u"レンダリング", {49, 210, 39, 14}, kNoFlags},
    {1015, K::kPush, u"フォルダ設定", {130, 210, 42, 14}, kNoFlags},
    {1, K::kDefaultPush, u"終了", {172, 210, 31, 14}, kNoFlags},
    {1019, K::kCheck, u"ランダム再生", {214, 22, 87, 12}, kNoFlags},
    {1020, K::kCheck, u"順次再生", {214, 35, 43, 10}, kNoFlags},
    {1016, K::kEdit, u"", {252, 46, 25, 12}, kNoFlags},
    {1025, K::kPush, u"演奏開始", {217, 72, 50, 14}, kNoFlags},
    {1021, K::kCheck, u"YS6 ナピシュテムの匣", {316, 26, 81, 8}, kNoFlags},
    {1022, K::kCheck, u"YS フェルガナの誓い", {316, 36, 75, 8}, kNoFlags},
    {1023, K::kCheck, u"英雄伝説6空の軌跡FC", {316, 46, 81, 8}, kNoFlags},
    {1024, K::kCheck, u"英雄伝説6空の軌跡SC", {316, 56, 81, 8}, kNoFlags},
    {1028, K::kCheck, u"YS オリジン", {316, 66, 75, 8}, kNoFlags},
    {1030, K::kCheck, u"英雄伝説6空の軌跡TC", {316, 75, 81, 8}, kNoFlags},
    {1032, K::kCheck, u"ZWEI II", {316, 84, 81, 10}, kNoFlags},
    {1038, K::kCheck, u"Ys Chronicles Ys 1", {316, 94, 81, 10}, kNoFlags},
    {1039, K::kCheck, u"Ys Chronicles Ys 2", {316, 104, 81, 10}, kNoFlags},
    {1041, K::kCheck, u"XANADU NEXT", {316, 114, 81, 10}, kNoFlags},
    {1045, K::kCheck, u"Ys 完全版 Ys 1", {316, 124, 81, 10}, kNoFlags},
    {1046, K::kCheck, u"Ys 完全版 Ys 2", {316, 134, 81, 10}, kNoFlags},
    {1047, K::kCheck, u"Sorcerian Original", {316, 144, 81, 10}, kNoFlags},
    {1049, K::kCheck, u"Zwei!!", {316, 154, 81, 10}, kNoFlags},
    {1050, K::kCheck, u"ぐるみん", {316, 164, 81, 10}, kNoFlags},
    {1053, K::kCheck, u"ダイナソア リザレクション", {316, 174, 81, 10}, kNoFlags},
    {1017, K::kPush, u"▼", {196, 238, 9, 10}, kNoFlags},
    {-1, K::kStatic, u"ループ回数", {217, 48, 35, 8}, kNoFlags},
    {1007, K::kSlider, u"", {31, 79, 44, 12}, kNoFlags},
    {1033, K::kSlider, u"", {152, 80, 41, 12}, kHidden},
    {1003, K::kCheck, u"WAVファイルへ保存する", {15, 68, 84, 10}, kNoFlags},
    {1027, K::kSlider, u"", {0, 224, 207, 15}, kNoTabStop | kSliderSelection},
    {1018, K::kPush, u"▼", {399, 238, 9, 10}, kHidden},
    {1000, K::kStatic, u"Static", {16, 7, 81, 44}, kHidden},
    {1004, K::kCheck, u"動画も表示する", {15, 58, 62, 10}, kHidden},
    {-1, K::kStatic, u"主音量", {8, 80, 25, 8}, kNoFlags},
    {1008, K::kStatic, u" ", {78, 81, 21, 8}, kNoFlags},
    {-1, K::kGroup, u"複数演奏オプション", {213, 7, 195, 230}, kNoFlags},
    {-1, K::kGroup, u"再生するゲーム", {312, 14, 88, 216}, kNoFlags},
    {-1, K::kStatic, u"DirectSound音量", {101, 81, 50, 8}, kNoFlags},
    {1034, K::kStatic, u"100", {193, 82, 13, 8}, kNoFlags},
    {1054, K::kPush, u"Brandish4", {72, 164, 64, 14}, kNoFlags},
    {1055, K::kCheck, u"ブランディッシュ４", {316, 184, 81, 10}, kNoFlags},
    {1056, K::kPush, u"白き魔女", {7, 178, 43, 14}, kNoFlags},
    {1057, K::kPush, u"朱紅い雫", {49, 178, 43, 14}, kNoFlags},
    {1058, K::kPush, u"海の檻歌", {92, 178, 44, 14}, kNoFlags},
    {1059, K::kCheck, u"英雄伝説III 白き魔女", {316, 194, 81, 10}, kNoFlags},
    {1060, K::kCheck, u"英雄伝説IV 朱紅い雫", {316, 204, 81, 10}, kNoFlags},
    {1061, K::kCheck, u"英雄伝説V 海の檻歌", {316, 214, 81, 10}, kNoFlags},
    {1062, K::kPush, u"月影", {137, 164, 22, 14}, kNoFlags},
    {1063, K::kPush, u"西風", {159, 164, 20, 14}, kNoFlags},
    {1064, K::kPush, u"アーク", {178, 164, 25, 14}, kNoFlags},
    {1065, K::kPush, u"三国志1", {137, 178, 33, 14}, kNoFlags},
    {1066, K::kPush, u"三国志2", {170, 178, 33, 14}, kNoFlags},
    {1068, K::kPush, u"プレイリスト", {7, 210, 42, 14}, kNoFlags},
    {1073, K::kPush, u"mp3ジャケ", {88, 210, 43, 14}, kDisabled},
};

// Nine entries of kTooltips share this text. A string_view owns nothing, but this one points at a
// literal that lives as long as the program, so the entries can all refer to it.
constexpr std::u16string_view kOggList = u"曲一覧表からoggを選択し再生します";
// Shared by thirteen entries. Button 1064 has its own text instead, because its tip names wav(adp)
// rather than plain wav.
constexpr std::u16string_view kWavList = u"曲一覧表からwavを選択し再生します";
// Shared by the tips of 1062 and 1066.
constexpr std::u16string_view kMp3List = u"曲一覧表からmp3を選択し再生します";

// Each entry belongs to the control with the same id in this template, so the order here is free.
// Ids repeat between templates (1016 is the loop count here and a text field in the rename
// dialog), so a tip means nothing without its own template. An entry holds no caption, so the
// controls with id -1 cannot be given a tip of their own. Some controls have none, such as 1025
// and 1027, while the hidden 1033 and 1004 do have one.
constexpr TooltipTemplate kTooltips[] = {
    {1001, u"演奏中のogg/wav/mp3/avi/kpiファイルを停止します"},
    {1005, kOggList},
    {1006, kOggList},
    {1013, kOggList},
    {1014, kOggList},
    {1026, kOggList},
    {1029, kOggList},
    {1031, kOggList},
    {1035, kOggList},
    {1037, kOggList},
    {1040, kWavList},
    {1042, kWavList},
    {1043, kWavList},
    {1044, kWavList},
    {1048, kWavList},
    {1051, kWavList},
    {1052, kWavList},
    {1054, kWavList},
    {1056, kWavList},
    {1057, kWavList},
    {1058, kWavList},
    {1063, kWavList},
    {1065, kWavList},
    {1062, kMp3List},
    {1066, kMp3List},
    {1064, u"曲一覧表からwav(adp)を選択し再生します"},
    {1068,
     u"プレイリストを表示／非表示します。\n表示されている時に演奏を開始またはドロップで演奏するとリストに追加されます。\n非表示の時はリストには追加されません。\n本体へのドロップは1つだけでしたがプレイリストへのドロップは複数出来ます。"},
    {1009, u"演奏中のogg/wav/mp3/avi/kpiファイルを一時停止/再開します"},
    {1010, u"演奏中だった曲を頭から再演奏します"},
    {1002, u"フェードアウトして停止します。(内蔵デコーダのみ)"},
    {1015, u"各ゲームのフォルダ位置を指定します"},
    {1, u"簡易プレイヤを終了します"},
    {1007, u"音量を変更します\nWindows全体の音量が関係してきます。"},
    {1033,
     u"DirectSound音量を変更します\nこの簡易プレイヤのみの変更でとどまります。\nWindowsの音量は変化しません。"},
    {1011, u"スペクトルアナライザー(波形)を表示/非表示します"},
    {1003, u"演奏中の曲をwavで保存します"},
    {1004, u"動画(OPやイベント)のoggの時に動画画面も表示します"},
    {1012, u"スペクトルアナライザー(波形)をモノラル表示、ステレオ表示切り替えを行います"},
    {1017, u"拡張パネルを開く/閉じる"},
    // The text for current systems: the other one named Windows 98.
    {1036,
     u"レンダリングを変更します。\nVMR7:DirectX7を使ったレンダリング\nVMR9:DirectX9を使ったレンダリング\n普段はデフォルトで使ってください。\nWindowsVista以降の場合、EVRを有効にチェックをいれてデフォルトが最適環境です。"},
    {1019, u"「再生するゲーム」で選択されているゲームをランダムに演奏します"},
    {1020, u"「再生するゲーム」で選択されているゲームを順番に演奏します"},
    {1021, u"イース6 ナピシュテムの匣"},
    {1022, u"イース フェルガナの誓い"},
    {1023, u"空の軌跡 First Chapter"},
    {1024, u"空の軌跡 Second Chapter"},
    {1028, u"イース オリジン"},
    {1030, u"空の軌跡 The 3rd"},
    {1032, u"Zweii II"},
    {1038, u"YS I&&II Chronicles Ys 1"},
    {1039, u"YS I&&II Chronicles Ys 2"},
    {1041, u"XANADU NEXT"},
    {1045, u"Ys 完全版 Ys 1"},
    {1046, u"Ys 完全版 Ys 2"},
    {1047, u"Sorcerian Original"},
    {1049, u"Zwei!!"},
    {1050, u"ぐるみん"},
    {1053, u"ダイナソア リザレクション"},
    {1055, u"Brandish4 - ブランディッシュ4 眠れる神の塔"},
    {1059, u"英雄伝説III 白き魔女"},
    {1060, u"英雄伝説IV 朱紅い雫"},
    {1061, u"英雄伝説V 海の檻歌"},
    {1016, u"次の曲へいくためのループ回数を設定します"},
};

// The IPA fonts that draw "ＭＳ Ｐゴシック" keep its line height but some of
// their glyphs are wider, so a few texts that just fitted their rectangles on
// Windows would be cut or run under the next control. Each of these grows
// within its row, into the gap beside it (or by taking that room from a
// slider), never changing the rows or the window's size.
constexpr RectCorrection kCorrections[] = {
    // The volume row: the master-volume text ("100.0%") and "DirectSound音量"
    // need 26 and 54 units; both sliders give up 4 units to make room.
    {1007, u"", {31, 79, 40, 12}},
    {1008, u" ", {74, 81, 26, 8}},
    {-1, u"DirectSound音量", {101, 81, 54, 8}},
    {1033, u"", {156, 80, 37, 12}},
    {1003, u"WAVファイルへ保存する", {15, 68, 86, 10}},
    // The games' column: the frame grows by 2 units into the margin of the
    // outer one, and each check box starts 2 units further left and is 86 wide.
    {-1, u"再生するゲーム", {312, 14, 90, 216}},
    {1021, u"YS6 ナピシュテムの匣", {314, 26, 86, 8}},
    {1022, u"YS フェルガナの誓い", {314, 36, 86, 8}},
    {1023, u"英雄伝説6空の軌跡FC", {314, 46, 86, 8}},
    {1024, u"英雄伝説6空の軌跡SC", {314, 56, 86, 8}},
    {1028, u"YS オリジン", {314, 66, 86, 8}},
    {1030, u"英雄伝説6空の軌跡TC", {314, 75, 86, 8}},
    {1032, u"ZWEI II", {314, 84, 86, 10}},
    {1038, u"Ys Chronicles Ys 1", {314, 94, 86, 10}},
    {1039, u"Ys Chronicles Ys 2", {314, 104, 86, 10}},
    {1041, u"XANADU NEXT", {314, 114, 86, 10}},
    {1045, u"Ys 完全版 Ys 1", {314, 124, 86, 10}},
    {1046, u"Ys 完全版 Ys 2", {314, 134, 86, 10}},
    {1047, u"Sorcerian Original", {314, 144, 86, 10}},
    {1049, u"Zwei!!", {314, 154, 86, 10}},
    {1050, u"ぐるみん", {314, 164, 86, 10}},
    {1053, u"ダイナソア リザレクション", {314, 174, 86, 10}},
    {1055, u"ブランディッシュ４", {314, 184, 86, 10}},
    {1059, u"英雄伝説III 白き魔女", {314, 194, 86, 10}},
    {1060, u"英雄伝説IV 朱紅い雫", {314, 204, 86, 10}},
    {1061, u"英雄伝説V 海の檻歌", {314, 214, 86, 10}},
};

// The three spans only point at the arrays above, which have static storage, so copies of this
// struct stay valid too. The size is in dialog units, which scale with the font, so changing the
// face or the point size changes the real size of the whole layout. The outer frame ends at 213 +
// 195 = 408, which leaves a margin of 7 in the width of 415.
constexpr DialogTemplate kMainDialog{
    102, u"Miravo Ver 0.6i", 415, 267, u"ＭＳ Ｐゴシック", 9, kControls, kTooltips, kCorrections,
};

}  // namespace

// Works for any template: without corrections the loop does not run and the control keeps its own
// rectangle. For the volume row of the main window, slider 1007 shrinks from 44 to 40 units and
// now ends at 71, so the readout 1008 can start at 74 instead of 78. It then ends at 100, just
// before the label at 101.
DialogRect PlacedRect(const DialogTemplate& t, const ControlTemplate& c) {
  // A linear search in which the first match wins, so a second correction for the same id and
  // caption would have no effect.
  for (const RectCorrection& r : t.corrections) {
    // Both parts must match, because id -1 alone would give every unnamed control the same
    // rectangle. The captions are compared by content and must be equal to the character, down to
    // the single space of 1008. If a caption changes in the control table but not in the
    // corrections, the control silently falls back to its template rectangle.
    if (r.id == c.id && r.caption == c.caption) return r.rect;
  }
  // Reached, for example, by the label "主音量": its id -1 occurs among the corrections, but with
  // other captions, so it stays at {8, 80, 25, 8}.
  return c.rect;
}

// Hands out the one constant object, so callers may keep the reference. The rectangles in it are
// uncorrected; PlacedRect gives the final ones.
const DialogTemplate& MainDialogTemplate() { return kMainDialog; }

}  // namespace miravo::resources
