/*
 * Turns the bytes of chiptune, PC-98 and TTA files, or of their companion lists, into numbered
 * rows or one titled entry. The format found from the path decides which bytes or list the caller
 * loads and which reader ReadSubSongs picks. Inside a reader, text stays a view into the caller's
 * bytes until the decoder makes UTF-16 of it, so the input must stay alive during the call but not
 * after it. No state is kept between calls.
 */
#include "tags/subsong_readers.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/ascii_case.h"
#include "platform/cp932.h"
#include "platform/text_fields.h"

namespace miravo::tags {

namespace {

constexpr int kHesSongs = 256;
constexpr size_t kGbsHeaderBytes = 16;
constexpr size_t kGbsFieldBytes = 32;
constexpr size_t kTrailerBytes = 512;  // FMP and PMD titles
constexpr size_t kFmcSearchPositions = 500;
constexpr size_t kTagBytes = 128;  // TTA's ID3v1-style tag
constexpr size_t kTagFieldBytes = 30;

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The bytes up to the first zero byte.
std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// `count` bytes from `at`, as many as there are.
std::string_view Field(std::string_view text, size_t at, size_t count) {
  // substr throws when it starts past the end; a field that a short file lacks becomes empty
  // instead.
  if (at >= text.size()) return {};
  return text.substr(at, count);
}

// Line terminators are not part of a title.
std::string_view WithoutLineBreaks(std::string_view text) {
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// The lines of a list as a line-by-line text read takes them: each up to
// and with its "\n", a line longer than kMaxLineBytes cut there (the rest of
// it is dropped, not read as a line of its own).
std::vector<std::string_view> ListLines(std::span<const uint8_t> bytes) {
  // The limit holds here too, whatever length the caller passes; a line cut by it still counts as
  // a line.
  std::string_view text = AsText(bytes.first(std::min(bytes.size(), kMaxCompanionBytes)));
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // The length is at least 1, so the loop always advances and no line is empty. ReadKssList
    // relies on this when it looks at line[0].
    const size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, std::min(length, kMaxLineBytes)));
    text.remove_prefix(length);
  }
  return lines;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// A KSS list's number field: "$1A" in hex (two digits), else decimal.
int KssNumber(std::string_view field) {
  // "$1A" gives 1 × 16 + 10 = 26. A missing digit counts as 0, so "$5" gives 5 × 16 = 80.
  if (!field.empty() && field[0] == '$') {
    const int high = field.size() > 1 ? HexDigit(field[1]) : 0;
    const int low = field.size() > 2 ? HexDigit(field[2]) : 0;
    return high * 16 + low;
  }
  return platform::LeadingDecimal(field);
}

// The decimal number in up to 3 characters after the last `mark` of `line`
// (from the line's start when there is none).
int NumberAfterLast(std::string_view line, char mark) {
  const size_t at = line.rfind(mark);
  const size_t from = at == std::string_view::npos ? 0 : at + 1;
  // For "(12 songs" and the mark "(" the text passed on is "12 ". A mark at the very end leaves an
  // empty text, which substr still allows.
  return platform::LeadingDecimal(line.substr(from, 3));
}

SubSongList NumberedByFileName(std::u16string_view fileName, int count) {
  SubSongList list;
  list.outcome = SubSongList::Outcome::kSubSongs;
  // Keeps the number within the four digits of a row's path. A count of 0 or less passes through
  // and gives no rows.
  count = std::min(count, kMaxSubSongNumber);
  for (int number = 1; number <= count; ++number) {
    list.songs.push_back({number, SubSongPath(fileName, number)});
  }
  return list;
}

SubSongList OneEntry(std::u16string title, std::u16string artist, std::u16string album) {
  SubSongList list;
  list.outcome = SubSongList::Outcome::kOneEntry;
  list.title = std::move(title);
  list.artist = std::move(artist);
  list.album = std::move(album);
  return list;
}

// An empty list that still says kSubSongs, so that the caller adds nothing; a default SubSongList
// would make it add the plain file.
SubSongList NoRows() {
  SubSongList list;
  list.outcome = SubSongList::Outcome::kSubSongs;
  return list;
}

std::span<const uint8_t> Tail(std::span<const uint8_t> file, size_t count) {
  // span::last must not be asked for more bytes than there are, so a shorter file is returned
  // whole.
  return file.size() <= count ? file : file.last(count);
}

}  // namespace

std::u16string DecodeCp932(std::string_view bytes) { return platform::Cp932ToUtf16(bytes); }

SubSongFormat SubSongFormatOf(std::u16string_view path) {
  struct Ending {
    std::u16string_view text;
    SubSongFormat format;
  };
  // Each text begins with its dot, so none is the ending of another (".mz" does not end in ".m")
  // and their order does not matter.
  static constexpr std::array<Ending, 10> kEndings = {{{u".kss", SubSongFormat::kKss},
                                                       {u".nsf", SubSongFormat::kNsf},
                                                       {u".gbs", SubSongFormat::kGbs},
                                                       {u".hes", SubSongFormat::kHes},
                                                       {u".ovi", SubSongFormat::kFmp},
                                                       {u".opi", SubSongFormat::kFmp},
                                                       {u".ozi", SubSongFormat::kFmp},
                                                       {u".m", SubSongFormat::kPmd},
                                                       {u".mz", SubSongFormat::kPmd},
                                                       {u".tta", SubSongFormat::kTta}}};
  for (const Ending& e : kEndings) {
    if (platform::EndsWithIgnoringAsciiCase(path, e.text)) return e.format;
  }
  return SubSongFormat::kNone;
}

std::u16string CompanionPath(std::u16string_view path, SubSongFormat format) {
  const std::u16string_view extension = format == SubSongFormat::kKss   ? u".m3u"
                                        : format == SubSongFormat::kNsf ? u".frm"
                                                                        : u"";
  if (extension.empty()) return {};
  // A path that SubSongFormatOf recognised as KSS or NSF ends in its extension, so the last dot is
  // the right place to cut: "tune.kss" becomes "tune.m3u". Without a dot the new extension is
  // appended.
  const size_t dot = path.rfind(u'.');
  std::u16string companion(path.substr(0, dot == std::u16string_view::npos ? path.size() : dot));
  companion += extension;
  return companion;
}

FileBytesNeeded BytesNeeded(SubSongFormat format) {
  switch (format) {
    // 16 + 3 × 32 = 112 bytes: the fixed part and the three texts after it.
    case SubSongFormat::kGbs: return {false, kGbsHeaderBytes + 3 * kGbsFieldBytes};
    case SubSongFormat::kFmp:
    case SubSongFormat::kPmd: return {true, kTrailerBytes};
    case SubSongFormat::kTta: return {true, kTagBytes};
    // KSS and NSF are read from their companion list and HES from nothing, so no bytes of the file
    // are needed.
    default: return {};
  }
}

std::u16string SubSongPath(std::u16string_view path, int number) {
  std::array<char, 16> digits{};
  // The buffer cannot overflow: "::", at most 11 characters of a 32-bit int and the terminator
  // make 14. Hence length is also the number of characters written.
  const int length = std::snprintf(digits.data(), digits.size(), "::%04d", number);
  std::u16string out(path);
  for (int i = 0; i < length; ++i) out += static_cast<char16_t>(digits[static_cast<size_t>(i)]);
  return out;
}

SubSongList ReadSubSongs(SubSongFormat format, std::u16string_view fileName, std::span<const uint8_t> fileBytes,
                         std::optional<std::span<const uint8_t>> companion, AnsiDecoder decode) {
  switch (format) {
    // A missing list steps aside and leaves a plain row, while a list that exists but is empty
    // gives no rows at all.
    case SubSongFormat::kKss: return companion ? ReadKssList(*companion, decode) : SubSongList{};
    case SubSongFormat::kNsf: return companion ? ReadNsfList(*companion, fileName, decode) : SubSongList{};
    case SubSongFormat::kGbs: return ReadGbsHeader(fileBytes, decode);
    case SubSongFormat::kHes: return HesSubSongs(fileName);
    case SubSongFormat::kFmp: return ReadFmpTitles(fileBytes, decode);
    case SubSongFormat::kPmd: return ReadPmdTitles(fileBytes, decode);
    case SubSongFormat::kTta: return ReadTtaTitles(fileBytes, decode);
    case SubSongFormat::kNone: break;
  }
  return {};
}

SubSongList ReadKssList(std::span<const uint8_t> m3u, AnsiDecoder decode) {
  SubSongList list = NoRows();
  for (const std::string_view line : ListLines(m3u)) {
    // Repeated numbers each get a row, so the range check below does not limit the rows by itself.
    if (list.songs.size() >= kMaxSubSongs) break;
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
    const size_t first = line.find(',');
    // A missing first comma is passed on as npos; npos + 1 would wrap to 0 and search the line
    // from its start.
    const size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
    if (second == std::string_view::npos) continue;
    const int number = KssNumber(line.substr(first + 1, second - first - 1));
    if (number < 0 || number >= kMaxSubSongNumber) continue;
    const size_t third = line.find(',', second + 1);
    const std::string_view title =
        third == std::string_view::npos ? std::string_view{} : line.substr(second + 1, third - second - 1);
    // The line "a::KSS,$1A,Theme,3" gives row 27 with the title "Theme". The check above ran
    // before the + 1, so the highest row is 9999.
    list.songs.push_back({number + 1, decode(title)});
  }
  return list;
}

SubSongList ReadNsfList(std::span<const uint8_t> frm, std::u16string_view fileName, AnsiDecoder decode) {
  const std::vector<std::string_view> lines = ListLines(frm);
  const std::string_view album = lines.size() > 1 ? lines[1] : std::string_view{};
  const std::string_view countLine = lines.size() > 2 ? lines[2] : std::string_view{};
  int count = 0;
  if (countLine.find("songs") != std::string_view::npos) {
    count = NumberAfterLast(countLine, '(');
    if (countLine.find("S.E.") != std::string_view::npos) {
      // Both at most 999, so the sum cannot overflow.
      count += NumberAfterLast(countLine, '&');
    }
  }
  SubSongList list = NumberedByFileName(fileName, count);
  // ListLines keeps the line's ending, so it is trimmed before decoding. The album is set even
  // when the count gave no rows.
  list.album = decode(WithoutLineBreaks(album));
  return list;
}

SubSongList ReadGbsHeader(std::span<const uint8_t> head, AnsiDecoder decode) {
  // This covers the count at byte 4. The texts may still be cut short or absent, and then come out
  // shorter or empty.
  if (head.size() < kGbsHeaderBytes) return {};
  const std::string_view text = AsText(head);
  const auto field = [&](size_t index) {
    return decode(UpToZero(Field(text, kGbsHeaderBytes + index * kGbsFieldBytes, kGbsFieldBytes)));
  };
  SubSongList list = NoRows();
  const std::u16string title = field(0);
  list.album = field(1);
  list.artist = field(2);
  // One byte holds at most 255, so the row limit needs no check here.
  const int count = head[4];
  for (int number = 1; number <= count; ++number) list.songs.push_back({number, title});
  return list;
}

SubSongList HesSubSongs(std::u16string_view fileName) { return NumberedByFileName(fileName, kHesSongs); }

SubSongList ReadFmpTitles(std::span<const uint8_t> file, AnsiDecoder decode) {
  const std::string_view tail = AsText(Tail(file, kTrailerBytes));
  // "FMC" may start at offsets 0 to 499; the window of 502 bytes just holds one that starts at
  // 499.
  const size_t signature = tail.substr(0, kFmcSearchPositions + 2).find("FMC");
  if (signature == std::string_view::npos) return {};
  // The text starts after "FMC" and one more byte, which is not examined, and stops at the first
  // zero byte.
  const std::string_view text = UpToZero(Field(tail, signature + 4, tail.size()));

  // The first field ends at the first carriage return; each later one
  // starts after the previous carriage return and ends at the next one
  // found from two bytes after it (so an empty field takes in the next).
  std::array<std::string_view, 3> fields{};
  size_t start = 0;
  size_t end = text.find('\r');
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i] = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // This was the last field in the text; those after it stay empty.
    if (end == std::string_view::npos) break;
    start = end + 1;
    // In "A\r\rC" the search from offset 3 passes over the return at 2, so the second field is
    // "\rC", trimmed to "C", and the third stays empty. A start past the end is allowed and finds
    // nothing.
    end = text.find('\r', end + 2);
  }
  return OneEntry(decode(WithoutLineBreaks(fields[0])), decode(WithoutLineBreaks(fields[1])),
                  decode(WithoutLineBreaks(fields[2])));
}

SubSongList ReadPmdTitles(std::span<const uint8_t> file, AnsiDecoder decode) {
  const std::span<const uint8_t> tail = Tail(file, kTrailerBytes);
  const size_t last = std::min(tail.size(), kTrailerBytes - 2);
  // With less than 4, last - 3 would be 0 or wrap around to a huge index.
  if (last < 4) return NoRows();
  // Going down from the end finds the last run first. For a 512-byte tail n starts at 507, so n +
  // 2 is at most 509. Offset 0 is not tried, and the loop ends before the unsigned n could wrap.
  for (size_t n = last - 3; n >= 1; --n) {
    if (tail[n] != 0 || (tail[n + 1] != 0 && tail[n + 1] != 0xFF) || tail[n + 2] != 0) continue;
    std::string_view text = AsText(tail.subspan(n + 3));
    std::array<std::u16string, 3> fields;
    // A run of zero bytes separates two texts however long it is, so an empty artist is not kept:
    // "A", 0, 0, "B" gives the title "A" and the artist "B".
    for (std::u16string& f : fields) {
      const std::string_view value = UpToZero(text);
      f = decode(value);
      text.remove_prefix(value.size());
      while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
    }
    return OneEntry(std::move(fields[0]), std::move(fields[1]), std::move(fields[2]));
  }
  return NoRows();
}

SubSongList ReadTtaTitles(std::span<const uint8_t> file, AnsiDecoder decode) {
  const std::string_view tag = AsText(Tail(file, kTagBytes));
  const size_t p = tag.find("TAG");
  if (p == std::string_view::npos) return NoRows();
  const auto field = [&](size_t offset) { return decode(UpToZero(Field(tag, p + offset, kTagFieldBytes))); };
  // Offsets count from "TAG", which may stand anywhere in the tail. If it is at 100, the title
  // gets the 25 bytes from 103 to 127, and artist and album are empty.
  return OneEntry(field(3), field(33), field(63));
}

}  // namespace miravo::tags
