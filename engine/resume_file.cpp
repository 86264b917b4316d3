/*
 * Keeps an eight-byte resume position for a target file, beside it or in a state folder.
 * ResumePlacesFor works out both paths; StoreResume and ReadResume try the one beside the target
 * first. The bytes hold either an integer position or a double of seconds, and nothing in them
 * says which, so they must be decoded by the counterpart of the function that encoded them.
 */
#include "engine/resume_file.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <span>
#include <system_error>

#include "platform/regular_file.h"
#include "platform/replace_file.h"

namespace miravo::engine {

namespace fs = std::filesystem;

namespace {

// FNV-1a over the path's bytes: a fixed-length name for any path.
uint64_t PathHash(const std::string& path) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const unsigned char c : path) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

bool Store(const fs::path& file, const ResumeBytes& bytes) {
  return platform::ReplaceFileContents(file, std::as_bytes(std::span<const uint8_t>(bytes)));
}

}  // namespace

ResumePlaces ResumePlacesFor(const fs::path& target, const fs::path& stateFolder) {
  ResumePlaces places;
  places.beside = fs::path(target.native() + ".save");
  // Without a state folder `fallback` stays empty, which the functions below take as no second
  // place.
  if (!stateFolder.empty()) {
    char hash[17];
    // Made absolute first, so that the name does not depend on the working directory a relative
    // path was given in.
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(PathHash(fs::absolute(target).native())));
    // The hash tells files apart; the name, cut short, tells a person which.
    std::string name = target.filename().native().substr(0, 100);
    // At most 16 + 1 + 100 + 5 = 122 bytes, within the usual 255-byte limit on a file name.
    places.fallback = stateFolder / (std::string(hash) + "-" + name + ".save");
  }
  return places;
}

fs::path ResumeStateFolder(const platform::EnvironmentLookup& environment) {
  if (const auto xdg = environment("XDG_STATE_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
    return fs::path(*xdg) / "miravo" / "resume";
  if (const auto home = environment("HOME"); home && !home->empty())
    return fs::path(*home) / ".local" / "state" / "miravo" / "resume";
  return {};
}

std::optional<ResumeBytes> ReadResume(const ResumePlaces& places) {
  for (const fs::path* file : {&places.beside, &places.fallback}) {
    if (file->empty()) continue;
    const auto read = platform::ReadRegularFile(*file, 8);
    if (!read) continue;
    if (read->size() < 8) return std::nullopt;  // there, but says nothing
    ResumeBytes bytes{};
    std::memcpy(bytes.data(), read->data(), 8);
    return bytes;
  }
  return std::nullopt;
}

bool StoreResume(const ResumePlaces& places, const ResumeBytes& bytes) {
  if (Store(places.beside, bytes)) {
    std::error_code ignored;
    // Removed only once the new bytes are stored; an old fallback left here would be read again if
    // the file beside the target went away.
    if (!places.fallback.empty()) fs::remove(places.fallback, ignored);  // one place only
    return true;
  }
  if (places.fallback.empty()) return false;
  std::error_code ignored;
  // A failure here needs no check of its own, as the store below then fails and reports it.
  fs::create_directories(places.fallback.parent_path(), ignored);
  return Store(places.fallback, bytes);
}

void RemoveResume(const ResumePlaces& places) {
  std::error_code ignored;
  fs::remove(places.beside, ignored);
  if (!places.fallback.empty()) fs::remove(places.fallback, ignored);
}

ResumeBytes EncodeOutputPosition(int64_t bytes) {
  ResumeBytes out{};
  const auto v = static_cast<uint64_t>(bytes);
  // Lowest byte first on any machine: 258 becomes 2, 1 and six zeros.
  for (size_t i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
  return out;
}

int64_t DecodeOutputPosition(const ResumeBytes& bytes) {
  uint64_t v = 0;
  // Widened before the shift, which reaches 56 bits and would overflow an int.
  for (size_t i = 0; i < 8; ++i) v |= uint64_t{bytes[i]} << (8 * i);
  return static_cast<int64_t>(v);
}

// Stores the double's bit pattern, so no precision is lost: 1.5 is 0x3FF8000000000000, written as
// six zeros, F8, 3F.
ResumeBytes EncodeMediaSeconds(double seconds) { return EncodeOutputPosition(std::bit_cast<int64_t>(seconds)); }

double DecodeMediaSeconds(const ResumeBytes& bytes) { return std::bit_cast<double>(DecodeOutputPosition(bytes)); }

}  // namespace miravo::engine
