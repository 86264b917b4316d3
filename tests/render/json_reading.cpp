/*
 * Turns JSON text into a tree of JsonValue by recursive descent and gives typed access to its
 * nodes. ParseJson makes a Parser for one text; Document reads the single value, and Value picks a
 * reader by the first character, coming back to itself through arrays and objects. The readers
 * share the byte position at_, which only moves forward, and error_, which keeps the first
 * failure. A nullopt from one of them ends the parse at every level above it.
 */
#include "tests/render/json_reading.h"

#include <cstdlib>

#include "platform/utf.h"

namespace miravo::test {

// Null when the value has another type. The pointer is borrowed from the shared array, so some
// JsonValue holding that array must stay alive while it is used.
const JsonArray* JsonValue::Array() const {
  const auto* p = std::get_if<std::shared_ptr<JsonArray>>(&value);
  return p ? p->get() : nullptr;
}
const JsonObject* JsonValue::Object() const {
  const auto* p = std::get_if<std::shared_ptr<JsonObject>>(&value);
  return p ? p->get() : nullptr;
}
const std::string* JsonValue::String() const { return std::get_if<std::string>(&value); }
const double* JsonValue::Number() const { return std::get_if<double>(&value); }
const bool* JsonValue::Bool() const { return std::get_if<bool>(&value); }
// Searches in written order. Parsed objects have no repeated names, so the first match is the only
// one.
const JsonValue* JsonValue::Member(const std::string& key) const {
  const JsonObject* object = Object();
  if (!object) return nullptr;
  for (const auto& [name, member] : *object) {
    if (name == key) return &member;
  }
  return nullptr;
}

namespace {

class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  std::optional<JsonValue> Document() {
    auto value = Value(0);
    SkipSpace();
    // For "1 2" the value ends at byte 1 and the space is skipped, so the error names byte 2.
    if (value && at_ != text_.size()) return Fail("text after the value");
    return value;
  }
  const std::string& error() const { return error_; }

 private:
  // Bounds the recursion, so deeply nested input ends in an error instead of using up the stack.
  // The outermost value has depth 0.
  static constexpr int kMaxDepth = 64;

  // Keeps the first message, the one closest to the cause. The byte is where reading had got to,
  // which can be just past the offending character. nullopt_t converts to whichever optional the
  // caller returns.
  std::nullopt_t Fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at byte " + std::to_string(at_);
    return std::nullopt;
  }
  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  // Skips white space even when the character then does not match.
  bool Take(char c) {
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Skips no white space, and moves on only when the whole word matches.
  bool Literal(const std::string& word) {
    if (text_.compare(at_, word.size(), word) != 0) return false;
    at_ += word.size();
    return true;
  }

  std::optional<JsonValue> Value(int depth) {
    if (depth > kMaxDepth) return Fail("nesting too deep");
    SkipSpace();
    if (at_ >= text_.size()) return Fail("value expected");
    const char c = text_[at_];
    if (c == '{') return ObjectValue(depth);
    if (c == '[') return ArrayValue(depth);
    if (c == '"') {
      auto s = StringValue();
      if (!s) return std::nullopt;
      return JsonValue{std::move(*s)};
    }
    // What follows the word is not looked at here: in "nullx" the x is left for the caller, which
    // refuses it.
    if (Literal("null")) return JsonValue{nullptr};
    if (Literal("true")) return JsonValue{true};
    if (Literal("false")) return JsonValue{false};
    // Anything else is tried as a number, so a stray character is reported as "value expected".
    return NumberValue();
  }

  std::optional<JsonValue> ArrayValue(int depth) {
    ++at_;
    auto array = std::make_shared<JsonArray>();
    // The empty array is settled before the loop. Inside it a comma must be followed by a value,
    // which is how "[1,]" is refused.
    if (Take(']')) return JsonValue{array};
    do {
      auto element = Value(depth + 1);
      if (!element) return std::nullopt;
      array->push_back(std::move(*element));
    } while (Take(','));
    if (!Take(']')) return Fail("',' or ']' expected");
    return JsonValue{array};
  }

  std::optional<JsonValue> ObjectValue(int depth) {
    ++at_;
    auto object = std::make_shared<JsonObject>();
    if (Take('}')) return JsonValue{object};
    do {
      // Take stops right after the comma, so white space before the next name is still unread.
      SkipSpace();
      if (at_ >= text_.size() || text_[at_] != '"') return Fail("member name expected");
      auto name = StringValue();
      if (!name) return std::nullopt;
      for (const auto& member : *object) {
        if (member.first == *name) return Fail("repeated member " + *name);
      }
      if (!Take(':')) return Fail("':' expected");
      auto member = Value(depth + 1);
      if (!member) return std::nullopt;
      object->emplace_back(std::move(*name), std::move(*member));
    } while (Take(','));
    if (!Take('}')) return Fail("',' or '}' expected");
    return JsonValue{object};
  }

  std::optional<JsonValue> NumberValue() {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const auto digits = [&] {
      const size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    // Taken after the sign, so "-01" is refused like "01", while "0" and "-0.5" pass with their
    // single digit.
    const size_t intStart = at_;
    const size_t intDigits = digits();
    if (intDigits == 0) return Fail("value expected");
    if (intDigits > 1 && text_[intStart] == '0') return Fail("leading zero");
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) return Fail("digits expected after '.'");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) return Fail("digits expected in the exponent");
    }
    // strtod gets a copy of just the characters checked above, so it cannot read on into the text
    // or accept forms such as hex that JSON lacks.
    return JsonValue{std::strtod(text_.substr(start, at_ - start).c_str(), nullptr)};
  }

  // Reads exactly four hex digits in either case: "00e9" gives 0xE9. On a bad digit the position
  // stays past it, which does no harm since the callers then fail.
  std::optional<uint32_t> Hex4() {
    if (text_.size() - at_ < 4) return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  }

  // One UTF-8 sequence copied as it stands; false when it is not valid.
  bool CopyUtf8(std::string& out) {
    const size_t length = platform::Utf8SequenceLength(text_, at_);
    if (length == 0) return false;
    out.append(text_, at_, length);
    at_ += length;
    return true;
  }

  std::optional<std::string> StringValue() {
    ++at_;  // the opening quote
    std::string out;
    while (true) {
      if (at_ >= text_.size()) return Fail("unterminated string");
      // Unsigned, because a plain char may be signed and bytes from 0x80 up would then fall below
      // 0x20 and count as control characters.
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return out;
      }
      if (c < 0x20) return Fail("control character in a string");
      if (c >= 0x80) {
        if (!CopyUtf8(out)) return Fail("invalid UTF-8");
        continue;
      }
      ++at_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= text_.size()) return Fail("unterminated escape");
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto unit = Hex4();
          if (!unit) return Fail("bad \\u escape");
          uint32_t cp = *unit;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail("lone low surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // The second escape must follow at once, with nothing between the two halves.
            if (!Literal("\\u")) return Fail("lone high surrogate");
            const auto low = Hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return Fail("lone high surrogate");
            // Each half carries ten bits. For D83D DE00 that is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          platform::AppendUtf8(out, cp);
          break;
        }
        default: return Fail("bad escape");
      }
    }
  }

  // A reference, not a copy: the text must outlive the parser.
  const std::string& text_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace

std::optional<JsonValue> ParseJson(const std::string& text, std::string* error) {
  Parser parser(text);
  auto value = parser.Document();
  // On success the caller's error string is left as it was.
  if (!value && error) *error = parser.error();
  return value;
}

}  // namespace miravo::test
