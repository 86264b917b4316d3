#include "engine/wav_capture.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace miravo::engine {

namespace {

// How often the writer looks at the ring; the feeder never wakes it.
constexpr auto kWriterPeriod = std::chrono::milliseconds(50);

}  // namespace

WavCapture::WavCapture() = default;

WavCapture::~WavCapture() { Abandon(); }

void WavCapture::StopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

void WavCapture::Abandon() {
  StopWriter();
  active_ = false;
  file_.reset();  // an unfinished file is removed, the target untouched
}

bool WavCapture::Begin(const std::filesystem::path& target, const StreamHeader& header, size_t holdBytes,
                       std::string* error) {
  Finish();
  file_ = std::make_unique<WavFileWriter>();
  if (!file_->Begin(target, header)) {
    *error = file_->error();
    file_.reset();
    return false;
  }
  if (ring_.size() != kRingBytes) ring_.assign(kRingBytes, 0);
  written_ = 0;
  taken_ = 0;
  mostWritten_ = 0;
  holdBytes_ = std::min(holdBytes, kRingBytes / 2);
  overflow_ = false;
  stop_ = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    failure_.clear();
  }
  target_ = target;
  active_ = true;
  writer_ = std::thread([this] { WriterLoop(); });
  return true;
}

void WavCapture::Push(const uint8_t* pcm, uint32_t bytes) {
  if (!active_ || overflow_.load(std::memory_order_relaxed) || bytes == 0) return;
  const uint64_t at = written_.load(std::memory_order_relaxed);
  if (at + bytes - taken_.load(std::memory_order_acquire) > kRingBytes) {
    overflow_.store(true, std::memory_order_relaxed);  // the writer reports it
    return;
  }
  const size_t offset = at % kRingBytes;
  const size_t first = std::min<size_t>(bytes, kRingBytes - offset);
  std::memcpy(ring_.data() + offset, pcm, first);
  std::memcpy(ring_.data(), pcm + first, bytes - first);
  written_.store(at + bytes, std::memory_order_release);
  mostWritten_ = std::max(mostWritten_, at + bytes);
}

void WavCapture::Retract(uint64_t bytes) {
  if (!active_) return;
  const uint64_t at = written_.load(std::memory_order_relaxed);
  // Never below what the writer may have taken: it stays holdBytes behind
  // every count of written_ it has seen.
  const uint64_t floor = mostWritten_ > holdBytes_ ? mostWritten_ - holdBytes_ : 0;
  written_.store(std::max(floor, at - std::min(at, bytes)), std::memory_order_release);
}

bool WavCapture::Drain(bool all) {
  const uint64_t pushed = written_.load(std::memory_order_acquire);
  const uint64_t end = all ? pushed : (pushed > holdBytes_ ? pushed - holdBytes_ : 0);
  uint64_t from = taken_.load(std::memory_order_relaxed);
  while (from < end) {
    const size_t offset = from % kRingBytes;
    size_t piece = std::min<uint64_t>(end - from, kRingBytes - offset);
    // A RIFF file holds no more: the rest is heard, not saved.
    piece = std::min<uint64_t>(piece, kWavMaxDataBytes - file_->dataBytes());
    if (piece > 0 && !file_->Append({ring_.data() + offset, piece})) return false;
    from = piece > 0 ? from + piece : end;
    taken_.store(from, std::memory_order_release);
  }
  return true;
}

void WavCapture::WriterLoop() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    const bool stopping = stop_.load();
    guard.unlock();
    const bool ok = Drain(stopping);
    guard.lock();
    if (!ok || overflow_.load()) {
      // The file keeps what it has; the track plays on.
      if (failure_.empty())
        failure_ = ok ? std::string("the disk did not keep up with the sound") : file_->error();
      overflow_ = true;
      return;
    }
    if (stopping) return;
    wake_.wait_for(guard, kWriterPeriod, [this] { return stop_.load(); });
  }
}

std::string WavCapture::failed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return failure_;
}

WavCapture::Result WavCapture::Finish() {
  Result result;
  if (!active_) return result;
  StopWriter();
  active_ = false;
  result.path = target_;
  result.dataBytes = file_->dataBytes();
  // A file whose writing failed is gone already (its temporary name
  // removed); the target was never touched.
  result.saved = file_->Finish();
  result.error = failed();
  if (!result.saved && result.error.empty()) result.error = file_->error();
  file_.reset();
  return result;
}

}  // namespace miravo::engine
