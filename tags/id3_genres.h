// The ID3v1 genre names: the standard's 80 genres and Winamp's extensions.
#pragma once

#include <cstdint>
#include <string_view>

namespace miravo::tags {

// The name of genre byte `genre`: "Blues" (0) … "Synthpop" (147); empty for
// every byte without a name (148 … 255, so also 255, "no genre").
std::string_view Id3v1GenreName(uint8_t genre);

}  // namespace miravo::tags
