// MS-ADPCM in every form and ADP entries: whatever the bytes, the decoders
// stay inside their output and end.
#include <atomic>
#include <vector>

#include "engine/adp_decoder.h"
#include "engine/ms_adpcm.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miravo::engine;
  miravo::fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.Byte();
  const size_t outputBytes = 4 * (1 + in.Word() % 65536);
  const int64_t budget = in.Word() % (1 << 20);
  std::vector<uint8_t> output(outputBytes);
  std::atomic<int32_t> ready{0}, abort{0};
  std::atomic<int64_t> published{0};
  const DecodeProgress progress{&ready, &abort, &published};
  const auto bytes = in.Rest();
  if (choice % 4 == 3) {
    DecodeAdp(bytes, output, progress);
  } else {
    const MsAdpcmForm form = choice % 4 == 0   ? MsAdpcmForm::kA
                             : choice % 4 == 1 ? MsAdpcmForm::kB
                                               : MsAdpcmForm::kC;
    MsAdpcmCursor cursor;
    // Part of the stream first, as the loader decodes while it reads, then all of it.
    const size_t split = bytes.empty() ? 0 : (choice * 131u) % bytes.size();
    DecodeMsAdpcmStream(bytes.first(split), output, form, budget, progress, &cursor, false);
    DecodeMsAdpcmStream(bytes, output, form, budget, progress, &cursor);
    // Calling again on a finished stream must be harmless.
    DecodeMsAdpcmStream(bytes, output, form, budget, progress, &cursor);
  }
  return 0;
}
