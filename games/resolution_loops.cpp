#include "games/resolution_loops.h"

#include "games/catalog_loops.h"
#include "games/side_file_loops.h"
#include "games/wav_tracks.h"

namespace miravo::games {

std::optional<LoopPoints> ResolutionLoopOf(const MusicLocation& location, std::u16string_view request) {
  switch (location.game) {
    case 11:
    case 12:
      // "ys100_44.wav" loops by "ys100_44.pos", where a start of 0 means none.
      return ReadPosFileIn(location, ReplaceExtension(request, u".pos"), PosRule::kZeroStartMeansNone);
    case 13: return ReadSorcerianLoop(location, FileKey(request));
    default: return CatalogLoopOfRequest(location.game, request);
  }
}

}  // namespace miravo::games
