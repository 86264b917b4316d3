// The song-list texts as compiled into the program: one UTF-8 text per game,
// one row per line, generated at build time from games/catalogs/<code>.txt.
// Only games/catalog.cpp reads them (once, into UTF-16).
#pragma once

#include <span>
#include <string_view>

namespace miravo::games {

struct CatalogSource {
  std::string_view code;  // the game's code, as GameInfo::code
  std::string_view utf8;  // the file's bytes
};

std::span<const CatalogSource> CatalogSources();

}  // namespace miravo::games
