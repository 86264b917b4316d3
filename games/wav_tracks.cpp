/*
 * Maps names, row titles and header bytes to where a loose WAV track is read, which part of it
 * plays and how it loops. The name rules choose a loop, a sibling-folder path or a fallback file.
 * FixedWavLayout builds a layout from a fixed header, while CutEd3TwoRowTrack narrows one that is
 * already built. Names are matched against the tables exactly, case included. Nothing here opens a
 * file or keeps state.
 */
#include "games/wav_tracks.h"

#include <algorithm>
#include <array>

#include "games/le_bytes.h"
#include "platform/ascii_case.h"
#include "platform/text_fields.h"

namespace miravo::games {
namespace {

// Compared with the whole file name, so "42music.mp3" is not a match and loops.
constexpr std::array<std::u16string_view, 16> kPlayOnce = {
    u"VT01DA.wav", u"VT02DA.wav", u"VT21DA.wav", u"VT22DA.wav", u"VT31DA.wav", u"VT35DA.wav",
    u"VT39DA.wav", u"VT40DA.wav", u"VT41DA.wav", u"VT43DA.wav", u"VT44DA.wav", u"VT45DA.wav",
    u"VT46DA.wav", u"VT47DA.wav", u"VT48DA.wav", u"42music.wav"};

constexpr std::array<std::u16string_view, 3> kCmusicKeys = {u"49music", u"50music", u"51music"};

struct ByteRange {
  uint64_t begin;
  uint64_t end;
};

// Offsets count from the start of the file, not of the PCM data, and the end is exclusive. The
// begin of 0 lies inside the header; CutEd3TwoRowTrack raises it to the data start.
std::optional<ByteRange> Ed3RowRange(std::u16string_view title, int32_t rate) {
  if (title.empty()) return std::nullopt;
  const bool white = title.front() == u'白';
  const bool other = title.front() == u'も';
  if (rate == 22050) {
    if (white) return ByteRange{0, 28665004};
    if (other) return ByteRange{28753204, 39337204};
  } else if (rate == 44100) {
    if (white) return ByteRange{0, 57330004};
    if (other) return ByteRange{57506404, 78674404};
  }
  return std::nullopt;
}

}  // namespace

bool LooseWavPlaysOnce(std::u16string_view fileName) {
  return std::find(kPlayOnce.begin(), kPlayOnce.end(), fileName) != kPlayOnce.end();
}

LoopPoints WholeFileLoop(std::u16string_view fileName, int32_t frames) {
  if (LooseWavPlaysOnce(fileName)) return {};
  return LoopPoints{0, frames};
}

std::u16string San1TrackName(std::u16string_view request) {
  const std::u16string_view key = FileKey(request);
  // The key keeps any folder part, so only a bare name matches and a request already prefixed is
  // not prefixed twice.
  if (std::find(kCmusicKeys.begin(), kCmusicKeys.end(), key) != kCmusicKeys.end()) {
    return u"..\\Cmusic\\" + std::u16string(request);
  }
  return std::u16string(request);
}

std::optional<std::u16string> Ed3FallbackFile(std::u16string_view key) {
  if (key == u"ED3119DA") return std::u16string(u"..\\ED3_DT09.DAT");
  if (key == u"ED3603DA") return std::u16string(u"..\\ED3_DT10.DAT");
  return std::nullopt;
}

std::optional<TrackLayout> FixedWavLayout(std::span<const uint8_t> head, uint64_t fileBytes) {
  // Without this check the unsigned subtraction below would wrap for a short file.
  if (fileBytes < kFixedWavHeaderBytes) return std::nullopt;
  const auto declared = ReadLe32(head, 40);
  if (!declared) return std::nullopt;
  const uint64_t bytes = std::min({uint64_t{*declared}, fileBytes - kFixedWavHeaderBytes, kMaxTrackBytes});
  TrackLayout layout;
  layout.coding = TrackCoding::kPcm;
  layout.dataOffset = kFixedWavHeaderBytes;
  layout.dataBytes = bytes;
  layout.totalBytes = static_cast<int32_t>(bytes);
  layout.bufferBytes = bytes;
  if (const auto rate = ReadLe16(head, 24)) layout.rate = int32_t{*rate};
  return layout;
}

TrackLayout CutEd3TwoRowTrack(TrackLayout layout, std::u16string_view title, int32_t rate) {
  const auto range = Ed3RowRange(title, rate);
  if (!range) return layout;
  const uint64_t dataEnd = layout.dataOffset + layout.dataBytes;
  // Clamping begin first and then end against begin keeps the length from going negative. With
  // data from 44 to 80,000,044, the second row at 44,100 Hz gets 78,674,404 − 57,506,404 =
  // 21,168,000 bytes. A file that ends before the range gives an empty track.
  const uint64_t begin = std::clamp(range->begin, layout.dataOffset, dataEnd);
  const uint64_t end = std::clamp(range->end, begin, dataEnd);
  layout.dataOffset = begin;
  layout.dataBytes = end - begin;
  layout.totalBytes = static_cast<int32_t>(layout.dataBytes);
  layout.bufferBytes = layout.dataBytes;
  return layout;
}

std::u16string_view FileKey(std::u16string_view fileName) {
  const size_t nameStart = fileName.size() - platform::AfterLastSeparator(fileName).size();
  const size_t dot = fileName.rfind(u'.');
  // A dot in the folder part is no extension: "..\Cmusic\49music" comes back whole, while
  // "a.b.wav" gives "a.b". The result is a view into the caller's string and must not outlive it.
  return (dot == std::u16string_view::npos || dot < nameStart) ? fileName : fileName.substr(0, dot);
}

std::u16string ReplaceExtension(std::u16string_view fileName, std::u16string_view extension) {
  return std::u16string(FileKey(fileName)) + std::u16string(extension);
}

bool EndsWithIgnoringCase(std::u16string_view name, std::u16string_view suffix) {
  return platform::EndsWithIgnoringAsciiCase(name, suffix);
}

}  // namespace miravo::games
