// The game-track loader: turns a resolved game track (the game's kind and the
// request name in PlayTarget) into PCM in a MemoryTrack, reading the game's
// files below its music location. It is the engine's loadGameTrack seam:
//
//   GameTrackLoader loader(settings, platform::ProcessEnvironment());
//   engine.seams.loadGameTrack = loader.AsSeam();
//
// Threads: Load runs on the engine's loader thread; SetRowTitle is called on
// the user-interface thread before the track starts. The settings record is
// read (its folder fields) on the loader thread, so it must outlive the
// loader and its folders must not change while a track loads.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "settings/settings_record.h"
#include "engine/decode_progress.h"
#include "engine/memory_track.h"
#include "engine/source_kind.h"
#include "platform/game_path.h"

namespace miravo::games {

struct MusicLocation;

// Whether Load would find track `target` of game `kind` in `location`: its
// file or archive entry opens and its header reads (nothing is decoded).
// `title` is the row's title (game 18 tells two rows of one file apart by
// it). The MP3 kinds are decoded on a path of their own and always say yes.
bool TrackOpens(engine::SourceKind kind, const MusicLocation& location, const std::u16string& target,
                std::u16string_view title);

class GameTrackLoader {
 public:
  GameTrackLoader(const settings::SettingsRecord& settings, platform::EnvironmentLookup env);

  // The title of the chosen row: game 18's "ED3940DA" and game −15's
  // "041music.mp3" each hold two rows that the title tells apart.
  void SetRowTitle(std::u16string title);

  // Loads the track `target` of game `kind` (10 … 20, −11 … −15) into
  // `track`: sets totalBytes (bytes of 16-bit stereo PCM), the rate (Hz) and,
  // for the games whose loops live in their data, the loop points (frames of
  // 4 bytes) before it raises loaderReady; publishes the PCM as it goes and
  // returns when the track is whole or progress.AbortRequested(). An
  // MS-ADPCM track decoded whole sets totalBytes again, to what it decoded.
  // Whatever cannot be found or opened leaves an empty track (no PCM); memory
  // that cannot be had leaves it empty with allocationFailed().
  void Load(engine::SourceKind kind, const std::u16string& target, engine::MemoryTrack& track,
            const engine::DecodeProgress& progress) const;

  // Load as the engine's seam; the loader must outlive every use of it.
  std::function<void(engine::SourceKind, const std::u16string&, engine::MemoryTrack&,
                     const engine::DecodeProgress&)>
  AsSeam() const;

 private:
  std::u16string RowTitle() const;

  const settings::SettingsRecord& settings_;
  platform::EnvironmentLookup env_;
  mutable std::mutex titleLock_;
  std::u16string rowTitle_;  // guarded by titleLock_
};

}  // namespace miravo::games
