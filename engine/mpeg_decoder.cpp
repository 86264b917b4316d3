/*
 * Turns the audio data of one file into 16-bit PCM through libmad; both reading paths share the
 * file position, the input buffer and the dither state. Open finds the stream and resets
 * everything, then the selected path decides whether Decode loops over NextWholeFrame or drains
 * the FIFO that DecodeFrameIntoFifo fills, fed by RefillInput. Seek rebuilds libmad and counts
 * frames from the start of the data in the way of the current path, so the path is selected before
 * seeking.
 */
#include "engine/mpeg_decoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tags/file_excerpt.h"

namespace miravo::engine {

namespace {
// A frame read shorter than this cannot hold a header and side information.
constexpr size_t kShortestFrameRead = 38;
}  // namespace

struct MpegDecoder::Mad {
  mad_stream stream{};
  mad_frame frame{};
  mad_synth synth{};
  Mad() {
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
  }
  ~Mad() {
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
  }
  // A copy would free the buffers libmad allocates inside these structures twice.
  Mad(const Mad&) = delete;
  Mad& operator=(const Mad&) = delete;
};

MpegDecoder::MpegDecoder()
    : input_(new uint8_t[kInputBytes + MAD_BUFFER_GUARD]),
      fifo_(new uint8_t[kMaxFramePcmBytes]),
      window_(new uint8_t[kWindowBytes]) {}

MpegDecoder::~MpegDecoder() { Close(); }

bool MpegDecoder::Open(const std::string& path, const MpegSearchRules& rules) {
  Close();
  std::optional<MpegStreamInfo> found;
  {
    tags::FileExcerpt excerpt(path);
    if (excerpt.error() != 0) return false;
    found = FindMpegStream(excerpt.bytes(), rules);
  }
  if (!found) return false;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  // ResetMad takes the file position from info_, so info_ is set before it.
  info_ = *found;
  outChannels_ = info_.channels;
  path_ = MpegReadPath::kBuffered;
  ResetMad();
  // Clearing the dither state also sets the fade-in count to 0, so the ramp is restarted after it.
  dither_ = DitherState{};
  RestartFadeIn();
  return true;
}

void MpegDecoder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  mad_.reset();
  info_ = MpegStreamInfo{};
  dither_ = DitherState{};
  inputBytes_ = 0;
  fifoBegin_ = fifoEnd_ = 0;
  // Bytes left in the window would otherwise answer reads of the next file. ResetMad keeps the
  // window, since a seek stays in the same file.
  windowBytes_ = 0;
}

void MpegDecoder::ResetMad() {
  mad_.reset();
  mad_ = std::make_unique<Mad>();
  filePos_ = info_.dataStart;
  guardAdded_ = false;
  inputBytes_ = 0;
  fifoBegin_ = fifoEnd_ = 0;
}

// Reads above 4,096 bytes bypass the window. A smaller one must lie in it whole, or the window is
// reloaded to start at `at`: with 65,536 bytes from 0, 4,096 bytes at 61,440 are served, at 61,441
// they cause a reload. A short count means the file gave no more.
size_t MpegDecoder::ReadAt(int64_t at, uint8_t* to, size_t bytes) {
  if (bytes > kWindowedReadBytes) return ReadFile(at, to, bytes);
  const bool inWindow =
      at >= windowStart_ && at + static_cast<int64_t>(bytes) <= windowStart_ + static_cast<int64_t>(windowBytes_);
  if (!inWindow) {
    windowStart_ = at;
    windowBytes_ = ReadFile(at, window_.get(), kWindowBytes);
  }
  const size_t offset = static_cast<size_t>(at - windowStart_);
  const size_t n = std::min(bytes, windowBytes_ > offset ? windowBytes_ - offset : 0);
  std::memcpy(to, window_.get() + offset, n);
  return n;
}

// pread may deliver less than asked, so it is repeated. An error and the end of the file both show
// up as a short count.
size_t MpegDecoder::ReadFile(int64_t at, uint8_t* to, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(fd_, to + done, bytes - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t MpegDecoder::Decode(uint8_t* out, size_t want) {
  if (!IsOpen()) return 0;
  if (path_ == MpegReadPath::kBuffered) return DecodeBuffered(out, want);
  // Whole frames may overshoot: with want 4,096 and stereo frames of 4,608 bytes, one frame is
  // written and 4,608 returned.
  size_t done = 0;
  size_t bytes = 0;
  while (done < want && NextWholeFrame(out + done, &bytes, nullptr)) done += bytes;
  return done;
}

bool MpegDecoder::NextWholeFrame(uint8_t* pcm, size_t* bytes, int64_t* estimate) {
  if (!IsOpen() || filePos_ + 4 > DataEnd()) return false;
  uint8_t head[4];
  if (ReadAt(filePos_, head, 4) < 4) return false;
  const uint32_t header = uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 | head[3];
  const MpegFrameShape shape = ShapeOfMpegHeader(header);
  if (shape.frameBytes == 0) return false;  // not a frame, or the free format
  // Whole milliseconds: 1,152 samples at 44,100 Hz count as 26.
  if (estimate) {
    *estimate = MpegSeekEstimateBytes(int64_t{shape.samplesPerFrame} * 1000 / shape.rate);
  }
  const auto frameBytes = static_cast<size_t>(shape.frameBytes);
  if (!pcm) {
    // A cut last frame ends the counting, while the decoding branch below still takes it if at
    // least 38 bytes are there.
    if (filePos_ + shape.frameBytes > DataEnd()) return false;  // not there whole
    filePos_ += shape.frameBytes;
    return true;
  }
  // The frame and the first bytes of the next: libmad's guard, and where
  // layer III finds how much of this frame the next one's main data takes.
  const size_t span = frameBytes + MAD_BUFFER_GUARD;
  const size_t got = ReadAt(filePos_, input_.get(),
                            static_cast<size_t>(std::min(static_cast<int64_t>(span), DataEnd() - filePos_)));
  if (got < kShortestFrameRead) {
    // Standing at the end makes later calls fail at the first check.
    filePos_ = DataEnd();
    return false;
  }
  std::memset(input_.get() + got, 0, span - got);
  // The guard bytes are not consumed: a frame of 417 bytes is read with 425, but the position
  // moves by 417, so the next call finds its header there.
  filePos_ += static_cast<int64_t>(std::min(got, frameBytes));
  // libmad keeps its layer III bit reservoir across buffers, so a frame can draw on earlier ones
  // although only one is held here.
  mad_stream_buffer(&mad_->stream, input_.get(), span);
  // A frame libmad cannot decode (a cut or damaged one) plays as silence of
  // its length rather than as a repeat of the previous frame.
  if (mad_frame_decode(&mad_->frame, &mad_->stream) != 0) mad_frame_mute(&mad_->frame);
  mad_synth_frame(&mad_->synth, &mad_->frame);
  *bytes = ConvertMadPcm(mad_->synth.pcm, outChannels_, dither_, pcm);
  return true;
}

size_t MpegDecoder::RefillInput(bool force) {
  // Keep what libmad has not consumed, from the next frame on.
  size_t consumed = 0;
  if (mad_->stream.buffer && mad_->stream.next_frame) {
    consumed = static_cast<size_t>(mad_->stream.next_frame - mad_->stream.buffer);
  }
  consumed = std::min(consumed, inputBytes_);
  std::memmove(input_.get(), input_.get() + consumed, inputBytes_ - consumed);
  inputBytes_ -= consumed;

  size_t added = 0;
  // Example: with 12,300 of 16,384 bytes consumed, 4,084 are left, which is below 4,096, so up to
  // 12,300 are read. `force` tops up regardless of what is left.
  if (force || inputBytes_ < kRefillBelow) {
    const int64_t left = std::max<int64_t>(0, DataEnd() - filePos_);
    const size_t room = kInputBytes - inputBytes_;
    added = ReadAt(filePos_, input_.get() + inputBytes_,
                   static_cast<size_t>(std::min(static_cast<int64_t>(room), left)));
    filePos_ += static_cast<int64_t>(added);
    inputBytes_ += added;
    // The zeros are added once per reset, so the following call at the end returns 0 and ends the
    // decoding. A failed read before DataEnd adds none.
    if (added == 0 && filePos_ >= DataEnd() && !guardAdded_) {
      // The data has ended: zeros let libmad finish the last frame.
      std::memset(input_.get() + inputBytes_, 0, MAD_BUFFER_GUARD);
      inputBytes_ += MAD_BUFFER_GUARD;
      added = MAD_BUFFER_GUARD;
      guardAdded_ = true;
    }
  }
  // Needed even when nothing was added, because the kept bytes have moved and libmad's pointers
  // must follow.
  mad_stream_buffer(&mad_->stream, input_.get(), inputBytes_);
  return added;
}

bool MpegDecoder::DecodeFrameIntoFifo() {
  // After a reset libmad has no buffer and would report an unrecoverable error, which ends the
  // data below.
  if (!mad_->stream.buffer) RefillInput(true);
  // Counted anew for each frame: the 65,536th recoverable error without a good frame between gives
  // up, an unrecoverable one does so at once.
  int errors = 0;
  for (;;) {
    if (mad_frame_decode(&mad_->frame, &mad_->stream) == 0) {
      mad_synth_frame(&mad_->synth, &mad_->frame);
      // Overwriting is fine because DecodeBuffered asks for a frame only once the FIFO is empty.
      fifoBegin_ = 0;
      fifoEnd_ = ConvertMadPcm(mad_->synth.pcm, outChannels_, dither_, fifo_.get());
      // The input is moved up and topped up only once it runs low.
      const auto left = static_cast<size_t>(mad_->stream.bufend - mad_->stream.next_frame);
      if (left < kRefillBelow) RefillInput(false);
      return true;
    }
    // The frame is not whole in the buffer: read more and try again, until nothing can be added.
    if (mad_->stream.error == MAD_ERROR_BUFLEN) {
      if (RefillInput(true) == 0) return false;
    } else if (!MAD_RECOVERABLE(mad_->stream.error) || ++errors >= kMaxRecoverableErrors) {
      return false;
    }
  }
}

size_t MpegDecoder::DecodeBuffered(uint8_t* out, size_t want) {
  size_t done = 0;
  for (;;) {
    const size_t take = std::min(fifoEnd_ - fifoBegin_, want - done);
    std::memcpy(out + done, fifo_.get() + fifoBegin_, take);
    fifoBegin_ += take;
    done += take;
    // A full request returns before another frame is decoded. Of a 4,608-byte frame with want
    // 4,096, 512 bytes stay in the FIFO for the next call.
    if (done == want || !DecodeFrameIntoFifo()) return done;
  }
}

bool MpegDecoder::Seek(int64_t target, int channels) {
  if (!IsOpen()) return false;
  // The target as bytes of 44.1 kHz stereo output, which every frame is
  // counted as whatever its real rate.
  const int64_t units = channels == 2 ? target / 4 : target;
  // A stereo target is rounded down to whole frames (40,002 becomes 40,000); a mono target is
  // doubled (20,000 becomes 40,000).
  const int64_t goal = units * channels * 2;
  // Drops the FIFO and libmad's state but leaves the dither and the fade-in alone; a caller that
  // wants the ramp restarts it.
  ResetMad();
  if (path_ == MpegReadPath::kFrameByFrame) {
    // The loop below would pass over the first frame even for a goal of 0, since 0 <= 0 holds.
    if (target == 0) return true;
    int64_t sum = 0;
    while (sum <= goal) {
      int64_t estimate = 0;
      if (!NextWholeFrame(nullptr, nullptr, &estimate)) {
        filePos_ = DataEnd();
        return false;
      }
      sum += estimate;
    }
    return true;
  }
  if (RefillInput(true) == 0) return false;
  int64_t sum = 0;
  int errors = 0;
  while (sum < goal) {
    if (mad_header_decode(&mad_->frame.header, &mad_->stream) == 0) {
      sum += MpegSeekEstimateBytes(mad_timer_count(mad_->frame.header.duration, MAD_UNITS_MILLISECONDS));
    } else if (mad_->stream.error == MAD_ERROR_BUFLEN) {
      if (RefillInput(true) == 0) break;
    } else if (!MAD_RECOVERABLE(mad_->stream.error) || ++errors >= kMaxRecoverableErrors) {
      break;
    }
  }
  RefillInput(false);
  return true;
}

}  // namespace miravo::engine
