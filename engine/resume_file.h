// Resume positions: the 8 bytes kept for an MPEG audio file or a medium
// stopped part of the way (the output bytes delivered as a signed 64-bit
// integer, or the medium's seconds as a double, both little-endian), in
// "<file>.save" beside the file, or, where that folder cannot be written,
// in the user's state folder under a name made from the file's full path.
// Read from either place, the one beside the file first.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/game_path.h"

namespace miravo::engine {

using ResumeBytes = std::array<uint8_t, 8>;

struct ResumePlaces {
  std::filesystem::path beside;    // "<file>.save"
  std::filesystem::path fallback;  // in the state folder; empty: none
};

// `stateFolder` empty: no fallback.
ResumePlaces ResumePlacesFor(const std::filesystem::path& target, const std::filesystem::path& stateFolder);
// $XDG_STATE_HOME/miravo/resume ($HOME/.local/state when unset); empty when
// neither is known.
std::filesystem::path ResumeStateFolder(const platform::EnvironmentLookup& environment);

// The stored bytes; nullopt when no file is there or it is shorter than 8
// bytes (a short file cannot say where to go on).
std::optional<ResumeBytes> ReadResume(const ResumePlaces& places);
// Beside the file when that can be written, else in the fallback (replacing
// a file there whole); false when neither could be.
bool StoreResume(const ResumePlaces& places, const ResumeBytes& bytes);
void RemoveResume(const ResumePlaces& places);

ResumeBytes EncodeOutputPosition(int64_t bytes);
int64_t DecodeOutputPosition(const ResumeBytes& bytes);
ResumeBytes EncodeMediaSeconds(double seconds);
double DecodeMediaSeconds(const ResumeBytes& bytes);

}  // namespace miravo::engine
