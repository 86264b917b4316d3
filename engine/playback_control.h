// The conductor of the engine: start, stop, pause, replay, fade-out, seek,
// the loop-count and end-of-track checks, and the stream volume.
//
// Every method runs on the user-interface thread. The feeder (AudioStream)
// calls the sources; this class repositions them only while the feeder is
// held or gone. The waits inside these calls let window events run; a call
// that such an event makes is never run inside the one that waits
// (EntryGate): it follows when that one has returned, or is dropped where it
// no longer applies.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/audio_stream.h"
#include "engine/critical_section.h"
#include "engine/engine_state.h"
#include "engine/engine_window.h"
#include "engine/entry_gate.h"
#include "engine/memory_source.h"
#include "engine/media_control.h"
#include "engine/memory_track.h"
#include "engine/mpeg_source.h"
#include "engine/ogg_source.h"
#include "engine/plugin_source.h"
#include "engine/resume_file.h"
#include "engine/wav_capture.h"
#include "platform/sound_device.h"

namespace miravo::engine {

// Texts the engine shows.
inline constexpr char16_t kMissingFileOrFolder[] = u"ファイル又はフォルダがありません";
inline constexpr char16_t kPauseCaption[] = u"一時停止";
inline constexpr char16_t kResumeCaption[] = u"再開";
// An MPEG audio file that cannot be opened for reading.
inline constexpr char16_t kMpegFileMissingText[] =
    u"ファイルが存在しません。\n削除されたかフォルダまたはファイル名が変更された可能性があります。";
inline constexpr char16_t kMpegFileMissingCaption[] = u"ファイルが存在しません。";
// One seek-bar unit of an MPEG audio file, in output bytes.
inline constexpr int64_t kMpegSeekUnitBytes = 400;
// A plug-in library without the record the player calls.
inline constexpr char16_t kPluginRecordMissingTitle[] = u"kpi構造体を獲得できませんでした。";
// The question a start asks when a position was kept for its file.
inline constexpr char16_t kResumeQuestion[] =
    u"途中再生データが存在します。\n前回中断した部分から再生しますか？\nはい = 途中から再生\nいいえ = はじめから再生";
inline constexpr char16_t kResumeQuestionCaption[] = u"再生確認";
// The caption of the questions save to WAV asks.
inline constexpr char16_t kSaveWavCaption[] = u"WAVファイルへ保存";
// Kinds whose decoder is not part of the program yet end their start with this.
inline constexpr char16_t kKindNotPlayableYet[] = u"この形式はまだ再生できません";

// A start's length in seconds when the source does not know it.
inline constexpr int32_t kLengthUnknown = -1;

// What the game-specific step of a start found.
enum class GameTrackStart {
  kPlay,     // open PlayTarget (relative names from `folder`)
  kNoAudio,  // a movie row without music: the start ends, nothing plays
  kMissing,  // the game's folder, file or archive is missing
};
struct GameTrackPlan {
  GameTrackStart start = GameTrackStart::kMissing;
  std::filesystem::path folder;  // the game's music folder
};

// A kind -3 start's plug-in: a connection to it, or why there is none.
struct PluginLoad {
  std::unique_ptr<PluginConnection> connection;
  std::u16string failure;  // shown when there is no connection
  PluginGains gains;       // the output factors of this start
};

// Where subsystems above the engine plug in. An empty member means that
// subsystem is not there, and the engine answers as it must without it.
struct PlaybackSeams {
  // Game kinds: enter the game's music location, handle the rows that are
  // movies or play another track, and set PlayTarget (and the loop points
  // where the row decides them). Without it every game track is missing.
  std::function<GameTrackPlan(EngineState&)> prepareGameTrack;
  // Memory kinds: the game-track loader. Runs on the loader thread (above
  // normal priority) with the kind and PlayTarget of the start; fills `track`
  // (allocates its PCM, sets its length, rate and, where the data carries
  // them, loop points before raising loaderReady through `progress`),
  // publishes the bytes it has written, and returns when the track is whole
  // or progress.AbortRequested(). The engine raises loaderDone and
  // loaderReady when it returns. Without a loader memory kinds do not play.
  std::function<void(SourceKind kind, const std::u16string& target, MemoryTrack& track,
                     const DecodeProgress& progress)>
      loadGameTrack;
  // Replay of a plug-in (-3) or media (-2) file: the command-line dispatch.
  std::function<void()> replayOtherFile;
  // Continuous play: make the playlist's next row current (its path, kind and
  // loop points in the engine state). False at the end of the list.
  std::function<bool()> playlistNextRow;
  // Every start that plays: the playlist (while it is shown) adds the track
  // or finds it, with its length in seconds (kLengthUnknown when the source
  // cannot tell), and makes its row current.
  std::function<void(int32_t seconds)> recordStart;
  // Box 1019 "再生位置を保存" (the record's savePlayPosition): a stop of an
  // MPEG file or a medium keeps where it stood. Empty: never.
  std::function<bool()> savePlayPosition;
  // Save to WAV: the folder a file goes to when the one beside the track
  // cannot be written (a read-only installation); empty: none.
  std::function<std::filesystem::path()> wavFallbackFolder;
  // Kind -3: loads the plug-in library `module` (the one the dispatch found
  // for PlayTarget). Without it plug-in files do not play.
  std::function<PluginLoad(const std::u16string& module)> loadPlugin;
  // The media graph of a kind -2 file or a game's movie (not owned; it
  // outlives the engine's use of it). Null: no such medium ever plays.
  MediaControl* media = nullptr;
};

class PlaybackEngine : private FeederListener {
 public:
  PlaybackEngine(platform::SoundDevice& device, EngineWindow& window, FeederTiming timing = {});
  ~PlaybackEngine() override;

  void StartPlayback();
  void StopPlayback();
  void StopAfterFade();
  void TogglePause();
  void Replay();
  void FadeOut();
  // Target in seek-bar units: stream frames; for MPEG audio 400 output bytes.
  void SeekTo(int64_t target);
  // Hot keys: direction +1 or -1, ten seconds.
  void SeekBy(int direction);
  // Arrow keys of the video window while a game track plays beside it.
  void SeekByVideoKey(int direction);

  // Seek-bar notifications.
  void SeekBarDragging();
  // The control has already moved the thumb by a page in `direction`.
  void SeekBarPageStep(int direction, int32_t thumb, int32_t lineSize, int32_t min, int32_t max);
  void SeekBarEndTracking(int32_t thumb);

  // The 17 ms status tick: volumes, loop-count and fade-end checks. Does
  // nothing while a start (or any other operation) runs.
  void StatusTick();
  // A media graph has been built and shown for the kind -2 file in
  // PlayTarget (the dispatcher built it; it runs about 450 ms later): the
  // pause button, the seek bar (hundredths of a second), the playlist and
  // `playing` as for any start.
  void BeganMediaFile();
  void ApplyVolumes();
  void CheckLoopsAndFade();
  // The 100 ms end-of-track check of continuous play.
  void CheckEndOfTrack();

  bool SourceOpen() const;
  // PlayTarget as a path: a relative one from the game's music folder (game
  // kinds) or the working folder.
  std::string TargetPath() const;
  // An operation runs (this call comes from inside one of its waits).
  bool busy() const { return gate_.busy(); }
  // Rises at every successful start: lets a window tell one track from the next.
  uint64_t playSerial() const { return playSerial_.load(); }
  bool paused() const { return stream_.flags.paused.load() != 0; }
  int64_t loopEnd() const { return int64_t{state.loopStart} + state.loopLength; }

  EngineState state;
  PlaybackSeams seams;
  // The MPEG settings (gain, reading path) the window fills from its record.
  MpegOptions mpegOptions;
  // Relative PlayTargets are opened from here (a game track's from its music
  // folder); never the process's directory.
  std::filesystem::path workingFolder;
  // Resume positions of files in folders that cannot be written go here
  // (engine/resume_file.h); empty: only beside the files.
  std::filesystem::path resumeFolder;

  AudioStream& stream() { return stream_; }
  OggSource& ogg() { return ogg_; }
  MemorySource& memory() { return memory_; }
  MpegSource& mpeg() { return mpeg_; }
  PluginSource& plugin() { return plugin_; }
  CCriticalSection2& lock() { return lock_; }

 private:
  // Runs `body` as operation `op`, or queues `again` behind the running one.
  template <typename Body>
  void Guarded(Operation op, std::function<void()> again, Body&& body);
  // The operations themselves; they call one another directly.
  void StartPlaybackImpl();
  void StopPlaybackImpl(bool afterFade);
  void TogglePauseImpl();
  // True when the file is replayed by the command-line dispatch (-2, -3).
  bool ReplayImpl();
  void SeekToImpl(int64_t target);
  void SeekByImpl(int direction);
  void SeekByVideoKeyImpl(int direction);
  void SeekBarPageStepImpl(int direction, int32_t thumb, int32_t lineSize, int32_t min, int32_t max);
  void SeekBarEndTrackingImpl(int32_t thumb);
  void CheckLoopsAndFadeImpl();
  bool CheckEndOfTrackImpl();
  bool GraphPlays() const { return seams.media && seams.media->HasGraph(); }
  bool GraphStarting() const { return seams.media && seams.media->Starting(); }
  void CheckEndOfMedia();
  // The transport of a medium that has begun; `record`: the playlist hears
  // of it.
  void BeganMedia(bool record);
  // Posted by the feeder when a track has ended: shows it as paused.
  void ShowEndedTrack(uint64_t serial);
  // Ends a start that failed: the replay button comes back, the status runs.
  void FailStart();
  void ApplyStreamVolume();
  void RepositionSource(int64_t target);
  // Step 9 of a start for MPEG audio; false when the start has ended there.
  bool OpenMpegFile();
  // Step 9 for a plug-in file (loaded and opened); false when the start has
  // ended there.
  bool OpenPluginFile();
  // Step 10: with box 1003 checked, the WAV file of what will be heard;
  // false when no file could be made and the start has ended there.
  bool BeginWavSave(SourceKind current);
  // At a stop, once the feeder has ended: the file gets its sizes and name.
  void FinishWav();
  // A stop of an MPEG file or a medium: where it stood, kept or removed.
  void StoreResumePosition();
  // A start that finds a kept position asks whether to go on from there;
  // true when the answer was yes (the position is then `*stored`).
  bool OfferResume(ResumeBytes* stored);
  // Moves an MPEG file to `bytes` of output (feeder held inside).
  void SeekMpeg(int64_t bytes);
  AudioSource* SourceFor(SourceKind kind);
  // Steps 7 and 9 of a start for the memory kinds: the loader thread, then
  // the wait for its first bytes (false when the start has ended there).
  void StartLoader(SourceKind kind);
  bool WaitForLoader();
  // Step 5 of a movie row's start: waits, letting window events run, until
  // the movie's graph has been built or has failed; false when a newer
  // start or a stop came meanwhile.
  bool WaitForMovie();
  // Frames of the open source.
  int64_t TotalFrames() const;
  // The open source's length in whole seconds, from its bytes and format.
  int32_t LengthSeconds() const;
  // After the feeder has ended: waits for the loader and frees the track.
  void EndLoader();
  // Status tick: a memory track's length once its loader has decoded it whole.
  void TakeLoadedLength();
  void OnTrackEnded() override;  // feeder thread

  EngineWindow& window_;
  AudioStream stream_;
  OggSource ogg_;
  MemorySource memory_;
  MpegSource mpeg_;
  PluginSource plugin_;
  WavCapture wavCapture_;
  std::unique_ptr<MemoryTrack> track_;  // the memory kind's PCM, from its start to the stop
  std::thread loader_;                  // CWread: one per start of a memory kind
  CCriticalSection2 lock_;
  EntryGate gate_;
  bool stopping_ = false;
  // The device is reopened for every stream once a compressed-file decoder
  // with its own rate rules has been used.
  bool reopenDeviceEachStream_ = false;
  // The music folder of the game track being started or played.
  std::filesystem::path gameFolder_;
  // Tells a posted end-of-track apart from one of an earlier track.
  std::atomic<uint64_t> playSerial_{0};
};

}  // namespace miravo::engine
