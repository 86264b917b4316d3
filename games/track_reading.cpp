#include "games/track_reading.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "engine/adp_decoder.h"
#include "engine/ms_adpcm.h"

namespace miravo::games {
namespace {

using engine::DecodeProgress;
using engine::MemoryTrack;

bool CopyPcm(const GameFile& file, const TrackLayout& layout, MemoryTrack& track, const DecodeProgress& progress) {
  const size_t total = std::min<size_t>(static_cast<size_t>(layout.dataBytes), track.capacity());
  size_t done = 0;
  bool first = true;
  while (done < total) {
    const size_t piece = std::min(total - done, first ? kFirstReadBytes : kPieceBytes);
    const size_t got = file.ReadAt(layout.dataOffset + done, std::span<uint8_t>(track.data() + done, piece));
    done += got;
    progress.Publish(static_cast<int64_t>(done));
    if (got < piece) break;  // the file is shorter than it was: the rest stays silent
    if (first) {
      progress.SetReady();
      first = false;
    } else if (progress.AbortRequested()) {
      return false;
    }
  }
  progress.SetReady();
  return true;
}

// The coded input, read in pieces; nullopt when a stop asked for the end.
std::optional<std::vector<uint8_t>> ReadCoded(const GameFile& file, const TrackLayout& layout,
                                              const DecodeProgress& progress) {
  std::vector<uint8_t> input;
  try {
    input.resize(static_cast<size_t>(layout.dataBytes));
  } catch (const std::bad_alloc&) {
    return std::vector<uint8_t>{};
  }
  size_t done = 0;
  while (done < input.size()) {
    // A small first piece: its first blocks are enough to start playing.
    const size_t piece = std::min(input.size() - done, done == 0 ? kFirstReadBytes : kCodedReadPieceBytes);
    const size_t got = file.ReadAt(layout.dataOffset + done, std::span<uint8_t>(input.data() + done, piece));
    done += got;
    if (got < piece) break;
    if (progress.AbortRequested()) return std::nullopt;
  }
  input.resize(done);
  return input;
}

// MS-ADPCM decodes block by block as the coded bytes arrive, so the track
// can start playing after the first piece instead of after the whole file.
bool DecodeMsAdpcmWhileReading(const GameFile& file, const TrackLayout& layout, engine::MsAdpcmForm form,
                               std::span<uint8_t> output, const DecodeProgress& progress) {
  // Left uninitialised: every byte used is read from the file first.
  const size_t size = static_cast<size_t>(layout.dataBytes);
  std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
  if (!input) return true;  // nothing to decode: the track stays silent
  engine::MsAdpcmCursor cursor;
  size_t done = 0;
  for (;;) {
    // A small first piece: its first blocks are enough to start playing.
    const size_t piece = std::min(size - done, done == 0 ? kFirstReadBytes : kCodedReadPieceBytes);
    const size_t got = piece ? file.ReadAt(layout.dataOffset + done, std::span<uint8_t>(input.get() + done, piece)) : 0;
    done += got;
    const bool complete = got < piece || done == size;
    if (engine::DecodeMsAdpcmStream(std::span<const uint8_t>(input.get(), done), output, form, layout.budget,
                                    progress, &cursor, complete) != 0) {
      return false;  // a stop asked for the end
    }
    if (complete || cursor.finished) return true;
    if (progress.AbortRequested()) return false;
  }
}

}  // namespace

bool LoadTrackLayout(const GameFile& file, const TrackLayout& layout, int32_t defaultRate, MemoryTrack& track,
                     const DecodeProgress& progress) {
  track.channels = 2;
  track.rate = layout.rate.value_or(defaultRate);
  if (layout.loop) {
    track.loopStart = layout.loop->start;
    track.loopLength = layout.loop->length;
  }
  track.totalBytes = 0;
  if (layout.bufferBytes == 0 || layout.bufferBytes > std::numeric_limits<size_t>::max() / 2 ||
      !track.Allocate(static_cast<size_t>(layout.bufferBytes))) {
    return true;  // an empty track: playback ends at once
  }
  track.totalBytes = layout.totalBytes;

  if (layout.coding == TrackCoding::kPcm) return CopyPcm(file, layout, track, progress);

  const std::span<uint8_t> output(track.data(), track.capacity());
  switch (layout.coding) {
    case TrackCoding::kMsAdpcmA:
      return DecodeMsAdpcmWhileReading(file, layout, engine::MsAdpcmForm::kA, output, progress);
    case TrackCoding::kMsAdpcmB:
      return DecodeMsAdpcmWhileReading(file, layout, engine::MsAdpcmForm::kB, output, progress);
    case TrackCoding::kMsAdpcmC:
      return DecodeMsAdpcmWhileReading(file, layout, engine::MsAdpcmForm::kC, output, progress);
    case TrackCoding::kAdp: {
      // The LZ stage needs the whole entry before the first sample.
      const auto input = ReadCoded(file, layout, progress);
      if (!input) return false;
      return !engine::DecodeAdp(*input, output, progress).aborted;
    }
    case TrackCoding::kPcm:
      break;
  }
  return true;
}

}  // namespace miravo::games
