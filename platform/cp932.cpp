#include "platform/cp932.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>

namespace miravo::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// One iconv descriptor per call: conversions are rare (start-up, reading old
// files) and a descriptor carries shift state, so sharing one across threads
// would need a lock for no gain.
class Converter {
 public:
  Converter() : cd_(iconv_open("UTF-16LE", "CP932")) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // (iconv_t)-1 is how iconv_open reports a failure.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Appends units while respecting the limit; false once the limit is reached.
bool Append(std::u16string& out, const char16_t* units, size_t count, size_t maxUnits) {
  for (size_t i = 0; i < count; ++i) {
    const char16_t u = units[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    const size_t need = high ? 2 : 1;
    if (out.size() + need > maxUnits) return false;
    out += u;
    if (high && i + 1 < count) out += units[++i];
  }
  return true;
}

}  // namespace

std::u16string Cp932ToUtf16(std::string_view bytes, size_t maxUnits) {
  std::u16string out;
  if (bytes.empty() || maxUnits == 0) return out;

  Converter conv;
  if (!conv.ok()) {
    // Without the converter, ASCII still comes through; everything else is
    // marked as unreadable rather than guessed.
    for (const char c : bytes) {
      const char16_t u = static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : kReplacement;
      if (!Append(out, &u, 1, maxUnits)) break;
    }
    return out;
  }

  char16_t buffer[256];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(buffer);
    size_t outLeft = sizeof(buffer);
    const size_t rc = iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
    const int err = rc == static_cast<size_t>(-1) ? errno : 0;
    const size_t produced = (sizeof(buffer) - outLeft) / sizeof(char16_t);
    if (!Append(out, buffer, produced, maxUnits)) return out;
    if (err == E2BIG || err == 0) continue;
    // EILSEQ: a byte that starts no valid character; EINVAL: a lead byte
    // whose trail is missing at the end. Either way one replacement
    // character stands for the skipped byte and conversion goes on.
    if (!Append(out, &kReplacement, 1, maxUnits)) return out;
    ++in;
    --inLeft;
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace miravo::platform
