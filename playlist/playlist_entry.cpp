#include "playlist/playlist_entry.h"

#include "engine/source_kind.h"
#include "games/game_registry.h"
#include "platform/utf.h"

namespace miravo::playlist {

std::u16string CutText(std::u16string_view text, size_t maxUnits) {
  return std::u16string(text.substr(0, platform::Utf16CutLength(text, maxUnits)));
}

namespace {

char16_t LowerUnit(char16_t c) {
  const auto in = [c](char16_t from, char16_t to) { return c >= from && c <= to; };
  if (in(u'A', u'Z') || (in(u'\u00C0', u'\u00DE') && c != u'\u00D7') ||
      (in(u'\u0391', u'\u03AB') && c != u'\u03A2') || in(u'\u0410', u'\u042F')) {
    return static_cast<char16_t>(c + 0x20);
  }
  if (in(u'\u0400', u'\u040F')) return static_cast<char16_t>(c + 0x50);  // Ѐ … Џ
  if (in(u'\uFF21', u'\uFF3A')) return static_cast<char16_t>(c + 0x20);  // Ａ … Ｚ
  return c;
}

}  // namespace

std::u16string LowerCase(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) c = LowerUnit(c);
  return lower;
}

std::u16string GameLabel(int32_t kind, std::u16string_view path) {
  namespace k = engine::kind;
  if (engine::IsGameKind(kind)) {
    const games::GameInfo* game = games::FindGame(kind);
    return game != nullptr ? CutText(game->gameName, kMaxGameLabelUnits) : std::u16string();
  }
  if (kind == k::kMpegFile) {
    // MPEG files are named by their last three characters in lower case, so
    // "A.MP3" is an "mp3" file; any other ending shows the whole path.
    const std::u16string lower = LowerCase(path);
    const std::u16string_view tail = std::u16string_view(lower).substr(lower.size() < 3 ? 0 : lower.size() - 3);
    for (const std::u16string_view ext : {u"mp3", u"mp2", u"mp1", u"rmp"}) {
      if (tail == ext) return std::u16string(ext) + u"ファイル";
    }
    return CutText(lower, kMaxGameLabelUnits);
  }
  if (kind == k::kMediaFile || kind == k::kPluginFile) {
    // The extension keeps its letter case here ("AVIファイル").
    const size_t dot = path.rfind(u'.');
    const std::u16string_view ext = dot == std::u16string_view::npos ? path : path.substr(dot + 1);
    return CutText(std::u16string(ext) + u"ファイル", kMaxGameLabelUnits);
  }
  if (kind == k::kOggFile) return u"oggファイル";
  return {};
}

}  // namespace miravo::playlist
