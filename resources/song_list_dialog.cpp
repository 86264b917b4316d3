// The song lists' templates (129, 132 … 137, 139 … 156): one shape, a list
// box 1006 over the whole dialog and a button 1 below it. The older lists'
// button closes ("閉じる"), the later ones' says "OK"; the lists of the two
// games whose movies need Bink (155, 156) say so beside the button.
#include <algorithm>

#include "resources/dialog_template.h"

namespace miravo::resources {

namespace {

using K = ControlKind;

// Dialog units.
constexpr int kWidth = 280, kHeight = 290;
constexpr DialogRect kList{7, 7, 266, 248};
constexpr DialogRect kButton{223, 263, 50, 14};

constexpr ControlTemplate kWithClose[] = {
    {1006, K::kList, u"", kList, kNoFlags},
    {1, K::kPush, u"閉じる", kButton, kNoFlags},
};
constexpr ControlTemplate kWithOk[] = {
    {1006, K::kList, u"", kList, kNoFlags},
    {1, K::kPush, u"OK", kButton, kNoFlags},
};
constexpr ControlTemplate kWithOkAndBink[] = {
    {1006, K::kList, u"", kList, kNoFlags},
    {1, K::kPush, u"OK", kButton, kNoFlags},
    {-1,
     K::kStatic,
     u"動画(★印)を再生するにはBinkの環境が必要です\nreadme.txtを読んで導入してください。",
     {7, 261, 210, 18},
     kNoFlags},
};

constexpr int kTemplates[] = {129, 132, 133, 134, 135, 136, 137, 139, 140, 141, 142, 143, 144,
                              145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156};

}  // namespace

std::optional<DialogTemplate> SongListTemplate(int templateId, std::u16string_view title) {
  if (std::find(std::begin(kTemplates), std::end(kTemplates), templateId) == std::end(kTemplates)) {
    return std::nullopt;
  }
  std::span<const ControlTemplate> controls = kWithClose;
  if (templateId >= 155) {
    controls = kWithOkAndBink;
  } else if (templateId >= 141) {
    controls = kWithOk;
  }
  return DialogTemplate{templateId, title, kWidth, kHeight, u"ＭＳ Ｐゴシック", 9, controls, {}};
}

}  // namespace miravo::resources
