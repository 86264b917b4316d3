// The playlist window's template (157) and its two dialogs: renaming a row
// (175) and a row's details (173).
#include "resources/dialog_template.h"

namespace miravo::resources {

namespace {

using K = ControlKind;

// The list fills the window above two rows of controls; the window keeps
// that layout when resized (the list takes the growth).
constexpr ControlTemplate kPlaylistControls[] = {
    {1, K::kPush, u"閉じる", {393, 116, 50, 14}, kHidden},
    {1001, K::kIconButton, u"", {7, 100, 18, 14}, kNoFlags},
    {1002, K::kIconButton, u"", {27, 100, 18, 14}, kNoFlags},
    {1003, K::kIconButton, u"", {67, 100, 18, 14}, kNoFlags},
    {1004, K::kIconButton, u"", {47, 100, 18, 14}, kNoFlags},
    {1006, K::kTable, u"", {7, 7, 436, 90}, kNoFlags},
    {1011, K::kCheck, u"連続再生", {95, 102, 48, 10}, kNoFlags},
    {1012, K::kCheck, u"ループ再生", {147, 102, 52, 10}, kNoFlags},
    {1013, K::kCheck, u"ツールチップ表示", {203, 102, 72, 10}, kNoFlags},
    {1014, K::kCheck, u"最小化、復帰", {279, 102, 60, 10}, kNoFlags},
    {-1, K::kStatic, u"検索", {7, 119, 20, 8}, kNoFlags},
    {1017, K::kEdit, u"", {29, 117, 120, 12}, kNoFlags},
    {1005, K::kIconButton, u"", {152, 116, 18, 14}, kNoFlags},
    {1007, K::kIconButton, u"", {172, 116, 18, 14}, kNoFlags},
    {1019, K::kToggle, u"再生位置を保存", {200, 116, 64, 14}, kNoFlags},
    {1016, K::kEdit, u"", {340, 117, 40, 12}, kHidden},
};

// The icon buttons have no caption, so for the four move buttons these tips are the only words in
// the template that say what they do. Their ids run top, up, bottom, down, but on screen 1004 (x =
// 47) stands before 1003 (x = 67), giving top, up, down, bottom. Adjacent literals join into one
// string, so a line breaks only where "\n" is written.
constexpr TooltipTemplate kPlaylistTips[] = {
    {1, u"プレイリストを閉じます。"},
    {1001, u"選択項目を一番上に持って行きます。"},
    {1002, u"選択項目を上に持って行きます。"},
    {1003, u"選択項目を一番下に持って行きます。"},
    {1004, u"選択項目を下に持って行きます。"},
    {1011,
     u"プレイリストの順番に再生を行います。\n再生中にファイルドロップして追加しても演奏中の曲はそのまま鳴り続けます。"},
    {1012,
     u"選択した曲をループさせます。\n再生する前にチェックを入れる必要があります。\nそうでないとループはかかりません。\n"
     u"ループポイントが0のもの(mp3やループしない曲)が対象です。"},
    {1013, u"ツールチップを表示します。"},
    {1014,
     u"最小化、最小化からの復帰時、メイン画面とプレイリスト画面も同時に最小化、最小化からの復帰を行います。"},
    {1019,
     u"途中で演奏を停止した位置を自動保存します。\nmp3系と動画(avi,mp4など)のみ対応。\n"
     u"停止ボタンもしくは終了したときのみ保存します。\n再生中に違う曲を選んだ時は位置は保存しません。"},
};

// "メイリオ" is drawn with the same IPA substitute as the main window's font.
constexpr DialogTemplate kPlaylistDialog{
    157, u"プレイリスト", 450, 133, u"メイリオ", 9, kPlaylistControls, kPlaylistTips,
};

// Both "ファイル名" labels are as the dialog has always shown them: the first
// names the row's title, the second its path.
constexpr ControlTemplate kRenameControls[] = {
    {-1, K::kStatic, u"ファイル名", {7, 9, 50, 8}, kNoFlags},
    {1016, K::kEdit, u"", {60, 7, 233, 12}, kNoFlags},
    {-1, K::kStatic, u"アーティスト名", {7, 25, 50, 8}, kNoFlags},
    {1017, K::kEdit, u"", {60, 23, 233, 12}, kNoFlags},
    {-1, K::kStatic, u"アルバム名", {7, 41, 50, 8}, kNoFlags},
    {1018, K::kEdit, u"", {60, 39, 233, 12}, kNoFlags},
    {-1, K::kStatic, u"ファイル名", {7, 57, 50, 8}, kNoFlags},
    {1019, K::kEdit, u"", {60, 55, 233, 12}, kNoFlags},
    {1071, K::kPush, u"OK", {189, 75, 50, 14}, kNoFlags},
    {2, K::kPush, u"キャンセル", {243, 75, 50, 14}, kNoFlags},
};

// The OK button of this dialog has id 1071, not the 1 of the other OK buttons, so a handler that
// waits for id 1 will not see it. The array also has no kDefaultPush entry. The buttons end at x =
// 293 and y = 89, which leaves a margin of 7 on both sides.
constexpr DialogTemplate kRenameDialog{
    175, u"ファイル名変更", 300, 96, u"ＭＳ Ｐゴシック", 9, kRenameControls, {},
};

// The values sit in read-only edit boxes rather than labels, so the user can select their text.
// Each label is 2 units below the top of its box, and each row starts 4 units below the previous
// box: the one at y = 101 is 34 high and ends at 135, the next starts at 139. Id 2 opens the
// folder here, while in the other dialogs that have it, it is the cancel button, so it must not be
// handled alike everywhere.
constexpr ControlTemplate kDetailControls[] = {
    {-1, K::kStatic, u"名前", {7, 9, 40, 8}, kNoFlags},
    {1016, K::kMultiLine, u"", {50, 7, 263, 22}, kReadOnly},
    {-1, K::kStatic, u"内部ID", {7, 35, 40, 8}, kNoFlags},
    {1017, K::kMultiLine, u"", {50, 33, 60, 12}, kReadOnly},
    {-1, K::kStatic, u"Game", {120, 35, 30, 8}, kNoFlags},
    {1018, K::kMultiLine, u"", {153, 33, 160, 12}, kReadOnly},
    {-1, K::kStatic, u"アーティスト", {7, 51, 40, 8}, kNoFlags},
    {1019, K::kMultiLine, u"", {50, 49, 263, 22}, kReadOnly},
    {-1, K::kStatic, u"アルバム", {7, 77, 40, 8}, kNoFlags},
    {1020, K::kMultiLine, u"", {50, 75, 263, 22}, kReadOnly},
    {-1, K::kStatic, u"ファイル名", {7, 103, 40, 8}, kNoFlags},
    {1021, K::kMultiLine, u"", {50, 101, 263, 34}, kReadOnly},
    {-1, K::kStatic, u"年", {7, 141, 40, 8}, kNoFlags},
    {1022, K::kMultiLine, u"", {50, 139, 60, 12}, kReadOnly},
    {-1, K::kStatic, u"Track", {120, 141, 30, 8}, kNoFlags},
    {1024, K::kMultiLine, u"", {153, 139, 60, 12}, kReadOnly},
    {-1, K::kStatic, u"ジャンル", {7, 157, 40, 8}, kNoFlags},
    {1025, K::kMultiLine, u"", {50, 155, 263, 12}, kReadOnly},
    {-1, K::kStatic, u"コメント", {7, 173, 40, 8}, kNoFlags},
    {1026, K::kMultiLine, u"", {50, 171, 263, 34}, kReadOnly},
    {2, K::kPush, u"フォルダを開く", {153, 213, 76, 14}, kNoFlags},
    {1, K::kDefaultPush, u"閉じる", {237, 213, 76, 14}, kNoFlags},
};

// The wide boxes end at 50 + 263 = 313 and the buttons at 213 + 14 = 227, each 7 units inside the
// window.
constexpr DialogTemplate kDetailDialog{
    173, u"リスト詳細情報", 320, 234, u"ＭＳ Ｐゴシック", 9, kDetailControls, {},
};

}  // namespace

// There are no corrections here, so PlacedRect returns the rectangles as written.
const DialogTemplate& PlaylistDialogTemplate() { return kPlaylistDialog; }
// The edit boxes are empty in the template; the row's texts have to be filled in after the dialog
// is built.
const DialogTemplate& RenameDialogTemplate() { return kRenameDialog; }
// As with renaming, the template carries labels but no values.
const DialogTemplate& ListDetailDialogTemplate() { return kDetailDialog; }

}  // namespace miravo::resources
