#include "engine/adp_decoder.h"

#include "engine/adp_tables.h"

#include <algorithm>
#include <new>
#include <vector>

namespace miravo::engine {

namespace {

constexpr const auto& kStepTable = engine::kAdpStepTable;
constexpr const auto& kIndexTable = engine::kAdpIndexTable;

struct Channel {
  int predictor = 0;
  int index = 0;

  int16_t Decode(unsigned nibble) {
    const int step = kStepTable[index];
    index = std::clamp(index + kIndexTable[nibble], 0, 88);
    // Magnitude bits 4·b2 + 2·b1 + b0 scaled by step/4; no step/8 term.
    const int diff = (step * static_cast<int>(nibble & 7)) >> 2;
    predictor = std::clamp((nibble & 8) ? predictor - diff : predictor + diff, -32768, 32767);
    return static_cast<int16_t>(predictor);
  }
};

// How often (in output bytes) finished PCM is published while decoding.
constexpr int64_t kPublishStep = 16384;

class AdpDecoder {
 public:
  AdpDecoder(std::span<uint8_t> output, const DecodeProgress& progress) : output_(output), progress_(progress) {}

  // One ADPCM byte into one frame. False when decoding must end (output full
  // or abort).
  bool DecodeByte(uint8_t byte) {
    if (output_.size() - written_ < 4) return false;
    const int16_t l = left_.Decode(byte >> 4);
    const int16_t r = right_.Decode(byte & 0x0F);
    uint8_t* p = output_.data() + written_;
    p[0] = static_cast<uint8_t>(l);
    p[1] = static_cast<uint8_t>(static_cast<uint16_t>(l) >> 8);
    p[2] = static_cast<uint8_t>(r);
    p[3] = static_cast<uint8_t>(static_cast<uint16_t>(r) >> 8);
    written_ += 4;
    // Frames that may still be faded stay unpublished until the end.
    const int64_t settled = static_cast<int64_t>(written_) - kAdpFadeFrames * 4;
    if (settled >= published_ + kPublishStep) Publish(settled);
    if (progress_.AbortRequested()) {
      aborted_ = true;
      return false;
    }
    return true;
  }

  // The last 44,100 frames (all of a shorter entry) fade linearly: frame k of
  // them is scaled by (44,100 − max(k − 1, 0)) / 44,100 in single precision.
  void Fade() {
    const int64_t frames = static_cast<int64_t>(written_ / 4);
    const int64_t first = std::max<int64_t>(0, frames - kAdpFadeFrames);
    auto* s = output_.data();
    for (int64_t f = first; f < frames; ++f) {
      const int64_t k = f - first;
      const float factor =
          static_cast<float>(kAdpFadeFrames - std::max<int64_t>(k - 1, 0)) / static_cast<float>(kAdpFadeFrames);
      for (int ch = 0; ch < 2; ++ch) {
        uint8_t* p = s + f * 4 + int64_t{ch} * 2;
        const auto v = static_cast<int16_t>(p[0] | (p[1] << 8));
        const auto faded = static_cast<int16_t>(static_cast<float>(v) * factor);
        p[0] = static_cast<uint8_t>(faded);
        p[1] = static_cast<uint8_t>(static_cast<uint16_t>(faded) >> 8);
      }
    }
  }

  void Publish(int64_t bytes) {
    published_ = bytes;
    progress_.Publish(bytes);
    if (!ready_ && bytes >= kLoaderReadyBytes) {
      progress_.SetReady();
      ready_ = true;
    }
  }

  size_t written() const { return written_; }
  bool aborted() const { return aborted_; }

 private:
  std::span<uint8_t> output_;
  const DecodeProgress& progress_;
  Channel left_, right_;
  size_t written_ = 0;
  int64_t published_ = 0;
  bool ready_ = false;
  bool aborted_ = false;
};

}  // namespace

AdpResult DecodeAdp(std::span<const uint8_t> entry, std::span<uint8_t> output, const DecodeProgress& progress) {
  AdpDecoder decoder(output, progress);
  // The decompressed stream goes into a buffer of twice the entry's size, or
  // more when the output can take more frames: entries that compress better
  // than 2:1 (long rests) would otherwise be cut short.
  std::vector<uint8_t> lz;
  try {
    lz.resize(std::max(entry.size() * 2, output.size() / 4 + kAdpHeaderBytes));
  } catch (const std::bad_alloc&) {
    progress.SetReady();
    return {};
  }
  size_t in = 0;                   // next input byte
  size_t lzEnd = 0;                // decompressed so far
  size_t adpcm = kAdpHeaderBytes;  // next decompressed byte to turn into a frame
  bool running = true;             // false once decoding has to end early

  while (running && in < entry.size()) {
    const uint8_t control = entry[in++];
    for (int bit = 0; bit < 8 && running; ++bit) {
      if (in >= entry.size()) break;  // the input ends, also inside a control byte
      if (((control >> bit) & 1) == 0) {
        if (lzEnd == lz.size()) {
          running = false;
          break;
        }
        lz[lzEnd++] = entry[in++];
        continue;
      }
      if (entry.size() - in < 2) {  // half a reference: the input is used up
        in = entry.size();
        break;
      }
      const unsigned v = entry[in] | (entry[in + 1] << 8);
      in += 2;
      const size_t distance = v & 0xFFF;
      const size_t length = (v >> 12) + 2;
      // A distance of 0 would copy forever and one beyond what has been output
      // points at nothing: either way the data is broken and the entry ends
      // here, with what was decoded so far.
      if (distance == 0 || distance > lzEnd) {
        running = false;
        break;
      }
      for (size_t i = 0; i < length; ++i) {  // byte by byte: an overlap repeats the pattern
        if (lzEnd == lz.size()) {
          running = false;
          break;
        }
        lz[lzEnd] = lz[lzEnd - distance];
        ++lzEnd;
      }
      // Decoding keeps pace with decompression: one frame per reference.
      if (lzEnd > kAdpHeaderBytes && adpcm < lzEnd && !decoder.DecodeByte(lz[adpcm++])) {
        if (decoder.aborted()) return {true, decoder.written()};
        running = false;
      }
    }
  }
  // The input is used up (or decompression had to end): the rest in one go.
  while (adpcm < lzEnd) {
    if (!decoder.DecodeByte(lz[adpcm++])) {
      if (decoder.aborted()) return {true, decoder.written()};
      break;
    }
  }
  decoder.Fade();
  decoder.Publish(static_cast<int64_t>(decoder.written()));
  progress.SetReady();
  return {false, decoder.written()};
}

}  // namespace miravo::engine
