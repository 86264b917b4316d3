#include "games/track_reading.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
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

// The coded input, read in pieces; nullopt when a stop asked for the end or
// the memory for it cannot be had (the track is then marked).
std::optional<std::vector<uint8_t>> ReadCoded(const GameFile& file, const TrackLayout& layout, MemoryTrack& track,
                                              const DecodeProgress& progress) {
  std::vector<uint8_t> input;
  try {
    input.resize(static_cast<size_t>(layout.dataBytes));
  } catch (const std::bad_alloc&) {
    track.MarkAllocationFailed();
    return std::nullopt;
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
// Returns the bytes of PCM the whole stream decoded to; nullopt when a stop
// asked for the end, or the memory for the input cannot be had (the track is
// then marked and left without PCM).
std::optional<size_t> DecodeMsAdpcmWhileReading(const GameFile& file, const TrackLayout& layout,
                                                engine::MsAdpcmForm form, MemoryTrack& track,
                                                const DecodeProgress& progress) {
  // Left uninitialised: every byte used is read from the file first.
  const size_t size = static_cast<size_t>(layout.dataBytes);
  std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
  if (!input) {
    track.MarkAllocationFailed();
    return std::nullopt;
  }
  const std::span<uint8_t> output(track.data(), track.capacity());
  engine::MsAdpcmCursor cursor;
  size_t done = 0;
  for (;;) {
    // A small first piece: its first blocks are enough to start playing.
    const size_t piece = std::min(size - done, done == 0 ? kFirstReadBytes : kCodedReadPieceBytes);
    const size_t got =
        piece ? file.ReadAt(layout.dataOffset + done, std::span<uint8_t>(input.get() + done, piece)) : 0;
    done += got;
    const bool complete = got < piece || done == size;
    if (engine::DecodeMsAdpcmStream(std::span<const uint8_t>(input.get(), done), output, form, layout.budget,
                                    progress, &cursor, complete) != 0) {
      return std::nullopt;  // a stop asked for the end
    }
    if (complete || cursor.finished) return cursor.output;
    if (progress.AbortRequested()) return std::nullopt;
  }
}

engine::MsAdpcmForm MsAdpcmFormOf(TrackCoding coding) {
  switch (coding) {
    case TrackCoding::kMsAdpcmA: return engine::MsAdpcmForm::kA;
    case TrackCoding::kMsAdpcmB: return engine::MsAdpcmForm::kB;
    default: return engine::MsAdpcmForm::kC;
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
  if (layout.bufferBytes > kMaxTrackBytes) {
    track.MarkAllocationFailed();  // the layouts cap their buffers; this one is beyond any track
    return true;
  }
  if (layout.bufferBytes == 0 || !track.Allocate(static_cast<size_t>(layout.bufferBytes))) {
    return true;  // an empty track: playback ends at once
  }
  track.totalBytes = layout.totalBytes;

  switch (layout.coding) {
    case TrackCoding::kPcm: return CopyPcm(file, layout, track, progress);
    case TrackCoding::kMsAdpcmA:
    case TrackCoding::kMsAdpcmB:
    case TrackCoding::kMsAdpcmC: {
      const auto decoded = DecodeMsAdpcmWhileReading(file, layout, MsAdpcmFormOf(layout.coding), track, progress);
      if (!decoded) return track.allocationFailed();  // else a stop asked for the end
      // The estimate sized the buffer and the first seek range; the track
      // ends where its data does, with the last frame it decoded.
      track.totalBytes = static_cast<int32_t>(std::min<uint64_t>(*decoded, kMaxTrackBytes) & ~uint64_t{3});
      return true;
    }
    case TrackCoding::kAdp: {
      // The LZ stage needs the whole entry before the first sample.
      const auto input = ReadCoded(file, layout, track, progress);
      if (!input) return track.allocationFailed();
      return !engine::DecodeAdp(*input, {track.data(), track.capacity()}, progress).aborted;
    }
  }
  return true;
}

}  // namespace miravo::games
