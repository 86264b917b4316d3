// The engine's process-wide state: what plays and where it stands. One
// instance lives in the playback engine; sources and the feeder share it.
//
// Threads: fields without a note belong to the user-interface thread. Fields
// the feeder touches are atomic; the note says who writes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/source_kind.h"

namespace miravo::engine {

struct EngineState {
  // What to play and what plays (UI thread).
  std::u16string PlayTarget;    // path, name relative to the working folder, or catalog key
  std::u16string PlayFileName;  // PlayTarget after its last separator
  std::u16string PlayTitle;     // the title line, or the failure text of a start
  SourceKind RequestedKind = kind::kNothing;
  SourceKind CurrentKind = kind::kNothing;
  std::u16string resumeLastPath;  // PlayTarget at the previous stop
  // The plug-in library of a kind -3 start, as the dispatch found it for
  // PlayTarget; the status line names it.
  std::u16string pluginModule;
  // The song-list row of the game track (games 3 and 4: its number − 1). The
  // next song list of any game opens on it; the special rows are told by it.
  int32_t lastRow = 0;

  // Tags of the current track; cleared at every start. TagTitle is written by
  // the source while it opens (UI thread).
  std::u16string TagTitle;
  std::u16string TagArtist;
  std::u16string TagAlbum;

  // The MPEG audio file opened last: bit rate in kbit/s (the average when a
  // "Xing" header gives the stream's bytes and frames), whether it has that
  // header, and its sample rate. Written by MpegSource::Open (UI thread); they
  // stay until the next MPEG open, as the status line keeps showing them.
  int32_t Mp3BitRate = 0;
  bool Mp3Vbr = false;
  int32_t Mp3SampleRate = 0;

  // Delivered units since the start of the source: stream frames for every
  // source but MPEG audio, which counts output bytes. Feeder (fills) and UI
  // (starts, seeks while the feeder is held).
  std::atomic<int64_t> position{0};
  // Loop points in frames; 0, 0 is no loop. UI, before the feeder starts.
  std::atomic<int32_t> loopStart{0};
  std::atomic<int32_t> loopLength{0};
  // 1: play once to the end; 0: jump from the loop end back to loopStart.
  std::atomic<int32_t> playToEnd{1};
  // Loop jumps since the start. Feeder.
  std::atomic<int32_t> loopCount{0};
  // Bytes the built-in sources have delivered since the start, after their
  // gain stages, up to kOutputBytesLimit (engine/fade.h). Feeder; the
  // UI resets it at every start once the previous feeder has ended.
  std::atomic<uint32_t> OutputBytes{0};
  // Save to WAV: where the delivered bytes also go while a file is being
  // written (set by the UI thread before the feeder starts, cleared after
  // it has ended); null otherwise.
  std::atomic<class WavCapture*> wavCapture{nullptr};
  // What the title line adds about the saving (where the file goes, why it
  // stopped); cleared at every start (UI thread).
  std::u16string wavNotice;
  // Fade: each read adds gainStep to gain and scales samples by gain * gain.
  // UI starts a fade; the feeder advances it (a lost update costs one read).
  std::atomic<float> gain{1.0f};
  std::atomic<float> gainStep{0.0f};
  // Read offset in bytes into the PCM of a memory track. Feeder and UI (seeks).
  std::atomic<int64_t> memoryOffset{0};

  // The open source's size and format (UI, while opening).
  std::atomic<int32_t> totalBytes{0};
  std::atomic<int32_t> channels{2};
  std::atomic<int32_t> rate{44100};

  // 1 from a successful start until the stop (UI).
  std::atomic<int32_t> playing{0};
  // 0 while a start runs; the status tick does nothing then (UI).
  std::atomic<int32_t> StatusEnabled{1};
  // Set at every start, cleared by stops and when the feeder ends a track.
  std::atomic<int32_t> trackInProgress{0};
  // Seek bar: 0 idle, 1 thumb being dragged, 2 right after a page step (UI).
  int32_t dragging = 0;

  // Loader of memory tracks: UI sets abort, the loader sets ready and done.
  std::atomic<int32_t> loaderDone{1};
  std::atomic<int32_t> loaderReady{0};
  std::atomic<int32_t> loaderAbort{0};

  // Persistent position of the stream volume slider (-498 ... 1, 0 is kept
  // as 1), mirrored into the settings record by its owner.
  int32_t dsoundVolumePos = 1;
};

}  // namespace miravo::engine
