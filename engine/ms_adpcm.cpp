/*
 * Decodes chunked stereo MS ADPCM block by block into 16-bit PCM, resumably. Each pass skips a
 * chunk header when one is due, loads both channels from the block header, then turns each data
 * byte into one stereo frame. Channel state is rebuilt from every block header and never crosses
 * blocks, so the cursor need only record a block start to resume exactly. The function works on a
 * copy of the cursor and writes it back on leaving a decode.
 */
#include "engine/ms_adpcm.h"

#include <algorithm>

namespace miravo::engine {

namespace {

constexpr const auto& kCoefficients = engine::kMsAdpcmCoefficients;
constexpr const auto& kAdaptation = engine::kMsAdpcmAdaptation;

struct Channel {
  int coefficient1 = 0;
  int coefficient2 = 0;
  int16_t delta = 0;  // 16 bits, as the block header stores it
  int16_t sample1 = 0;
  int16_t sample2 = 0;

  // The raw nibble picks the adaptation, its signed value scales delta. With coefficients 512 and
  // -256, samples 100 and 80, delta 16 and nibble 15, the prediction is 120, the result 120 - 16 =
  // 104, and the next delta 16 * 230 / 256 = 14, raised to the floor of 16.
  int16_t Decode(unsigned nibble) {
    const int n = nibble >= 8 ? static_cast<int>(nibble) - 16 : static_cast<int>(nibble);
    // Integer division truncates toward zero, as the format does.
    const int predicted = (sample1 * coefficient1 + sample2 * coefficient2) / 256;
    const int value = std::clamp(predicted + n * delta, -32768, 32767);
    const int next = delta * kAdaptation[nibble] / 256;
    delta = static_cast<int16_t>(std::max(next, 16));
    sample2 = sample1;
    sample1 = static_cast<int16_t>(value);
    return sample1;
  }
};

int16_t Read16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

void Write16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

}  // namespace

int DecodeMsAdpcmStream(std::span<const uint8_t> input, std::span<uint8_t> output, MsAdpcmForm form,
                        int64_t budget, const DecodeProgress& progress, MsAdpcmCursor* cursorInOut,
                        bool inputComplete) {
  MsAdpcmCursor c = cursorInOut ? *cursorInOut : MsAdpcmCursor{};
  const bool budgeted = form != MsAdpcmForm::kA;
  if (!c.started) {
    // The header to skip must be there whole before the stream can begin.
    if (!inputComplete && form != MsAdpcmForm::kC && input.size() < kMsAdpcmWaveHeaderBytes) return 0;
    // The budget is taken here only, so a resumed call goes on with what was left.
    c = MsAdpcmCursor{};
    c.started = true;
    c.budget = budget;
    if (form != MsAdpcmForm::kC) c.input = std::min(kMsAdpcmWaveHeaderBytes, input.size());
  }
  if (c.finished) return 0;
  // A cursor from some other stream must not lead outside this one.
  c.input = std::min(c.input, input.size());
  c.output = std::min(c.output, output.size());
  // Starting from the flag keeps a resumed decode from raising it a second time.
  bool ready = progress.loaderReady && progress.loaderReady->load(std::memory_order_relaxed) != 0;
  bool needMoreInput = false;

  for (;;) {
    // Two snapshots serve two exits: short input rewinds to before the chunk header, which may
    // itself be incomplete, while an abort rewinds to the block behind the header already skipped.
    const MsAdpcmCursor beforeHeader = c;
    if (c.chunkUsed >= kMsAdpcmChunkBlockBytes) {
      c.input += std::min(kMsAdpcmChunkHeaderBytes, input.size() - c.input);
      c.chunkUsed = 0;
    }
    const MsAdpcmCursor blockStart = c;
    const size_t n = std::min(kMsAdpcmBlockBytes, input.size() - c.input);
    if (!inputComplete && n < kMsAdpcmBlockBytes) {
      c = beforeHeader;  // the rest of this block has not been read yet
      needMoreInput = true;
      break;
    }
    if (n == 0) break;  // the input has ended
    const uint8_t* block = input.data() + c.input;
    c.input += n;
    c.chunkUsed += n;
    // A block too short for its header, or naming a predictor the format does
    // not have, cannot be decoded: the stream ends there.
    if (n < kMsAdpcmBlockHeaderBytes || block[0] > 6 || block[1] > 6) break;

    Channel left, right;
    left.coefficient1 = kCoefficients[block[0]][0];
    left.coefficient2 = kCoefficients[block[0]][1];
    right.coefficient1 = kCoefficients[block[1]][0];
    right.coefficient2 = kCoefficients[block[1]][1];
    left.delta = Read16(block + 2);
    right.delta = Read16(block + 4);
    left.sample1 = Read16(block + 6);
    right.sample1 = Read16(block + 8);
    left.sample2 = Read16(block + 10);
    right.sample2 = Read16(block + 12);
    if (budgeted) c.budget -= static_cast<int64_t>(kMsAdpcmBlockHeaderBytes);

    bool stop = false;
    auto put = [&](int16_t l, int16_t r) {
      if (output.size() - c.output < 4) return false;
      Write16(output.data() + c.output, l);
      Write16(output.data() + c.output + 2, r);
      c.output += 4;
      return true;
    };
    // The older sample comes first. A full block thus yields 2 + 2,034 = 2,036 frames, or 8,144
    // bytes.
    if (!put(left.sample2, right.sample2) || !put(left.sample1, right.sample1)) break;
    // A budget of 100 leaves 86 after the block header, so 85 data bytes are decoded before 1
    // remains.
    if (budgeted && c.budget < 2) break;

    // The block count grows only when a block is finished, so a first block restarted after an
    // abort is silent again.
    const bool silent = form == MsAdpcmForm::kB && c.blocks == 0;
    for (size_t i = kMsAdpcmBlockHeaderBytes; i < n; ++i) {
      const int16_t l = left.Decode(block[i] >> 4);
      const int16_t r = right.Decode(block[i] & 0x0F);
      if (budgeted) --c.budget;
      if (!(silent ? put(0, 0) : put(l, r))) {
        stop = true;
        break;
      }
      c.nibbleBytes += 4;
      if (!ready && c.nibbleBytes >= kLoaderReadyBytes) {
        // Published before the flag is raised, so that the byte count is already stored by then.
        progress.Publish(static_cast<int64_t>(c.output));
        progress.SetReady();
        ready = true;
      }
      if (progress.AbortRequested()) {
        // Output position, budget and counters go back together; the repeated block overwrites the
        // same bytes.
        if (cursorInOut) *cursorInOut = blockStart;
        return 1;
      }
      if (budgeted && c.budget < 2) {
        stop = true;
        break;
      }
    }
    if (stop) break;
    ++c.blocks;
    progress.Publish(static_cast<int64_t>(c.output));
  }

  // Every way out of the loop except waiting for input ends the stream for good, a full output
  // included.
  c.finished = !needMoreInput;
  progress.Publish(static_cast<int64_t>(c.output));
  if (form == MsAdpcmForm::kA && c.finished) progress.SetReady();
  if (cursorInOut) *cursorInOut = c;
  return 0;
}

}  // namespace miravo::engine
