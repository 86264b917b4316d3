/*
 * Resolves a loop file below the music location, reads it whole and hands the bytes to the parser
 * for its format; a failed lookup or read becomes a loop of length 0, which callers cannot tell
 * from a track without one.
 */
#include "games/side_file_loops.h"

#include "games/game_file.h"

namespace miravo::games {
namespace {

// Side files are a few bytes (".pos") or a few kilobytes (loop lists).
constexpr uint64_t kSideFileLimit = 16u << 20;

std::optional<std::vector<uint8_t>> ReadSideFile(const MusicLocation& location, std::u16string_view name) {
  const auto path = location.Resolve(name);
  if (!path) return std::nullopt;
  return ReadSmallFile(*path, kSideFileLimit);
}

}  // namespace

LoopPoints ReadPosFileIn(const MusicLocation& location, std::u16string_view name, PosRule rule) {
  const auto bytes = ReadSideFile(location, name);
  return bytes ? ReadPosFile(*bytes, rule) : LoopPoints{};
}

LoopPoints ReadSorcerianLoop(const MusicLocation& location, std::u16string_view key) {
  // One flag picks both the file and its factor, so they stay paired.
  const bool cd = location.rate == 22050;
  const auto bytes = ReadSideFile(location, cd ? u"..\\..\\WAVE_CD.DAT" : u"..\\..\\WAVE_DVD.DAT");
  return bytes ? ReadLoopList(*bytes, key, cd ? kLoopListFactor22 : kLoopListFactor44) : LoopPoints{};
}

}  // namespace miravo::games
