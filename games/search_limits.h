// How far the search for installed games (installed_game_search.h) may go,
// and what it counts while it goes: the limits bound every walk and every
// read, the stats say how much of them a search used. Plain values, shared
// by the places, the reading of folders, the stamp and the search.
#pragma once

#include <cstddef>

namespace miravo::games {

struct SearchLimits {
  int prefixDepth = 4;                        // folders below drive_c: C:\a\b\c\d
  int libraryDepth = 3;                       // folders below steamapps/common: common\a\b\c
  size_t maxListings = 20000;                 // folders read in all, places and walks together
  size_t maxEntriesPerListing = 4096;         // entries taken from one folder; the rest are passed over
  size_t maxConfigBytes = size_t{64} * 1024;  // of one Lutris .yml file; the rest is not read
};

struct SearchStats {
  size_t listings = 0;      // folders read
  size_t places = 0;        // places searched
  bool capReached = false;  // the search stopped at SearchLimits::maxListings
  bool stampHeld = false;   // FindGameFolders: nothing had changed, nothing was searched
};

}  // namespace miravo::games
