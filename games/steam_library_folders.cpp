#include "games/steam_library_folders.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace miravo::games {
namespace {

namespace fs = std::filesystem;

enum class TokenKind { kString, kOpen, kClose, kCondition, kEnd, kBroken };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;  // kString only
};

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Splits KeyValues text into strings (quoted, with the escapes \\ \" \n \t,
// or bare words), braces and platform conditions ("[$LINUX]", which say when
// a pair applies; they are passed over). Comments run from "//" to the end of
// the line.
class Tokenizer {
 public:
  explicit Tokenizer(std::span<const uint8_t> bytes) : bytes_(bytes) {
    // A byte-order mark some editors put first.
    if (bytes_.size() >= 3 && bytes_[0] == 0xEF && bytes_[1] == 0xBB && bytes_[2] == 0xBF) at_ = 3;
  }

  Token Next() {
    SkipBlanksAndComments();
    if (at_ >= bytes_.size()) return {TokenKind::kEnd, {}};
    const uint8_t c = bytes_[at_];
    if (c == '{') return ++at_, Token{TokenKind::kOpen, {}};
    if (c == '}') return ++at_, Token{TokenKind::kClose, {}};
    if (c == '"') return Quoted();
    if (c == '[') return Condition();
    return Bare();
  }

 private:
  void SkipBlanksAndComments() {
    while (at_ < bytes_.size()) {
      if (IsBlank(bytes_[at_])) {
        ++at_;
      } else if (bytes_[at_] == '/' && at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '/') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
      } else {
        return;
      }
    }
  }

  Token Quoted() {
    std::string text;
    for (++at_; at_ < bytes_.size(); ++at_) {
      uint8_t c = bytes_[at_];
      if (c == '"') {
        ++at_;
        return {TokenKind::kString, std::move(text)};
      }
      if (c == '\\' && at_ + 1 < bytes_.size()) {
        const uint8_t escaped = bytes_[++at_];
        switch (escaped) {
          case '\\': c = '\\'; break;
          case '"': c = '"'; break;
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          default:
            // Anything else keeps its backslash, as Steam writes it back.
            text += '\\';
            c = escaped;
            break;
        }
      }
      text += static_cast<char>(c);
      if (text.size() > kMaxLibraryFoldersString) return {TokenKind::kBroken, {}};
    }
    return {TokenKind::kBroken, {}};  // the file ends inside the string
  }

  Token Condition() {
    const size_t begin = at_;
    while (at_ < bytes_.size() && bytes_[at_] != ']') {
      if (at_ - begin > kMaxLibraryFoldersString) return {TokenKind::kBroken, {}};
      ++at_;
    }
    if (at_ >= bytes_.size()) return {TokenKind::kBroken, {}};
    ++at_;
    return {TokenKind::kCondition, {}};
  }

  Token Bare() {
    std::string text;
    while (at_ < bytes_.size()) {
      const uint8_t c = bytes_[at_];
      if (IsBlank(c) || c == '{' || c == '}' || c == '"') break;
      text += static_cast<char>(c);
      if (text.size() > kMaxLibraryFoldersString) return {TokenKind::kBroken, {}};
      ++at_;
    }
    return {TokenKind::kString, std::move(text)};
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool IsNumber(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The library path as kept: absolute, no NUL, no ".." component; lexically
// normal and without a trailing separator.
std::optional<fs::path> LibraryPath(std::string_view text) {
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path path(text);
  for (const fs::path& component : path) {
    if (component == "..") return std::nullopt;
  }
  fs::path normal = path.lexically_normal();
  if (normal.has_filename() || normal == normal.root_path()) return normal;
  return normal.parent_path();  // "/a/b/" → "/a/b"
}

// What the object being read is.
enum class Frame {
  kTop,             // the file itself
  kLibraryFolders,  // "libraryfolders" at the top
  kLibrary,         // one entry of it
  kOther,           // anything else: read over
};

}  // namespace

std::vector<fs::path> SteamLibraryFolders(std::span<const uint8_t> vdf) {
  std::vector<fs::path> folders;
  if (vdf.size() > kMaxLibraryFoldersBytes) return folders;

  const auto keep = [&folders](std::string_view text) {
    const auto path = LibraryPath(text);
    if (path && std::find(folders.begin(), folders.end(), *path) == folders.end()) folders.push_back(*path);
  };

  Tokenizer tokens(vdf);
  std::vector<Frame> frames{Frame::kTop};
  std::optional<std::string> key;  // a key read, waiting for its value
  for (;;) {
    Token token = tokens.Next();
    switch (token.kind) {
      case TokenKind::kEnd:
      case TokenKind::kBroken: return folders;
      case TokenKind::kCondition: break;
      case TokenKind::kString:
        if (!key) {
          key = std::move(token.text);
          break;
        }
        if (frames.back() == Frame::kLibraryFolders && IsNumber(*key)) keep(token.text);  // older form
        if (frames.back() == Frame::kLibrary && EqualsIgnoringAsciiCase(*key, "path")) keep(token.text);
        key.reset();
        break;
      case TokenKind::kOpen: {
        if (!key || static_cast<int>(frames.size()) > kMaxLibraryFoldersDepth) return folders;
        Frame frame = Frame::kOther;
        if (frames.back() == Frame::kTop && EqualsIgnoringAsciiCase(*key, "libraryfolders")) {
          frame = Frame::kLibraryFolders;
        } else if (frames.back() == Frame::kLibraryFolders) {
          frame = Frame::kLibrary;
        }
        frames.push_back(frame);
        key.reset();
        break;
      }
      case TokenKind::kClose:
        if (key || frames.size() == 1) return folders;
        frames.pop_back();
        break;
    }
  }
}

}  // namespace miravo::games
