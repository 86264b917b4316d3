#include "engine/audio_stream.h"

#include "engine/wav_capture.h"

#include <algorithm>
#include <cstring>

#include "platform/thread_priority.h"

namespace miravo::engine {

namespace {

constexpr int kMaxStreamRate = 384000;

const char16_t* kDeviceFailed =
    u"DirectSoundを生成できません。\nDirectX7が正常にインストールされているか確認してください。";
const char16_t* kCooperativeLevelFailed =
    u"DirectSoundの強調レベルを設定できません。\nDirectX7が正常にインストールされているか確認してください。";
const char16_t* kPrimaryBufferFailed =
    u"DirectSoundのプライマリバッファを生成できません。\nDirectX7が正常にインストールされているか確認してください。";
const char16_t* kStreamFailed = u"DirectSoundが開けませんでした。";

const char16_t* BufferErrorText(uint32_t code) {
  switch (code) {
    case 0x80004001: return u"呼び出した関数はこの時点ではサポートされていない。";
    case 0x80040110: return u"このオブジェクトは COM 集合化をサポートしない。";
    case 0x8007000E:
      return u"DirectSound サブシステムは、呼び出し元の要求を完了するための十分なメモリを割り当てられなかった。";
    case 0x80070057: return u"無効なパラメータが関数に渡された。";
    case 0x8878000A:
      return u"優先レベルなどのリソースが他の呼び出しによって既に使用中であるため、要求は失敗した。";
    case 0x8878001E: return u"呼び出し元が要求するバッファ コントロール (ボリューム、パンなど) は利用できない。";
    case 0x88780064: return u"指定したウェーブ フォーマットはサポートされていない。";
    case 0x887800AA:
      return u"他のメソッドを呼び出す前に IDirectSound::Initialize メソッドを呼び出さなかったか、呼び出しが成功しなかった。";
    default: return nullptr;
  }
}

}  // namespace

AudioStream::AudioStream(platform::SoundDevice& device, EngineWindow& window, FeederTiming timing)
    : device_(device), window_(window), timing_(timing), staging_(new uint8_t[StagingBytes]()) {}

AudioStream::~AudioStream() {
  if (feeder_.joinable()) {
    flags.stopRequest = 1;
    wakeEvent.Set();
    feeder_.join();
  }
  CloseAudioDevice();
}

std::u16string AudioStream::OpenAudioDevice(int rate) {
  switch (device_.Open(rate)) {
    case platform::DeviceOpenResult::kOk: deviceRate_ = rate; return {};
    case platform::DeviceOpenResult::kNoDevice: return kDeviceFailed;
    case platform::DeviceOpenResult::kNoExclusiveAccess: return kCooperativeLevelFailed;
    case platform::DeviceOpenResult::kNoPrimaryBuffer: return kPrimaryBufferFailed;
  }
  return kDeviceFailed;
}

void AudioStream::CloseAudioDevice() {
  ReleaseStreamBuffer();
  device_.Close();
}

bool AudioStream::CreateStream(int channels, int rate, bool reopenDevice) {
  platform::PcmFormat format;
  format.channels = channels == 1 ? 1 : 2;
  // The device is opened at the stream's own rate, so nothing needs resampling
  // here; only a missing or absurd rate falls back to 44.1 kHz.
  format.rate = (rate <= 0 || rate > kMaxStreamRate) ? 44100 : rate;
  if (format.rate != deviceRate_ || reopenDevice || !device_.IsOpen()) {
    CloseAudioDevice();
    OpenAudioDevice(format.rate);
  }
  deviceRate_ = format.rate;

  uint32_t error = 0;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    streamBuffer_ = device_.CreateBuffer(format, RingBytes, &error);
    if (streamBuffer_) break;
    window_.PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!streamBuffer_) {
    window_.ShowMessage(kStreamFailed, u"", MessageButtons::kOk);
    if (const char16_t* text = BufferErrorText(error)) {
      window_.ShowMessage(text, u"", MessageButtons::kOk);
    }
    return false;
  }
  // The stream starts with silence: staging is all zero here.
  CopyToRing(0, RingBytes, 0);
  return true;
}

void AudioStream::CopyToRing(uint32_t from, uint32_t first, uint32_t second) {
  platform::SoundBuffer::Region a, b;
  if (!streamBuffer_->Lock(from, first + second, &a, &b)) return;  // the bytes are lost this turn
  std::memcpy(a.data, staging_.get() + from, a.bytes);
  if (b.data) std::memcpy(b.data, staging_.get(), b.bytes);
  streamBuffer_->Unlock(a, b);
}

void AudioStream::StartFeeder(SourceKind kind, AudioSource* source, FeederListener* listener) {
  if (!streamBuffer_) return;
  JoinFeeder();
  flags.holdState = 0;
  holdDepth_ = 0;
  streamBuffer_->Play();
  flags.endOfTrack = 0;
  // Set here rather than in the thread, so that a stop issued before the
  // thread has run cannot be missed.
  flags.stopRequest = 0;
  flags.refillRequest = 0;
  flags.feederDone = 0;
  feeder_ = std::thread(&AudioStream::FeederThread, this, kind, source, listener);
}

void AudioStream::FeederThread(SourceKind kind, AudioSource* source, FeederListener* listener) {
  platform::RaiseCurrentThreadPriority(platform::ThreadPriority::kTimeCritical);
  platform::SoundBuffer* ring = streamBuffer_.get();  // released only after we end
  uint8_t* staging = staging_.get();
  ring->SetCurrentPosition(0);
  uint32_t fillPos = kind == kind::kMpegFile ? MpegFirstFillOffset : FirstFillOffset;
  // The first fill comes at once, without the settle pause: the device plays
  // the lead-in silence before it reaches these bytes, and the next track of
  // a sequence is ready as soon as it has started. A track held in memory
  // whose loader is still decoding is filled only as far as it has decoded
  // (ReadyBytes); the rest follows at the next wakes.
  bool firstFill = true;
  wakeEvent.Set();
  flags.endOfTrack = 0;
  // After the source's last byte the feeder goes on writing silence until the
  // device has played one more turn of the ring, so the end of the track is
  // heard whole and nothing stale follows it.
  bool ending = false;
  uint32_t drained = 0;
  // Bytes the source has delivered into the ring since it last started
  // there (a start or a refill): only these can be dropped unheard.
  uint64_t delivered = 0;

  auto fill = [&](uint32_t at, uint32_t first, uint32_t second) {
    if (ending) {
      std::memset(staging + at, 0, first);
      std::memset(staging, 0, second);
    } else if (source) {
      source->Fill(staging, at, first, second);
      delivered += first + second;
    } else {
      std::memset(staging + at, 0, first);
      std::memset(staging, 0, second);
      flags.endOfTrack = 1;
    }
  };

  // What lies in the ring ahead of the play cursor is never heard once
  // the ring starts again or stops: a file of what was heard drops it.
  auto dropUnheard = [&] {
    WavCapture* capture = wavCapture_ ? wavCapture_->load(std::memory_order_acquire) : nullptr;
    uint32_t play = 0, write = 0;
    if (capture == nullptr || !ring->GetCurrentPosition(&play, &write)) return;
    // The feeder fills up to the cursor: everything from it round to the
    // last fill waits to be heard.
    uint64_t ahead = (fillPos + RingBytes - play % RingBytes) % RingBytes;
    if (ahead == 0) ahead = RingBytes;
    if (ending) ahead -= std::min<uint64_t>(ahead, drained);  // silence after the last byte
    capture->Retract(std::min(ahead, delivered));
  };
  for (;;) {
    // Held: a seek repositions the source. A stop still ends a held feeder.
    while (flags.holdState == 1 && flags.stopRequest == 0) {
      flags.holdAck = 1;
      wakeEvent.Wait(timing_.wakePeriod);
    }
    wakeEvent.Wait(timing_.wakePeriod);
    if (flags.refillRequest == 1) {
      ring->Stop();
      dropUnheard();
      delivered = 0;
      if (ending) {  // a seek after the last byte: the track goes on from there
        ending = false;
        flags.endOfTrack = 0;
      }
      fill(0, FirstFillOffset, 0);
      CopyToRing(0, FirstFillOffset, 0);
      fillPos = FirstFillOffset;
      ring->SetCurrentPosition(0);
      if (flags.paused == 0) ring->Play();  // a paused stream starts there at the resume
      flags.refillRequest = 0;
      if (flags.endOfTrack == 1) ending = true, drained = 0;
    }
    if (flags.stopRequest == 1) {
      dropUnheard();
      break;
    }
    if (flags.paused == 1) continue;

    uint32_t play = 0, write = fillPos;
    if (!ring->GetCurrentPosition(&play, &write) || write >= RingBytes) write = fillPos;
    uint32_t first = 0, second = 0;
    if (write >= fillPos) {
      first = write - fillPos;
      second = 0;
    } else {
      first = RingBytes - fillPos;
      second = write;
    }
    if (!ending && source) {
      const uint32_t ready = source->ReadyBytes();
      if (first + second > ready) {
        second = ready > first ? ready - first : 0;
        first = std::min(first, ready);
        write = (fillPos + first + second) % RingBytes;
      }
    }
    if (first + second > 0) {
      fill(fillPos, first, second);
      platform::SoundBuffer::Region a, b;
      if (ring->Lock(fillPos, first + second, &a, &b)) {
        if (timing_.fillSettle.count() > 0 && !firstFill) std::this_thread::sleep_for(timing_.fillSettle);
        std::memcpy(a.data, staging + fillPos, a.bytes);
        if (b.data) std::memcpy(b.data, staging, b.bytes);
        ring->Unlock(a, b);
      }
    }
    fillPos = write;
    firstFill = false;

    if (ending) {
      drained += first + second;
      if (drained >= RingBytes) {
        ring->Stop();
        if (listener) listener->OnTrackEnded();
        break;
      }
    } else if (flags.endOfTrack == 1) {
      ending = true;
      drained = 0;
    }
  }
  flags.feederDone = 1;
}

void AudioStream::WaitPumping(const std::atomic<int32_t>& flag, int32_t value) {
  while (flag.load() != value) {
    window_.PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void AudioStream::JoinFeeder() {
  if (feeder_.joinable()) feeder_.join();
}

void AudioStream::RequestStop(bool stopOutputFirst) {
  if (stopOutputFirst && streamBuffer_) streamBuffer_->Stop();
  flags.stopRequest = 1;
  wakeEvent.Set();
  WaitPumping(flags.feederDone, 1);
  JoinFeeder();
  ReleaseStreamBuffer();
}

void AudioStream::ReleaseStreamBuffer() {
  if (!streamBuffer_) return;
  if (FeederRunning()) {  // never pull the ring from under a running feeder
    flags.stopRequest = 1;
    wakeEvent.Set();
    WaitPumping(flags.feederDone, 1);
  }
  JoinFeeder();
  streamBuffer_->Stop();
  streamBuffer_.reset();
}

void AudioStream::PauseOutput() {
  if (!streamBuffer_ || !FeederRunning()) return;
  uint32_t write = 0;
  streamBuffer_->GetCurrentPosition(&savedPlayCursor_, &write);
  streamBuffer_->Stop();
}

void AudioStream::ResumeOutput() {
  if (!streamBuffer_ || !FeederRunning()) return;
  streamBuffer_->Play();
  streamBuffer_->SetCurrentPosition(savedPlayCursor_);
}

void AudioStream::HoldFeeder() {
  // Holds nest: only the outermost release lets the feeder go on.
  if (holdDepth_++ > 0) return;
  flags.holdAck = 0;
  flags.holdState = 1;
  wakeEvent.Set();  // a feeder waiting for the device answers at once
  while (flags.holdAck.load() != 1 && flags.feederDone.load() != 1) {
    window_.PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void AudioStream::ReleaseFeeder() {
  if (holdDepth_ == 0 || --holdDepth_ > 0) return;
  flags.holdState = 0;
}

void AudioStream::ClearStaging() { std::memset(staging_.get(), 0, StagingBytes); }

void AudioStream::SetVolume(int32_t hundredthsOfDb) {
  if (streamBuffer_) streamBuffer_->SetVolume(hundredthsOfDb);
}

uint32_t AudioStream::AnalyzerPlayCursor() {
  uint32_t play = 0, write = 0;
  if (streamBuffer_ && streamBuffer_->GetCurrentPosition(&play, &write)) {
    lastAnalyzerCursor_ = play > RingBytes ? 0 : play;
  }
  return lastAnalyzerCursor_;
}

const uint8_t* AudioStream::StagingForAnalyzer() {
  std::memcpy(staging_.get() + RingBytes, staging_.get(), GuardBytes);
  return staging_.get();
}

}  // namespace miravo::engine
