// The video side's dialogs: the rendering settings (138), the list of the
// media graph's elements (168) and the audio stream choice (177).
#include "resources/dialog_template.h"

namespace miravo::resources {

namespace {

using K = ControlKind;

// Template order is tab order. The gain boxes are check boxes kept exclusive
// by the dialog, each row ordered x1.0 … x5.0 on screen.
constexpr ControlTemplate kRenderControls[] = {
    {1, K::kDefaultPush, u"OK", {56, 181, 46, 14}, kNoFlags},
    {2, K::kPush, u"ｷｬﾝｾﾙ", {106, 181, 46, 14}, kNoFlags},
    {1035, K::kDropDown, u"", {45, 7, 107, 12}, kNoFlags},
    {-1, K::kStatic, u"レンダラー", {7, 9, 36, 8}, kNoFlags},
    {1011, K::kCheck, u"デフォルトでEVRを使う(Vista以降)", {7, 23, 145, 10}, kNoFlags},
    {1003, K::kCheck, u"デスクトップコンポジションを使用する", {7, 34, 145, 10}, kNoFlags},
    {1004, K::kCheck, u"AeroでGrass効果を使用する", {7, 45, 145, 10}, kNoFlags},
    {1005, K::kCheck, u"ffdshowを使う", {7, 58, 70, 10}, kNoFlags},
    {3, K::kPush, u"フィルタ一覧", {97, 56, 55, 14}, kNoFlags},
    {1006, K::kCheck, u"vobも複数ストリーム対応とする", {7, 71, 145, 10}, kNoFlags},
    {1007, K::kCheck, u"Haaliを使わない", {7, 82, 145, 10}, kNoFlags},
    {1008, K::kCheck, u"x2.0", {36, 119, 29, 10}, kNoFlags},
    {1009, K::kCheck, u"x3.0", {65, 119, 29, 10}, kNoFlags},
    {1010, K::kCheck, u"x4.0", {94, 119, 29, 10}, kNoFlags},
    {1012, K::kCheck, u"x1.0", {7, 119, 29, 10}, kNoFlags},
    {-1, K::kStatic, u"KBSPC,NEZplug++音量(kpi) 32bit版のみ", {7, 109, 145, 8}, kNoFlags},
    {1013, K::kCheck, u"x5.0", {123, 119, 29, 10}, kNoFlags},
    {1014, K::kCheck, u"x1.5", {36, 143, 29, 10}, kNoFlags},
    {1015, K::kCheck, u"x2.0", {65, 143, 29, 10}, kNoFlags},
    {1016, K::kCheck, u"x2.5", {94, 143, 29, 10}, kNoFlags},
    {1017, K::kCheck, u"x1.0", {7, 143, 29, 10}, kNoFlags},
    {-1, K::kStatic, u"mp3音量", {7, 133, 145, 8}, kNoFlags},
    {1018, K::kCheck, u"x3.0", {123, 143, 29, 10}, kNoFlags},
    {1019, K::kCheck, u"x2.0", {36, 167, 29, 10}, kNoFlags},
    {1020, K::kCheck, u"x3.0", {65, 167, 29, 10}, kNoFlags},
    {1021, K::kCheck, u"x4.0", {94, 167, 29, 10}, kNoFlags},
    {1022, K::kCheck, u"x1.0", {7, 167, 29, 10}, kNoFlags},
    {-1, K::kStatic, u"その他のkpi", {7, 157, 145, 8}, kNoFlags},
    {1023, K::kCheck, u"x5.0", {123, 167, 29, 10}, kNoFlags},
    {4, K::kPush, u"kpi一覧", {7, 181, 45, 14}, kDisabled},
    {1072, K::kPush, u"メイン画面フォント", {7, 181, 70, 14}, kHidden},
    {1073, K::kPush, u"リスト画面フォント", {82, 181, 70, 14}, kHidden},
    {1024, K::kCheck, u"mp3 デコーダを独自のを使う", {7, 93, 145, 10}, kHidden},
    {1025, K::kCheck, u"動画再生時複数音声の時音声選択画面を出す", {7, 93, 151, 10}, kNoFlags},
};

// The tips of choices that mean nothing on Linux say what they do there.
constexpr TooltipTemplate kRenderTips[] = {
    {1, u"保存して閉じます"},
    {2, u"保存せずに閉じます"},
    {3, u"再生中の使用DirectShowフィルタを表示します。\nLinuxでは再生中のGStreamerの要素とその接続を表示します。"},
    {4, u"kpi一覧を表示します。"},
    {1035,
     u"Linuxでは動画は常にこのプログラムが描画します。\nデフォルト: フルスクリーンで縦横比を保ち、黒帯を付けます。\n"
     u"VMR7/VMR9: フルスクリーンで画面全体に引き伸ばします。"},
    {1011,
     u"Windows Vista/7以降で有効です。\nIndeoを用いた動画の場合OFFにしてください。\nそれ以外はONでいいです。\n"
     u"LinuxにはEVRが無いため、何も変わりません。"},
    {1003,
     u"Windows Vista/7以降で有効です。\nデスクトップコンポジション(Aero)を使用するかどうかを選択します。\n"
     u"使用しないにするとEVRじゃなくても動画画面はきれいになります。\n"
     u"Linuxでは画面の合成はデスクトップが決めるため、何も変わりません。"},
    {1004,
     u"Windows Vista/7以降で有効です。\nAero Grassを使用するかどうか決めます。\n"
     u"現時点では使うと文字まで透過しちゃうので見づらいです。\nLinuxにはAeroが無いため、何も変わりません。"},
    {1005,
     u"動画にffdshowを使うかどうか選択します。\n"
     u"Windows7の場合、デフォルトでDivxなどを再生できるのでそちらを使いたい人はOFFにしてください。\n"
     u"Linuxでは、ONにするとハードウェアデコーダよりFFmpegのデコーダ(avdec)を優先します。"},
    {1006,
     u"vobとdatファイルはHaaliを通さないように作られていますが、\nvobに複数音声があるときにはチェックを入れて下さい。"},
    {1007,
     u"動画にHaaliを使いません。\n動画が重いと思った時や複数音声が無い時はチェックを入れると軽くなります。\n"
     u"LinuxではHaaliの代わりにGStreamerの分離器を使います。"},
    {1012, u"kpi SPC/NEZplug++等のSPCの音量を等倍にします。"},
    {1008, u"kpi SPC/NEZplug++等のSPCの音量を2倍にします。"},
    {1009, u"kpi SPC/NEZplug++等のSPCの音量を3倍にします。"},
    {1010, u"kpi SPC/NEZplug++等のSPCの音量を4倍にします。"},
    {1013, u"kpi SPC/NEZplug++等のSPCの音量を5倍にします。"},
    {1017, u"mp3の音量を等倍にします。"},
    {1014, u"mp3の音量を1.5倍にします。"},
    {1015, u"mp3の音量を2倍にします。"},
    {1016, u"mp3の音量を2.5倍にします。"},
    {1018, u"mp3の音量を3倍にします。"},
    {1022, u"kpiの音量を等倍にします。"},
    {1019, u"kpiの音量を2倍にします。"},
    {1020, u"kpiの音量を3倍にします。"},
    {1021, u"kpiの音量を4倍にします。"},
    {1023, u"kpiの音量を5倍にします。"},
    {1024,
     u"mp3のデコーダをオリジナルのデコーダを使わずに、独自で使ったデコーダを使う。\n"
     u"エラーなどで演奏できないときにチェック入れて下さい。\nまた独自で正常にならない時ははずして下さい。"},
    {1025,
     u"複数音声のある動画を再生する時に、再生前に\n音声ストリームの選択画面を表示します。\n"
     u"通常ストリーム1がメインとして使われ、ストリーム2以降はコメンタリや英語音声などに使われています。"},
};

// The template holds only spans over kRenderControls and kRenderTips, so both must stay arrays
// with static storage. Tips are tied to controls by id, not position: 1035 is third in the control
// table and fifth in the tips. Several rectangles overlap and depend on the hidden flags: 1072
// spans x 7 to 77 on the button row, across button 4 (7 to 52) and OK (56 to 102), and 1024 starts
// at the same point as 1025. Clearing kHidden alone would draw one control over another.
constexpr DialogTemplate kRenderDialog{
    138, u"レンダリング選択", 159, 199, u"ＭＳ Ｐゴシック", 9, kRenderControls, kRenderTips,
};

// The button comes first in tab order although it sits below the list. The list ends at y 7 + 126
// = 133 and the button starts at 139, so a taller list has to push the button down and raise the
// dialog height with it.
constexpr ControlTemplate kGraphControls[] = {
    {1, K::kDefaultPush, u"閉じる", {243, 139, 50, 14}, kNoFlags},
    {1006, K::kList, u"", {7, 7, 286, 126}, kNoFlags},
};

// The size follows from the controls plus a margin of 7: 7 + 286 + 7 = 300 wide and 139 + 14 + 7 =
// 160 high.
constexpr DialogTemplate kGraphDialog{
    168, u"グラフフィルタ一覧", 300, 160, u"ＭＳ Ｐゴシック", 9, kGraphControls, {},
};

// OK and the hidden cancel button share one rectangle, so only one of them can be shown unless one
// is moved. The adjacent string literals join into a single caption of seven lines, one of them
// blank; a comma between them would shift every later initializer. The text ends at y 69, just
// above the list at 73.
constexpr ControlTemplate kAudioSelectControls[] = {
    {1, K::kDefaultPush, u"OK", {40, 167, 50, 14}, kNoFlags},
    {2, K::kPush, u"キャンセル", {40, 167, 50, 14}, kHidden},
    {-1,
     K::kStatic,
     u"複数の音声チャンネルがある時に\nこの画面が表示されます。\n再生したい音声チャンネルを\n選択して下さい。\n\n"
     u"再生ウィンドウでの右クリック\nメニューからも選択できます。",
     {7, 7, 115, 62},
     kCentred},
    {1006, K::kList, u"", {7, 73, 115, 88}, kNoFlags},
};

// Button 2 has no tip here, as it starts hidden; an entry for it would need the id 2.
constexpr TooltipTemplate kAudioSelectTips[] = {
    {1, u"音声ストリームを決定します"},
};

// Height is the button's bottom edge plus the margin: 167 + 14 + 7 = 188.
constexpr DialogTemplate kAudioSelectDialog{
    177, u"再生ストリーム選択", 129, 188, u"ＭＳ Ｐゴシック", 9, kAudioSelectControls, kAudioSelectTips,
};

// Control 1006 is a kTable here, not the kList that carries the same id in the two templates
// above, so code written for one kind cannot be reused by id alone.
constexpr ControlTemplate kPluginListControls[] = {
    {1, K::kDefaultPush, u"OK", {205, 129, 50, 14}, kNoFlags},
    {-1, K::kStatic, u"kpi一覧", {7, 7, 60, 8}, kNoFlags},
    {1006, K::kTable, u"", {7, 18, 248, 106}, kNoFlags},
};

constexpr TooltipTemplate kPluginListTips[] = {
    {1, u"閉じます"},
};

// The table and the button both end at x 255, which leaves a margin of 7 in the width of 262.
constexpr DialogTemplate kPluginListDialog{
    176, u"kpi一覧", 262, 150, u"ＭＳ Ｐゴシック", 9, kPluginListControls, kPluginListTips,
};

constexpr ControlTemplate kPviControls[] = {
    {1, K::kDefaultPush, u"保存", {147, 66, 50, 14}, kNoFlags},
    {2, K::kPush, u"キャンセル", {201, 66, 50, 14}, kNoFlags},
    {1016, K::kMultiLine, u"", {7, 18, 244, 40}, kNoFlags},
    {-1, K::kStatic, u"PVIパス \\で必ず終わること　複数指定は ; で指定", {7, 7, 244, 8}, kNoFlags},
    {-1, K::kStatic, u"c:\\xxx\\xxx\\ や c:\\xxx\\xxx\\;x:\\yyy\\yyy\\ のように記述", {7, 60, 136, 20}, kNoFlags},
};

constexpr DialogTemplate kPviDialog{
    178, u"fmpmd.kpi PVIパス設定", 258, 86, u"ＭＳ Ｐゴシック", 9, kPviControls, {},
};

// The jacket window: the buttons and labels are placed at its right edge
// by the window itself, at every size.
constexpr ControlTemplate kJacketControls[] = {
    {1, K::kDefaultPush, u"閉じる", {0, 0, 30, 14}, kNoFlags},
    {2, K::kPush, u"キャンセル", {0, 0, 30, 14}, kHidden},
    {1074, K::kStatic, u"スタティック", {0, 0, 30, 14}, kNoFlags},
    {1008, K::kStatic, u"スタティック", {0, 0, 30, 14}, kNoFlags},
};

// This template uses another font and size than the others above. Dialog units are measured from
// the font, so changing either rescales the 301 by 197 window too.
constexpr DialogTemplate kJacketDialog{
    179, u"mp3ジャケット", 301, 197, u"MS Shell Dlg", 8, kJacketControls, {},
};

}  // namespace

// These accessors are the only way to the templates from outside, since the tables have internal
// linkage. Each returns a reference to a constant built at compile time, so it stays valid for the
// whole run and can be used during static initialization.
const DialogTemplate& JacketDialogTemplate() { return kJacketDialog; }
const DialogTemplate& PluginListDialogTemplate() { return kPluginListDialog; }
const DialogTemplate& PviDialogTemplate() { return kPviDialog; }
const DialogTemplate& AudioSelectDialogTemplate() { return kAudioSelectDialog; }
const DialogTemplate& RenderDialogTemplate() { return kRenderDialog; }
const DialogTemplate& GraphDialogTemplate() { return kGraphDialog; }

}  // namespace miravo::resources
