// The readers of the games' data: loop side files, trailers, loop lists,
// archive indexes, music.pak, WAV images, the ADPCM file layouts and the
// Bink movies' container.
#include "games/adpcm_files.h"
#include "games/archive_index.h"
#include "games/loop_files.h"
#include "games/music_pak.h"
#include "games/wav_image.h"
#include "tests/fuzz/fuzz_input.h"
#include "video/bink_container.h"

// Turns one input into calls of one reader or a small group of them, with no check on what they
// return. The first byte picks the group, the second gives the request's length, then come the
// request, a claimed file size of four bytes and the data. That size is independent of the data's
// length, so the readers meet files said to be longer or shorter than the bytes at hand.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miravo::games;
  miravo::fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.Byte();
  const std::u16string request = in.Name(in.Byte() % 16);
  const uint64_t fileBytes = in.Word();
  const auto bytes = in.Rest();
  switch (choice % 10) {
    case 0:
      ReadPosFile(bytes, PosRule::kStartEnd);
      ReadPosFile(bytes, PosRule::kZeroStartMeansNone);
      break;
    case 1: ReadLoopList(bytes, request, 1.0f + (choice >> 4)); break;
    case 2: ReadWavTrailer(bytes); break;
    case 3: {
      ReadBgmArcFormat(bytes);
      ReadWavDatFormat(bytes);
      const auto walk = WalkArchiveIndex(bytes, fileBytes, choice >> 4, [&](const ArchiveIndexRecord& record) {
        return BgmArcNameMatches(record, request) || WavDatNameMatches(record, request);
      });
      // The record is used whatever status the walk ended with, so the range check also meets what
      // a failed walk leaves behind.
      if (auto entry = EntryInArchive(walk.record, fileBytes)) (void)entry->bytes;
      break;
    }
    case 4: ReadWavDatLoopText(bytes, request); break;
    case 5: WalkPakIndex(bytes, fileBytes, request); break;
    case 6:
      for (size_t window : {124u, 127u, 128u, 129u}) FindWavData(bytes, window);
      ReadWavRate(bytes);
      break;
    case 7:
      if (auto offset = ReadDe2HeaderOffset(bytes)) De2FileLayout(*offset, bytes, fileBytes);
      break;
    case 8:
      if (const auto header = miravo::video::ReadBinkHeader(bytes)) {
        // The frame count comes from the input's own header, so the cap of 64 bounds the time one
        // input can take.
        for (uint32_t frame = 0; frame < header->frames.size() && frame < 64; ++frame) {
          miravo::video::ReadBinkFrame(bytes, *header, frame);
        }
        // This frame number is taken from the input, so it can lie far past the last frame.
        miravo::video::ReadBinkFrame(bytes, *header, static_cast<uint32_t>(fileBytes));
      }
      break;
    default:
      ParseArchiveIndexRecord(bytes);
      ParsePakIndexRecord(bytes);
      EstimateMsAdpcmTotalBytes(fileBytes);
      EstimateDe2TotalBytes(fileBytes, fileBytes / 3);
  }
  return 0;
}
