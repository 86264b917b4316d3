// Template 131, the folder settings dialog: a line of guidance, then one row
// per installation folder (a label, a read-only edit box with the folder and
// a "..." button that browses for it) in two columns of twelve, and the
// buttons below them.
#include <array>

#include "resources/dialog_template.h"

namespace miravo::resources {

namespace {

using K = ControlKind;

struct FolderRow {
  std::u16string_view label;
  int editId;
  int browseId;
};

// In the order of the edit boxes' ids. The two Chronicles games share the
// "YSCrn" row, as they share one folder.
constexpr FolderRow kRows[] = {
    {u"YS6", 1016, 1001},      {u"YSF", 1017, 1002},      {u"ED6FC", 1018, 1003},     {u"ED6SC", 1019, 1004},
    {u"YSO", 1020, 1005},      {u"ED6TC", 1021, 1006},    {u"ZWEI II", 1022, 1007},   {u"YSCrn", 1023, 1008},
    {u"XANADU", 1024, 1009},   {u"YS12_1", 1025, 1010},   {u"Sorcerian", 1026, 1011}, {u"YS12_2", 1027, 1012},
    {u"Zwei!!", 1028, 1013},   {u"ぐるみん", 1029, 1014}, {u"Dinosaur", 1030, 1015},  {u"Brandish4", 1031, 1032},
    {u"白き魔女", 1033, 1034}, {u"朱紅い雫", 1035, 1036}, {u"海の檻歌", 1037, 1038},  {u"月影", 1041, 1042},
    {u"西風", 1043, 1044},     {u"アーク", 1045, 1046},   {u"三国志1", 1047, 1048},   {u"三国志2", 1049, 1050},
};
constexpr int kRowCount = static_cast<int>(std::size(kRows));
constexpr int kRowsPerColumn = 12;

// Dialog units.
constexpr int kMargin = 7;
constexpr int kFirstRowY = 22;
constexpr int kRowPitch = 15;
constexpr int kColumnPitch = 200;
constexpr int kLabelWidth = 38, kEditWidth = 136, kBrowseWidth = 16, kRowHeight = 12, kGap = 2;
constexpr int kButtonsY = kFirstRowY + kRowsPerColumn * kRowPitch + 6;
constexpr int kWidth = kMargin + kColumnPitch + kLabelWidth + kGap + kEditWidth + kGap + kBrowseWidth + kMargin;
constexpr int kHeight = kButtonsY + 14 + kMargin;

constexpr auto kControls = [] {
  std::array<ControlTemplate, 1 + 3 * kRowCount + 3> controls{};
  size_t n = 0;
  controls[n++] = {
      -1, K::kStatic, u"各ゲームのインストールフォルダを指定してください。", {kMargin, 7, 250, 8}, kNoFlags};
  for (int i = 0; i < kRowCount; ++i) {
    const int x = kMargin + (i / kRowsPerColumn) * kColumnPitch;
    const int y = kFirstRowY + (i % kRowsPerColumn) * kRowPitch;
    const FolderRow& row = kRows[i];
    controls[n++] = {-1, K::kStatic, row.label, {x, y + 2, kLabelWidth, 8}, kNoFlags};
    const int editX = x + kLabelWidth + kGap;
    controls[n++] = {row.editId, K::kEdit, u"", {editX, y, kEditWidth, kRowHeight}, kReadOnly};
    controls[n++] = {
        row.browseId, K::kPush, u"...", {editX + kEditWidth + kGap, y, kBrowseWidth, kRowHeight}, kNoFlags};
  }
  controls[n++] = {1040, K::kPush, u"PVIパス設定", {kMargin, kButtonsY, 60, 14}, kNoFlags};
  controls[n++] = {1, K::kDefaultPush, u"OK", {kWidth - kMargin - 50, kButtonsY, 50, 14}, kNoFlags};
  controls[n++] = {2, K::kPush, u"ｷｬﾝｾﾙ", {kWidth - kMargin - 104, kButtonsY, 50, 14}, kHidden};
  return controls;
}();

constexpr DialogTemplate kFolderDialog{
    131, u"フォルダ設定", kWidth, kHeight, u"ＭＳ Ｐゴシック", 9, kControls, {},
};

}  // namespace

const DialogTemplate& FolderDialogTemplate() { return kFolderDialog; }

}  // namespace miravo::resources
