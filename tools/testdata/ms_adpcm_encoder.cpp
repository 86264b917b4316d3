/*
 * Turns interleaved stereo PCM into MS ADPCM bytes and, side by side, into the samples those bytes
 * decode to. For each block the encoder picks a starting delta and a predictor per channel, writes
 * them with the first two frames uncoded, then codes the rest at one byte per frame. ChannelCoder
 * holds one channel's running state and moves it on from decoded values, not from the input, so it
 * stays in step with a decoder. TrialError runs the same coder on a throwaway copy to compare
 * predictors.
 */
#include "tools/testdata/ms_adpcm_encoder.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/ms_adpcm.h"

namespace miravo::testdata {

namespace {

constexpr const auto& kCoefficients = engine::kMsAdpcmCoefficients;
constexpr const auto& kAdaptation = engine::kMsAdpcmAdaptation;
constexpr size_t kBlockBytes = 2048;
constexpr size_t kHeaderBytes = 14;
constexpr size_t kBlocksPerChunk = 10;

// One channel of a block as the decoder will see it.
struct ChannelCoder {
  int c1 = 0, c2 = 0;
  int delta = 16;
  int s1 = 0, s2 = 0;

  // Chooses the nibble closest to `target`, advances like the decoder and
  // returns the nibble; `out` gets the decoded sample.
  unsigned Encode(int target, int16_t* out) {
    // Coefficients count in 1/256ths: c1 = 512, c2 = -256, s1 = 100 and s2 = 80 predict (51200 -
    // 20480) / 256 = 120.
    const int predicted = (s1 * c1 + s2 * c2) / 256;
    int best = 0;
    int bestError = std::numeric_limits<int>::max();
    for (int n = -8; n <= 7; ++n) {
      const int value = std::clamp(predicted + n * delta, -32768, 32767);
      const int error = std::abs(value - target);
      // The strict comparison keeps the lowest n on a tie, as when several steps clamp to the same
      // limit.
      if (error < bestError) best = n, bestError = error;
    }
    // Two's complement in four bits, so -3 becomes 13; the same value indexes the adaptation
    // table.
    const unsigned nibble = static_cast<unsigned>(best) & 0x0F;
    const int value = std::clamp(predicted + best * delta, -32768, 32767);
    // The floor of 16 keeps the step from shrinking to nothing: 16 * 230 / 256 is 14 and goes back
    // to 16.
    delta = static_cast<int16_t>(std::max(delta * kAdaptation[nibble] / 256, 16));
    s2 = s1;
    s1 = value;
    *out = static_cast<int16_t>(value);
    return nibble;
  }
};

int16_t At(const std::vector<int16_t>& pcm, size_t frame, int ch) { return pcm[frame * 2 + ch]; }

// Squared error of one channel of a block coded with `predictor`.
int64_t TrialError(const std::vector<int16_t>& pcm, size_t first, size_t frames, int ch, int predictor,
                   int delta) {
  ChannelCoder coder{kCoefficients[predictor][0], kCoefficients[predictor][1], delta, At(pcm, first + 1, ch),
                     At(pcm, first, ch)};
  int64_t sum = 0;
  for (size_t f = 2; f < frames; ++f) {
    int16_t out = 0;
    const int target = At(pcm, first + f, ch);
    coder.Encode(target, &out);
    // Widened before multiplying: a difference of 65535 squared does not fit in an int.
    sum += int64_t{out - target} * (out - target);
  }
  return sum;
}

void Put16(std::vector<uint8_t>& b, int v) { platform::AppendLittleEndian16(b, static_cast<uint16_t>(v)); }

}  // namespace

MsAdpcmStream EncodeMsAdpcmStream(const std::vector<int16_t>& stereo, const MsAdpcmStreamSpec& spec) {
  MsAdpcmStream s;
  const size_t frames = stereo.size() / 2;
  if (spec.waveHeader) {
    // A WAVE header of format tag 2; a decoder skips it whole.
    s.bytes.insert(s.bytes.end(), {'R', 'I', 'F', 'F'});
    platform::AppendLittleEndian32(s.bytes, 0);
    s.bytes.insert(s.bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    platform::AppendLittleEndian32(s.bytes, 16);
    Put16(s.bytes, 2);
    Put16(s.bytes, 2);
    platform::AppendLittleEndian32(s.bytes, 44100);
    // Average bytes per second, 44359 here: 2048 bytes carry 2036 frames.
    platform::AppendLittleEndian32(s.bytes, 44100 * 2048 / 2036);
    Put16(s.bytes, 2048);
    Put16(s.bytes, 4);
    s.bytes.insert(s.bytes.end(), {'d', 'a', 't', 'a'});
    platform::AppendLittleEndian32(s.bytes, 0);
  }
  size_t block = 0;
  // A block needs two whole frames for its header, so a single frame left over is dropped: 2037
  // frames give one block.
  for (size_t first = 0; first + 2 <= frames; first += kMsAdpcmFramesPerBlock, ++block) {
    if (block % kBlocksPerChunk == 0) {
      // The chunk header: content a decoder never uses, but not silence.
      s.bytes.insert(s.bytes.end(), {0xC7, 0x5A, 0xFF, 0x81});
      platform::AppendLittleEndian32(s.bytes, static_cast<uint32_t>(block));
    }
    const size_t count = std::min(kMsAdpcmFramesPerBlock, frames - first);
    int predictor[2], delta[2];
    for (int ch = 0; ch < 2; ++ch) {
      // A starting delta near the first step, at least 16.
      delta[ch] = std::clamp(std::abs(At(stereo, first + 1, ch) - At(stereo, first, ch)) / 2, 16, 32767);
      if (spec.predictor >= 0) {
        predictor[ch] = std::min(spec.predictor, 6);
        continue;
      }
      int64_t best = std::numeric_limits<int64_t>::max();
      for (int p = 0; p < 7; ++p) {
        const int64_t e = TrialError(stereo, first, count, ch, p, delta[ch]);
        // A block of two frames has nothing to code, so all trials give 0 and predictor 0 stays.
        if (e < best) best = e, predictor[ch] = p;
      }
    }
    ChannelCoder coder[2];
    for (int ch = 0; ch < 2; ++ch) {
      coder[ch] = {kCoefficients[predictor[ch]][0], kCoefficients[predictor[ch]][1], delta[ch],
                   At(stereo, first + 1, ch), At(stereo, first, ch)};
    }
    s.bytes.push_back(static_cast<uint8_t>(predictor[0]));
    s.bytes.push_back(static_cast<uint8_t>(predictor[1]));
    Put16(s.bytes, delta[0]);
    Put16(s.bytes, delta[1]);
    // Both samples must be written before Encode moves the state on. The newer one comes first
    // here, while `decoded` takes them in playing order.
    Put16(s.bytes, coder[0].s1);
    Put16(s.bytes, coder[1].s1);
    Put16(s.bytes, coder[0].s2);
    Put16(s.bytes, coder[1].s2);
    s.decoded.insert(s.decoded.end(), {At(stereo, first, 0), At(stereo, first, 1), At(stereo, first + 1, 0),
                                       At(stereo, first + 1, 1)});
    for (size_t f = 2; f < count; ++f) {
      int16_t l = 0, r = 0;
      // Left goes in the high nibble: 5 and 13 give 0x5D.
      const unsigned hi = coder[0].Encode(At(stereo, first + f, 0), &l);
      const unsigned lo = coder[1].Encode(At(stereo, first + f, 1), &r);
      s.bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
      s.decoded.push_back(l);
      s.decoded.push_back(r);
    }
  }
  return s;
}

}  // namespace miravo::testdata
