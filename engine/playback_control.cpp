#include "engine/playback_control.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "engine/fade.h"
#include "engine/mpeg_file_details.h"
#include "platform/thread_priority.h"
#include "platform/utf.h"
#include "platform/text_fields.h"

namespace miravo::engine {

namespace {

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

}  // namespace

PlaybackEngine::PlaybackEngine(platform::SoundDevice& device, EngineWindow& window, FeederTiming timing)
    : window_(window),
      stream_(device, window, timing),
      ogg_(state, stream_.flags),
      memory_(state, stream_.flags),
      mpeg_(state, stream_.flags, mpegOptions),
      plugin_(state, stream_.flags) {
  stream_.SetWavCapture(&state.wavCapture);
}

PlaybackEngine::~PlaybackEngine() {
  stream_.ReleaseStreamBuffer();  // ends a feeder that still runs
  ogg_.Close();
  mpeg_.Close();
  plugin_.Close();
  if (loader_.joinable()) {
    state.loaderAbort = 1;
    loader_.join();
  }
  memory_.Close();
}

bool PlaybackEngine::SourceOpen() const {
  return ogg_.IsOpen() || memory_.IsOpen() || mpeg_.IsOpen() || plugin_.IsOpen();
}

int64_t PlaybackEngine::TotalFrames() const {
  if (memory_.IsOpen()) return state.totalBytes / MemorySource::kFrameBytes;
  if (mpeg_.IsOpen()) return state.totalBytes;  // an MPEG file keeps its frame count there
  if (plugin_.IsOpen()) return state.totalBytes / 4;
  return ogg_.totalFrames();
}

AudioSource* PlaybackEngine::SourceFor(SourceKind k) {
  switch (FillSourceFor(k)) {
    case FillSource::kOgg: return &ogg_;
    case FillSource::kMemory: return &memory_;
    case FillSource::kMpeg: return &mpeg_;
    case FillSource::kPlugin: return &plugin_;
  }
  return nullptr;
}

int32_t PlaybackEngine::LengthSeconds() const {
  const int64_t bytesPerSecond = int64_t{state.channels.load()} * state.rate.load() * 2;
  if (bytesPerSecond <= 0) return kLengthUnknown;
  // An MPEG file keeps its length in units of 4 output bytes.
  const int64_t bytes = mpeg_.IsOpen() ? int64_t{state.totalBytes.load()} * 4 : state.totalBytes.load();
  if (bytes <= 0 && (!SourceOpen() || plugin_.IsOpen())) return kLengthUnknown;
  return static_cast<int32_t>(bytes / bytesPerSecond);
}

std::string PlaybackEngine::TargetPath() const {
  std::filesystem::path target(platform::Utf16ToUtf8(state.PlayTarget));
  const std::filesystem::path& base = IsGameKind(state.CurrentKind) ? gameFolder_ : workingFolder;
  if (target.is_relative() && !base.empty()) target = base / target;
  return target.string();
}

void PlaybackEngine::FailStart() {
  // A file begun for this start holds nothing: it goes.
  state.wavCapture.store(nullptr, std::memory_order_release);
  wavCapture_.Abandon();
  window_.EnableReplayButton(true);
  state.StatusEnabled = 1;
}

template <typename Body>
void PlaybackEngine::Guarded(Operation op, std::function<void()> again, Body&& body) {
  if (!gate_.TryEnter(op, std::move(again))) return;
  try {
    body();
  } catch (...) {
    gate_.Abandon();
    throw;
  }
  gate_.Leave();
}

void PlaybackEngine::StartPlayback() {
  Guarded(
      Operation::kChangeTrack, [this] { StartPlayback(); }, [this] { StartPlaybackImpl(); });
}

void PlaybackEngine::StopPlayback() {
  Guarded(
      Operation::kChangeTrack, [this] { StopPlayback(); }, [this] { StopPlaybackImpl(false); });
}

void PlaybackEngine::StopAfterFade() {
  Guarded(
      Operation::kChangeTrack, [this] { StopAfterFade(); }, [this] { StopPlaybackImpl(true); });
}

void PlaybackEngine::TogglePause() {
  Guarded(
      Operation::kPause, [this] { TogglePause(); }, [this] { TogglePauseImpl(); });
}

void PlaybackEngine::Replay() {
  bool otherFile = false;
  Guarded(
      Operation::kChangeTrack, [this] { Replay(); }, [&] { otherFile = ReplayImpl(); });
  // The command-line dispatch starts such files through the engine's own
  // calls, so it runs once the replay has left the engine.
  if (otherFile && seams.replayOtherFile) seams.replayOtherFile();
}

void PlaybackEngine::SeekTo(int64_t target) {
  Guarded(
      Operation::kSeek, [this, target] { SeekTo(target); }, [&] { SeekToImpl(target); });
}

void PlaybackEngine::SeekBy(int direction) {
  Guarded(
      Operation::kSeek, [this, direction] { SeekBy(direction); }, [&] { SeekByImpl(direction); });
}

void PlaybackEngine::SeekByVideoKey(int direction) {
  Guarded(
      Operation::kSeek, [this, direction] { SeekByVideoKey(direction); }, [&] { SeekByVideoKeyImpl(direction); });
}

void PlaybackEngine::SeekBarPageStep(int direction, int32_t thumb, int32_t lineSize, int32_t min, int32_t max) {
  Guarded(
      Operation::kSeek, [=, this] { SeekBarPageStep(direction, thumb, lineSize, min, max); },
      [&] { SeekBarPageStepImpl(direction, thumb, lineSize, min, max); });
}

void PlaybackEngine::SeekBarEndTracking(int32_t thumb) {
  Guarded(
      Operation::kSeek, [this, thumb] { SeekBarEndTracking(thumb); }, [&] { SeekBarEndTrackingImpl(thumb); });
}

void PlaybackEngine::StatusTick() {
  Guarded(Operation::kCheck, nullptr, [this] {
    if (state.StatusEnabled == 0) return;
    ApplyVolumes();
    CheckLoopsAndFadeImpl();
    TakeLoadedLength();
    CheckEndOfMedia();
    // A saving that stopped while the track plays says so once.
    if (wavCapture_.active() && state.wavNotice.empty()) {
      const std::string failed = wavCapture_.failed();
      if (!failed.empty())
        state.wavNotice = u"WAVファイルへの保存を中止しました: " + platform::Utf8ToUtf16KeepingBytes(failed);
    }
  });
}

void PlaybackEngine::BeganMediaFile() {
  Guarded(Operation::kChangeTrack, nullptr, [this] { BeganMedia(true); });
}

void PlaybackEngine::BeganMedia(bool record) {
  if (!GraphPlays()) return;
  stream_.flags.paused = 0;
  window_.SetPauseCaption(kPauseCaption);
  const int64_t duration = seams.media->Duration();
  const int64_t hundredths = std::clamp<int64_t>(duration / 100000, 0, std::numeric_limits<int32_t>::max());
  window_.SetSeekRange(0, static_cast<int32_t>(hundredths), true);
  window_.SetSeekPosition(0, true);
  if (record && seams.recordStart) seams.recordStart(static_cast<int32_t>(duration / 10000000));
  // A medium's kept position: the graph goes there (seconds in single
  // precision, to 100 ns units as the position was always taken).
  if (ResumeBytes stored{}; record && OfferResume(&stored)) {
    const float seconds = static_cast<float>(DecodeMediaSeconds(stored));
    if (seconds > 0.0f && (duration == 0 || seconds * 1e7f < static_cast<float>(duration))) {
      seams.media->Seek(static_cast<int64_t>(seconds * 100.0f * 100000.0f));
      window_.SetSeekPosition(static_cast<int32_t>(seconds * 100.0f), true);
    }
  }
  ApplyStreamVolume();
  state.playing = 1;
  state.trackInProgress = 1;
  state.StatusEnabled = 1;
  window_.EnableReplayButton(true);
  ++playSerial_;
}

void PlaybackEngine::CheckEndOfMedia() {
  // The graph pauses on its last picture and the pause button offers to
  // resume, as after any track played to its end.
  if (!GraphPlays() || state.playing == 0 || !seams.media->Ended()) return;
  state.playing = 0;
  seams.media->Pause();
  stream_.flags.paused = 1;
  window_.SetPauseCaption(kResumeCaption);
}

void PlaybackEngine::CheckLoopsAndFade() {
  Guarded(Operation::kCheck, nullptr, [this] { CheckLoopsAndFadeImpl(); });
}

void PlaybackEngine::CheckEndOfTrack() {
  bool otherFile = false;
  Guarded(Operation::kCheck, nullptr, [&] { otherFile = CheckEndOfTrackImpl(); });
  if (otherFile && seams.replayOtherFile) seams.replayOtherFile();
}

void PlaybackEngine::StartPlaybackImpl() {
  // 1. Reset what the window shows and the counters.
  window_.EnableJacketButton(false);
  window_.EnableReplayButton(false);
  window_.CloseJacketWindow();
  state.TagArtist.clear();
  state.TagAlbum.clear();
  state.TagTitle.clear();
  state.wavNotice.clear();
  state.StatusEnabled = 0;
  stream_.flags.endOfTrack = 0;
  state.loopCount = 0;
  state.trackInProgress = 1;
  state.rate = 44100;

  // 2-3. Stop what played; CurrentKind becomes RequestedKind.
  StopPlaybackImpl(false);
  // A newer start or a stop arrived while the old track stopped: it follows.
  if (gate_.trackChangeQueued()) {
    FailStart();
    return;
  }
  const SourceKind current = state.CurrentKind;

  // 4. (The previous feeder has ended: nothing counts into the new track.)
  state.OutputBytes = 0;
  state.loaderReady = 0;
  state.loaderDone = 1;
  state.TagTitle.clear();
  state.trackInProgress = 1;

  // 5. Game tracks: the game's music location and the track in it.
  if (IsGameKind(current)) {
    const GameTrackPlan plan = seams.prepareGameTrack ? seams.prepareGameTrack(state) : GameTrackPlan{};
    if (plan.start == GameTrackStart::kMissing) {
      state.PlayTitle = kMissingFileOrFolder;
      state.PlayTarget.clear();
      FailStart();
      return;
    }
    if (plan.start == GameTrackStart::kNoAudio) {
      // A movie row without audio: when its movie is shown, the transport
      // acts on the movie as on a media file.
      if (WaitForMovie() && GraphPlays()) {
        BeganMedia(false);
      } else {
        FailStart();
      }
      return;
    }
    gameFolder_ = plan.folder;
    // A movie beside the music stands (its first picture shown) before the
    // music starts, as when it was built in the start itself.
    if (!WaitForMovie()) {
      FailStart();
      return;
    }
  } else if (current == kind::kPluginFile) {
    state.lastRow = 0;  // a plug-in file starts the song lists' row afresh
  }

  // 6. Prepare.
  state.gain = 1.0f;
  state.gainStep = 0.0f;
  state.channels = 2;
  stream_.ClearStaging();

  // 7. Open the source.
  if (IsOggKind(current)) {
    const int32_t total = ogg_.Open(TargetPath());
    if (total < 0) {
      state.PlayTitle = kMissingFileOrFolder;
      FailStart();
      return;
    }
    window_.SetSeekRange(0, static_cast<int32_t>(ogg_.totalFrames()), true);
    ogg_.ReadLoopTags();
    // Negative loop values cannot describe a loop: the file plays once.
    if (state.loopStart < 0 || state.loopLength < 0) state.loopStart = 0, state.loopLength = 0;
  } else if (IsMemoryKind(current) && seams.loadGameTrack) {
    StartLoader(current);
  } else if (current == kind::kMpegFile || (current == kind::kPluginFile && seams.loadPlugin)) {
    // Opened in step 9.
  } else {
    // Plug-ins and (without a loader) memory tracks have no decoder here.
    state.PlayTitle = kKindNotPlayableYet;
    FailStart();
    return;
  }

  // 8. Common reset.
  state.position = 0;
  state.memoryOffset = 0;
  window_.SetSeekPosition(0, true);
  if (ogg_.IsOpen()) ogg_.Seek(0);
  stream_.ReleaseStreamBuffer();
  stream_.ClearStaging();

  // 9. Memory kinds: the first part of the track must be in memory.
  if (memory_.IsOpen() && !WaitForLoader()) return;
  if (current == kind::kMpegFile && !OpenMpegFile()) return;
  if (current == kind::kPluginFile && !OpenPluginFile()) return;

  // 10.
  if (!BeginWavSave(current)) return;

  // 11. The stream for the source's format.
  if (!stream_.CreateStream(state.channels, state.rate, reopenDeviceEachStream_)) {
    state.TagAlbum = state.PlayTitle;
    FailStart();
    return;
  }
  if (gate_.trackChangeQueued()) {  // asked for while the ring was being made
    FailStart();
    return;
  }

  // 12-13.
  state.playing = 1;
  stream_.flags.endOfTrack = 0;
  state.gain = 1.0f;
  state.gainStep = 0.0f;
  if (state.loopStart != 0 || state.loopLength != 0) {
    window_.SetSeekSelection(state.loopStart, static_cast<int32_t>(loopEnd()), true);
  } else if (mpeg_.IsOpen()) {
    window_.SetSeekSelection(0, static_cast<int32_t>(TotalFrames() / 100), true);  // the whole range
  } else {
    window_.SetSeekSelection(0, static_cast<int32_t>(TotalFrames()), true);
  }

  // 14.
  ApplyStreamVolume();

  // 18. The playlist records the track with the loop it has of its own,
  // before the whole-file loop below.
  if (seams.recordStart) seams.recordStart(LengthSeconds());

  // 17-18 come before the feeder starts so that its first fill already sees them.
  if (current != kind::kPluginFile && window_.IsPlaylistShown() && window_.IsChecked(control::kLoopWholeFile) &&
      state.loopLength == 0) {
    state.loopLength = static_cast<int32_t>(TotalFrames());  // the whole file loops from 0
  }
  state.playToEnd = (current == kind::kPluginFile || state.loopLength == 0) ? 1 : 0;
  state.loopCount = 0;

  // 15. A kept position: the MPEG decoder goes on from there.
  if (ResumeBytes stored{}; OfferResume(&stored) && mpeg_.IsOpen()) {
    const int64_t bytes = DecodeOutputPosition(stored);
    if (bytes > 0 && (state.totalBytes == 0 || bytes < int64_t{4} * state.totalBytes)) {
      state.position = bytes;
      mpeg_.Seek(bytes);
      window_.SetSeekPosition(static_cast<int32_t>(bytes / kMpegSeekUnitBytes), true);
    }
  }

  // 16.
  ++playSerial_;
  stream_.StartFeeder(current, SourceFor(current), this);

  // 19.
  window_.EnableReplayButton(true);
  state.StatusEnabled = 1;
  stream_.flags.paused = 0;
  window_.SetPauseCaption(kPauseCaption);
  window_.SetEndOfTrackTimer(true);
  // endOfTrack is not cleared here: the feeder cleared it before its first
  // fill, which may already have delivered a short track whole.
}

void PlaybackEngine::StartLoader(SourceKind kind) {
  state.loaderAbort = 0;
  state.loaderReady = 0;
  state.loaderDone = 0;
  track_ = std::make_unique<MemoryTrack>();
  // What the track's resolution already knows; the loader may change it.
  track_->rate = state.rate;
  track_->channels = 2;
  track_->loopStart = state.loopStart;
  track_->loopLength = state.loopLength;
  memory_.Open(track_.get());
  if (loader_.joinable()) loader_.join();
  auto load = seams.loadGameTrack;
  MemoryTrack* track = track_.get();
  const DecodeProgress progress = track->ProgressWith(state.loaderReady, state.loaderAbort);
  try {
    loader_ = std::thread([this, load, kind, target = state.PlayTarget, track, progress] {
      platform::RaiseCurrentThreadPriority(platform::ThreadPriority::kAboveNormal);
      load(kind, target, *track, progress);
      state.loaderDone = 1;
      state.loaderReady = 1;
    });
  } catch (const std::system_error&) {
    // No thread to be had: the track stays without PCM and the start fails.
    state.loaderDone = 1;
    state.loaderReady = 1;
  }
  window_.PumpMessages();
}

bool PlaybackEngine::OpenMpegFile() {
  const std::string path = TargetPath();
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fclose(file);
  } else {
    window_.ShowMessage(kMpegFileMissingText, kMpegFileMissingCaption, MessageButtons::kOk);
    FailStart();
    return false;
  }
  // Without a frame the source stays open and delivers nothing: the track
  // ends at once, at the rate and channels the start began with.
  mpeg_.Open(path);
  reopenDeviceEachStream_ = true;

  const MpegFileDetails details = ReadMpegFileDetails(path);
  state.TagTitle = details.title;
  state.TagArtist = details.artist;
  state.TagAlbum = details.album;
  if (state.TagTitle.empty()) state.TagTitle = platform::AfterLastSeparator(state.PlayTarget);
  if (details.hasPicture) window_.EnableJacketButton(true);

  // The whole file in units of 4 output bytes, from the tag reader's length.
  const int64_t units = std::clamp<int64_t>(MpegLengthUnits(details.durationMs, state.rate, state.channels), 0,
                                            std::numeric_limits<int32_t>::max());
  state.totalBytes = static_cast<int32_t>(units);
  window_.SetSeekRange(0, static_cast<int32_t>(units / 100), true);
  return true;
}

bool PlaybackEngine::OpenPluginFile() {
  PluginLoad load = seams.loadPlugin(state.pluginModule);
  if (!load.connection) {
    window_.ShowMessage(load.failure, u"Miravo", MessageButtons::kOk);
    state.PlayTitle = load.failure;
    FailStart();
    return false;
  }
  const plugin::OpenStatus status = plugin_.Open(std::move(load.connection), TargetPath(), load.gains);
  if (status == plugin::OpenStatus::kNoRecord) {
    window_.ShowMessage(kMpegFileMissingText, kMpegFileMissingCaption, MessageButtons::kOk);
    state.PlayTitle = kPluginRecordMissingTitle;
  }
  if (status != plugin::OpenStatus::kOpened) {
    FailStart();  // the library stays loaded until the next stop
    return false;
  }
  window_.SetSeekRange(0, static_cast<int32_t>(state.totalBytes / 4), true);
  return true;
}

bool PlaybackEngine::BeginWavSave(SourceKind current) {
  if (!window_.IsChecked(control::kSaveToWav) || current == kind::kMediaFile) return true;
  namespace fs = std::filesystem;
  const fs::path target = TargetPath() + ".wav";
  const StreamHeader header = BuildStreamHeader(state.channels, state.rate);
  std::string error;
  enum class Began { kYes, kNo, kDeclined };
  auto begin = [&](const fs::path& path) {
    std::error_code ignored;
    // A file that is there may be anyone's: it is replaced only when the
    // user says so.
    if (fs::exists(path, ignored) &&
        window_.ShowMessage(u"「" + platform::Utf8ToUtf16KeepingBytes(path.filename().native()) +
                                u"」は既にあります。\n上書きしますか？",
                            kSaveWavCaption, MessageButtons::kYesNo) != MessageAnswer::kYes) {
      return Began::kDeclined;
    }
    return wavCapture_.Begin(path, header, AudioStream::RingBytes, &error) ? Began::kYes : Began::kNo;
  };
  Began began = begin(target);
  if (began == Began::kNo && seams.wavFallbackFolder) {
    // Beside the track cannot be written: the music folder instead, and the
    // title line says where the file goes.
    const fs::path folder = seams.wavFallbackFolder();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const fs::path other = folder / target.filename();
    began = begin(other);
    if (began == Began::kYes) state.wavNotice = u"WAV: " + platform::Utf8ToUtf16KeepingBytes(other.native());
  }
  if (began == Began::kNo) {
    state.wavNotice = u"WAVファイルを作成できませんでした: " + platform::Utf8ToUtf16KeepingBytes(error);
    FailStart();
    return false;
  }
  if (began == Began::kYes) state.wavCapture.store(&wavCapture_, std::memory_order_release);
  return true;
}

void PlaybackEngine::StoreResumePosition() {
  const SourceKind k = state.CurrentKind;
  if (!seams.savePlayPosition || !seams.savePlayPosition()) return;
  // A stop that a new start makes (PlayTarget already the new file) keeps
  // nothing; the stop button, the end of the program and a replay do.
  if ((k != kind::kMpegFile && k != kind::kMediaFile) || state.PlayTarget.empty() ||
      state.PlayTarget != state.resumeLastPath)
    return;
  const ResumePlaces places = ResumePlacesFor(TargetPath(), resumeFolder);
  if (k == kind::kMpegFile) {
    if (!mpeg_.IsOpen()) return;
    const int64_t position = state.position;
    const int64_t total = state.totalBytes;
    if (total != 0 && position >= 4 * total) {
      RemoveResume(places);  // played to its end
    } else if (position != 0) {
      StoreResume(places, EncodeOutputPosition(position));
    }
    return;
  }
  if (!GraphPlays()) return;
  const double seconds = static_cast<double>(seams.media->Position()) / 1e7;
  const double duration = static_cast<double>(seams.media->Duration()) / 1e7;
  if (duration != 0 && seconds >= duration) {
    RemoveResume(places);
  } else if (seconds != 0.0) {
    StoreResume(places, EncodeMediaSeconds(seconds));
  }
}

bool PlaybackEngine::OfferResume(ResumeBytes* stored) {
  if (state.PlayTarget.empty()) return false;
  const ResumePlaces places = ResumePlacesFor(TargetPath(), resumeFolder);
  const std::optional<ResumeBytes> kept = ReadResume(places);
  if (!kept) return false;
  if (window_.ShowMessage(kResumeQuestion, kResumeQuestionCaption, MessageButtons::kYesNo) !=
      MessageAnswer::kYes) {
    RemoveResume(places);
    return false;
  }
  *stored = *kept;  // the file stays: the next stop rewrites or removes it
  return true;
}

void PlaybackEngine::FinishWav() {
  if (!wavCapture_.active()) return;
  state.wavCapture.store(nullptr, std::memory_order_release);
  const WavCapture::Result result = wavCapture_.Finish();
  if (!result.saved || !result.error.empty()) {
    state.wavNotice = u"WAVファイルへの保存を中止しました: " + platform::Utf8ToUtf16KeepingBytes(result.error);
  }
}

bool PlaybackEngine::WaitForMovie() {
  // The build ends by itself (every wait of the graph is bounded, 10 s in
  // all); should its end never be posted, the music goes on without the
  // picture. A start or stop asked for meanwhile ends this wait and drops
  // the build.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(12);
  while (GraphStarting() && !gate_.trackChangeQueued() && std::chrono::steady_clock::now() < until) {
    window_.PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return !gate_.trackChangeQueued();
}

bool PlaybackEngine::WaitForLoader() {
  // A start or stop asked for meanwhile ends this wait; it follows at once
  // and ends the loader.
  while (state.loaderReady == 0 && !gate_.trackChangeQueued()) {
    window_.PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (gate_.trackChangeQueued() || !track_->HasPcm()) {  // superseded, or the loader produced no PCM
    if (track_->allocationFailed()) state.PlayTitle = kMemoryAllocationFailed;
    FailStart();
    return false;
  }
  // The loader has described the track before it raised loaderReady.
  DescribeLoadedTrack(*track_, state);
  memory_.Open(track_.get());  // the header again, with the rate the loader found
  window_.SetSeekRange(0, state.totalBytes / static_cast<int32_t>(MemorySource::kFrameBytes), true);
  return true;
}

void PlaybackEngine::EndLoader() {
  if (state.loaderDone == 0) {
    state.loaderAbort = 1;
    while (state.loaderDone == 0) {
      window_.PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (loader_.joinable()) loader_.join();
  memory_.Close();
  track_.reset();
}

void PlaybackEngine::StopPlaybackImpl(bool afterFade) {
  if (!afterFade) {
    window_.SetEndOfTrackTimer(false);
    StoreResumePosition();  // while the medium still tells where it stands
  }
  if (GraphPlays() || GraphStarting()) {
    // The window stores where it stood, and the graph is gone with it. A
    // medium has no source of the ring, so nothing below clears `playing`.
    seams.media->Close();
    if (state.CurrentKind == kind::kMediaFile) state.playing = 0;
  }
  stream_.flags.endOfTrack = 0;
  if (!afterFade) {
    state.resumeLastPath = state.PlayTarget;
    state.position = 0;
  }
  if (!SourceOpen()) {
    state.trackInProgress = 0;
    state.CurrentKind = state.RequestedKind;
    return;
  }
  if (state.CurrentKind != kind::kMediaFile) {
    stopping_ = true;
    stream_.flags.stopRequest = 1;
    stream_.SetVolume(platform::kVolumeSilence);
    if (paused()) {
      if (afterFade) {
        stream_.ResumeOutput();  // silently running again; the caption stays
      } else {
        TogglePauseImpl();
        window_.SetPauseCaption(kPauseCaption);
      }
      stream_.flags.paused = 0;
    }
    {
      ScopedEngineLock guard(lock_);
      stream_.RequestStop(!afterFade);
      state.playing = 0;
      ogg_.Close();
      EndLoader();
      mpeg_.Close();
      // After a fade the plug-in stays loaded until the next full stop.
      if (!afterFade) plugin_.Close();
      FinishWav();
      window_.PumpMessages();
      state.loaderDone = 1;
      state.gainStep = 0.0f;
      state.gain = 1.0f;
    }
    stopping_ = false;
  }
  state.trackInProgress = 0;
  state.CurrentKind = state.RequestedKind;
}

void PlaybackEngine::TogglePauseImpl() {
  if (state.playing == 0) return;
  if (paused()) {
    if (SourceOpen()) stream_.ResumeOutput();
    if (GraphPlays()) seams.media->Run();
    window_.SetPauseCaption(kPauseCaption);
    stream_.flags.paused = 0;
  } else {
    if (GraphPlays()) seams.media->Pause();
    if (SourceOpen()) stream_.PauseOutput();
    window_.SetPauseCaption(kResumeCaption);
    stream_.flags.paused = 1;
  }
}

void PlaybackEngine::OnTrackEnded() {
  // Feeder thread: output has stopped after the last byte was heard. The
  // window changes on its own thread, and only for the track that ended.
  state.trackInProgress = 0;
  const uint64_t serial = playSerial_.load();
  // Checked when it runs: behind a running operation it may come after a
  // newer start.
  window_.PostToUiThread([this, serial] { ShowEndedTrack(serial); });
}

void PlaybackEngine::ShowEndedTrack(uint64_t serial) {
  Guarded(
      Operation::kPause, [this, serial] { ShowEndedTrack(serial); },
      [&] {
        if (serial == playSerial_.load() && state.playing == 1 && !paused()) TogglePauseImpl();
      });
}

bool PlaybackEngine::ReplayImpl() {
  if (state.PlayTarget.empty()) return false;
  state.PlayFileName = platform::AfterLastSeparator(state.PlayTarget);
  StopPlaybackImpl(false);
  if (IsOggFileName(state.PlayTarget) && state.CurrentKind < 1) {
    state.RequestedKind = kind::kOggFile;
    StartPlaybackImpl();
  } else if (state.CurrentKind == kind::kMpegFile && IsMpegFileName(state.PlayTarget)) {
    state.RequestedKind = kind::kMpegFile;
    StartPlaybackImpl();
  } else if (state.CurrentKind == 19) {
    state.PlayTarget = state.PlayTarget.substr(0, 5);  // the key without its location suffix
    StartPlaybackImpl();
  } else if (state.CurrentKind == kind::kPluginFile || state.CurrentKind == kind::kMediaFile) {
    return true;
  } else {
    StartPlaybackImpl();
  }
  return false;
}

void PlaybackEngine::FadeOut() {
  if (state.gainStep.load() != 0.0f) return;  // already fading
  // A fade that has reached silence stays there: the fade-end check ends the
  // track, and a new fade from full volume would bring it back.
  if (state.gain.load() == 0.0f) return;
  state.gainStep = kFadeStep;
  state.gain = 1.0f;
}

void PlaybackEngine::RepositionSource(int64_t target) {
  // By the open source, not CurrentKind: a request may already have named
  // the next track's kind.
  if (memory_.IsOpen()) {
    memory_.Seek(target);
  } else if (ogg_.IsOpen()) {
    ogg_.Seek(target);
  } else if (plugin_.IsOpen()) {
    plugin_.Seek(target);
  }
}

void PlaybackEngine::SeekMpeg(int64_t bytes) {
  if (!stream_.FeederRunning()) return;
  // Silence at once; the refill starts output again from ring offset 0.
  if (!paused()) stream_.PauseOutput();
  stream_.HoldFeeder();
  stream_.ClearStaging();
  state.position = bytes;
  // A position the data cannot reach ends the track: the source is left
  // delivering nothing, so the feeder drains and stops.
  if (!mpeg_.Seek(bytes)) stream_.flags.endOfTrack = 1;
  if (paused()) stream_.ResumeAtRingStart();
  stream_.flags.refillRequest = 1;
  stream_.wakeEvent.Set();
  stream_.ReleaseFeeder();
}

void PlaybackEngine::SeekToImpl(int64_t target) {
  ScopedEngineLock guard(lock_);
  if (GraphPlays()) {
    // The medium's seek bar counts hundredths of a second.
    window_.SetSeekPosition(static_cast<int32_t>(std::max<int64_t>(target, 0)), true);
    seams.media->Seek(std::max<int64_t>(target, 0) * 100000);
    state.dragging = 0;
    return;
  }
  if (state.playToEnd == 0 && target > loopEnd()) target = loopEnd();
  if (target < 0) target = 0;
  window_.SetSeekPosition(static_cast<int32_t>(target), true);
  if (mpeg_.IsOpen()) {
    SeekMpeg(target * kMpegSeekUnitBytes);
  } else if (SourceOpen() && stream_.FeederRunning()) {
    stream_.HoldFeeder();
    RepositionSource(target);
    // While paused the refill waits at ring offset 0 for the resume.
    if (paused()) stream_.ResumeAtRingStart();
    stream_.flags.refillRequest = 1;
    stream_.wakeEvent.Set();
    stream_.ReleaseFeeder();
  }
  state.dragging = 0;
}

void PlaybackEngine::SeekByImpl(int direction) {
  if (GraphPlays()) {
    if (state.dragging == 0) SeekToImpl(int64_t{window_.SeekPosition()} + int64_t{direction} * 1000);
    return;
  }
  if (!SourceOpen()) return;
  if (mpeg_.IsOpen()) {
    // Ten seconds of output bytes from the thumb; the thumb stays where it is.
    const int64_t step = int64_t{state.rate} * (state.channels == 1 ? 20 : 40);
    ScopedEngineLock guard(lock_);
    SeekMpeg(std::max<int64_t>(0, int64_t{window_.SeekPosition()} * kMpegSeekUnitBytes + direction * step));
    state.dragging = 0;
    return;
  }
  // Ten seconds; the seek bar counts stream frames whatever the channel count.
  const int64_t step = int64_t{state.rate} * 10;
  SeekToImpl(int64_t{window_.SeekPosition()} + direction * step);
}

void PlaybackEngine::SeekByVideoKeyImpl(int direction) {
  if (!SourceOpen() || !stream_.FeederRunning()) return;
  int64_t target = state.position + int64_t{direction} * state.rate * 10;
  if (state.playToEnd == 0 && target > loopEnd()) target = loopEnd();
  if (target < 0) target = 0;
  window_.SetSeekPosition(static_cast<int32_t>(target), true);
  stream_.HoldFeeder();
  RepositionSource(target);
  stream_.flags.refillRequest = 1;
  stream_.wakeEvent.Set();
  stream_.ReleaseFeeder();
  state.dragging = 0;
}

void PlaybackEngine::SeekBarDragging() { state.dragging = 1; }

void PlaybackEngine::SeekBarPageStepImpl(int direction, int32_t thumb, int32_t lineSize, int32_t min,
                                         int32_t max) {
  if ((direction > 0 && thumb >= max) || (direction < 0 && thumb <= min)) {
    state.dragging = 2;
    return;
  }
  const int64_t target = std::clamp<int64_t>(int64_t{thumb} + direction * int64_t{lineSize}, min, max);
  state.dragging = 2;
  SeekToImpl(target);
  state.dragging = 2;  // the end-of-tracking notification that follows is ignored
}

void PlaybackEngine::SeekBarEndTrackingImpl(int32_t thumb) {
  if (state.dragging == 2) {
    state.dragging = 0;
    return;
  }
  SeekToImpl(thumb);
}

void PlaybackEngine::TakeLoadedLength() {
  // A memory track decoded whole: the seek bar spans what was decoded.
  if (!track_ || !memory_.IsOpen() || !FollowLoadedLength(*track_, state)) return;
  const int32_t frames = state.totalBytes / static_cast<int32_t>(MemorySource::kFrameBytes);
  window_.SetSeekRange(0, frames, true);
  if (state.loopStart == 0 && state.loopLength == 0) window_.SetSeekSelection(0, frames, true);
}

// The slider's 0 and 1 are both full volume: 0 counts as 1 for the label,
// the stored position and the volume applied.
static int32_t StreamVolumeOf(const EngineWindow& window) {
  const int32_t pos = window.StreamVolumePosition();
  return pos == 0 ? 1 : pos;
}

void PlaybackEngine::ApplyVolumes() {
  const int32_t pos = StreamVolumeOf(window_);
  state.dsoundVolumePos = pos;
  char label[16];
  std::snprintf(label, sizeof label, "%3d", (2 * pos + 998) / 10);
  window_.SetStreamVolumeLabel(Ascii(label));
  ApplyStreamVolume();
}

void PlaybackEngine::ApplyStreamVolume() {
  const int32_t pos = StreamVolumeOf(window_);
  const int32_t volume = pos <= -498 ? platform::kVolumeSilence : pos * 7 - 7;
  // The medium's sound follows the same slider, whether or not a ring exists.
  if (GraphPlays()) seams.media->SetVolume(volume);
  if (!stream_.HasStreamBuffer() || stopping_) return;
  stream_.SetVolume(volume);
}

void PlaybackEngine::CheckLoopsAndFadeImpl() {
  const bool continuous = window_.IsPlaylistShown() && window_.IsChecked(control::kContinuous);
  const int32_t loops = window_.LoopCountSetting();
  if (continuous && state.loopCount >= loops) FadeOut();
  if (window_.IsMultiGamePlaying() && state.trackInProgress == 1 && state.loopCount >= loops) {
    FadeOut();
  }
  if (state.playing == 1 && state.StatusEnabled == 1 && state.gain.load() == 0.0f) {
    if (continuous) {
      stream_.flags.endOfTrack = 1;  // the feeder ends; the end-of-track check moves on
    } else {
      StopPlaybackImpl(true);
      state.gain = 1.0f;
    }
  }
}

bool PlaybackEngine::CheckEndOfTrackImpl() {
  // The source's end (or the fade's silence) is decoded a turn of the ring
  // before it is heard: the next row waits until the feeder has played it out.
  if (stream_.flags.endOfTrack == 1 && stream_.flags.feederDone == 1 && window_.IsPlaylistShown() &&
      window_.IsChecked(control::kContinuous) && seams.playlistNextRow && seams.playlistNextRow()) {
    window_.SetEndOfTrackTimer(false);
    stream_.flags.endOfTrack = 0;
    state.memoryOffset = 0;
    StopPlaybackImpl(false);
    return ReplayImpl();
  }
  return false;
}

}  // namespace miravo::engine
