// What the engine plays, as one signed number: 0 nothing yet, 1 ... 20 and
// -11 ... -15 a game track (the game's id), negative values ordinary files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace miravo::engine {

using SourceKind = int32_t;

namespace kind {
constexpr SourceKind kNothing = 0;
constexpr SourceKind kOggFile = -1;
constexpr SourceKind kMediaFile = -2;  // played by the media graph, outside the ring
constexpr SourceKind kPluginFile = -3;
constexpr SourceKind kMpegFile = -10;
}  // namespace kind

// Game tracks decoded whole into memory before they play.
constexpr bool IsMemoryKind(SourceKind k) { return (k >= 10 && k <= 20) || (k >= -15 && k <= -11); }
// Game tracks kept as loose Ogg Vorbis files.
constexpr bool IsOggGameKind(SourceKind k) { return k >= 1 && k <= 9; }
constexpr bool IsGameKind(SourceKind k) { return IsOggGameKind(k) || IsMemoryKind(k); }
constexpr bool IsOggKind(SourceKind k) { return k == kind::kOggFile || IsOggGameKind(k); }

// The file names the built-in decoders take, by their exact endings: all
// small or all capital letters (".Ogg" and ".Mp3" are other media).
constexpr bool EndsWithAnyOf(std::u16string_view name, std::initializer_list<std::u16string_view> endings) {
  for (std::u16string_view ending : endings) {
    if (name.ends_with(ending)) return true;
  }
  return false;
}
constexpr bool IsOggFileName(std::u16string_view name) { return EndsWithAnyOf(name, {u".ogg", u".OGG"}); }
constexpr bool IsMpegFileName(std::u16string_view name) {
  return EndsWithAnyOf(name, {u".mp3", u".MP3", u".mp2", u".MP2", u".mp1", u".MP1", u".rmp", u".RMP"});
}

// The decoder the feeder calls for a kind.
enum class FillSource { kOgg, kMemory, kMpeg, kPlugin };

constexpr FillSource FillSourceFor(SourceKind k) {
  if ((k >= 10 && k <= 20) || k < kind::kMpegFile) return FillSource::kMemory;
  if (k == kind::kMpegFile) return FillSource::kMpeg;
  if (k == kind::kPluginFile) return FillSource::kPlugin;
  return FillSource::kOgg;
}

}  // namespace miravo::engine
