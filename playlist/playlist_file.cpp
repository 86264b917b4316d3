/*
 * Turns the playlist's rows and window state into flat bytes and back. Loading hands the bytes to
 * a parser that starts from defaults and overwrites only what the bytes reach; saving builds the
 * whole image in memory before the file is replaced. Nothing in the bytes names a field, so the
 * field lists of parser and serializer must keep the same order and sizes.
 */
#include "playlist/playlist_file.h"

#include <array>

#include "platform/byte_order.h"
#include "platform/regular_file.h"
#include "platform/replace_file.h"

namespace miravo::playlist {

namespace {

constexpr size_t kTextBytes = kTextUnits * 2;
// Four texts of 2,048 bytes put the integers at 8,192, and six integers end the record at 8,216;
// the assertion ties this to the header's constant.
constexpr size_t kEntryIntsAt = 4 * kTextBytes;
static_assert(kEntryIntsAt + size_t{6} * 4 == kFileEntrySize);

const uint8_t* BytesAt(std::span<const std::byte> bytes, size_t at) {
  return reinterpret_cast<const uint8_t*>(bytes.data() + at);
}

// Reads the values of `fields` one after another from `at`, as far as the
// bytes reach; the rest keep what they hold.
void ReadInts(std::span<const std::byte> bytes, size_t at, std::span<int32_t* const> fields) {
  for (int32_t* field : fields) {
    // Comparing `at` with the size first keeps the unsigned subtraction from wrapping. Of a
    // 30-byte file the first seven values are read.
    if (at > bytes.size() || bytes.size() - at < 4) return;
    *field = static_cast<int32_t>(platform::LittleEndian32(BytesAt(bytes, at)));
    at += 4;
  }
}

// Does no bounds check: the caller must have the whole text field in `bytes`, as the parser does
// by visiting complete records only.
std::u16string TextAt(std::span<const std::byte> bytes, size_t at) {
  std::u16string text;
  for (size_t i = 0; i < kMaxTextUnits; ++i) {
    const auto unit = static_cast<char16_t>(platform::LittleEndian16(BytesAt(bytes, at + 2 * i)));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

void PutInt(std::vector<std::byte>& out, int32_t value) {
  out.resize(out.size() + 4);
  platform::StoreLittleEndian32(reinterpret_cast<uint8_t*>(out.data() + out.size() - 4),
                                static_cast<uint32_t>(value));
}

void PutText(std::vector<std::byte>& out, std::u16string_view text) {
  // The cut leaves at least one of the 1,024 units zero, which is the terminator TextAt stops at.
  const std::u16string cut = CutText(text);
  const size_t at = out.size();
  out.resize(at + kTextBytes);  // the units after the text stay zero
  auto* units = reinterpret_cast<uint8_t*>(out.data() + at);
  for (size_t i = 0; i < cut.size(); ++i) platform::StoreLittleEndian16(units + 2 * i, cut[i]);
}

}  // namespace

PlaylistFile ParsePlaylistFile(std::span<const std::byte> bytes) {
  PlaylistFile file;
  PlaylistWindowState& w = file.window;
  int32_t count = 0;
  int32_t unusedWidth = 0;
  const std::array header = {&count,       &w.left,      &w.top,         &w.width,      &w.height,
                             &w.nameWidth, &w.gameWidth, &w.artistWidth, &w.albumWidth, &unusedWidth};
  ReadInts(bytes, 0, header);
  // A file cut inside the header still gives the values read so far.
  if (bytes.size() < kFileHeaderSize) return file;

  // The count is only believed as far as the bytes go, so a damaged count
  // never decides how much is allocated.
  const size_t present = (bytes.size() - kFileHeaderSize) / kFileEntrySize;
  const size_t wanted = count < 0 ? 0 : static_cast<size_t>(count);
  // With a count of 5 and bytes for two and a half records, n is 2 and `wanted` stays 5, which
  // ends the parse before the trailer.
  const size_t n = std::min(present, wanted);
  file.entries.reserve(n);
  for (size_t e = 0; e < n; ++e) {
    const size_t at = kFileHeaderSize + e * kFileEntrySize;
    PlaylistEntry entry;
    entry.name = TextAt(bytes, at);
    entry.artist = TextAt(bytes, at + kTextBytes);
    entry.album = TextAt(bytes, at + 2 * kTextBytes);
    entry.path = TextAt(bytes, at + 3 * kTextBytes);
    // Five values are read; the record's sixth word is passed over because the next record is
    // found by kFileEntrySize.
    ReadInts(bytes, at + kEntryIntsAt,
             std::array{&entry.kind, &entry.loopStart, &entry.loopLength, &entry.track, &entry.seconds});
    file.entries.push_back(std::move(entry));
  }
  if (count < 0 || n != wanted) return file;  // what follows the entries is no trailer

  const std::array trailer = {&w.loopPlay,  &w.continuousPlay, &w.showTips,    &w.minimizeTogether,
                              &w.timeWidth, &w.folderWidth,    &w.currentIndex};
  // A trailer that is short or absent leaves the remaining values at their defaults.
  ReadInts(bytes, kFileHeaderSize + n * kFileEntrySize, trailer);
  return file;
}

std::vector<std::byte> SerializePlaylistFile(std::span<const PlaylistEntry> entries,
                                             const PlaylistWindowState& window) {
  const PlaylistWindowState& w = window;
  std::vector<std::byte> out;
  // This is the exact final size, so the small resizes of PutInt and PutText do not reallocate.
  out.reserve(kFileHeaderSize + entries.size() * kFileEntrySize + kFileTrailerSize);
  PutInt(out, static_cast<int32_t>(entries.size()));
  for (const int32_t v :
       {w.left, w.top, w.width, w.height, w.nameWidth, w.gameWidth, w.artistWidth, w.albumWidth, 0}) {
    PutInt(out, v);
  }
  for (const PlaylistEntry& e : entries) {
    for (const std::u16string* text : {&e.name, &e.artist, &e.album, &e.path}) PutText(out, *text);
    for (const int32_t v : {e.kind, e.loopStart, e.loopLength, e.track, e.seconds, 0}) PutInt(out, v);
  }
  for (const int32_t v : {w.loopPlay, w.continuousPlay, w.showTips, w.minimizeTogether, w.timeWidth, w.folderWidth,
                          w.currentIndex}) {
    PutInt(out, v);
  }
  return out;
}

PlaylistFile LoadPlaylistFile(const std::filesystem::path& path) {
  // Sized by the file itself, never by the count inside it.
  const auto bytes = platform::ReadRegularFile(path, kMaxPlaylistFileBytes);
  // A failed read gives the same result as an empty file.
  if (!bytes) return {};
  return ParsePlaylistFile(std::as_bytes(std::span(*bytes)));
}

bool SavePlaylistFile(const std::filesystem::path& path, std::span<const PlaylistEntry> entries,
                      const PlaylistWindowState& window) {
  return platform::ReplaceFileContents(path, SerializePlaylistFile(entries, window));
}

}  // namespace miravo::playlist
