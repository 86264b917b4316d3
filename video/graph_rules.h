// The player's rules for building a media graph, as pure functions of the
// path, the settings and what the file's streams report: which path tests a
// file passes, whether its several audio streams are offered, the frame rate
// shown, the renderer and the decoder preferences. No GStreamer here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "video/media_graph.h"

namespace miravo::video {

// The extension tests, made on the lower-cased path (ASCII only): "ends in X"
// means the last characters of the path equal X, so "mkv" also matches "xmkv".
struct PathTests {
  bool vob = false;            // ends in ".vob"
  bool dat = false;            // ends in ".dat"
  bool mpegFrameRate = false;  // ends in ".mpg" or ".ts"
  bool keepsStreams =
      false;  // ends in ".ts", "m2ts", "mkv" or "mp4": the several-streams path even with one stream
};
PathTests ClassifyPath(std::string_view path);

// A media file (kind -2) that is no .dat file, and no .vob file unless
// vobMultiStream is set, may have its audio streams wired one by one.
bool SplitterChainEligible(int32_t currentKind, const PathTests& tests, bool vobMultiStream);

// How many audio streams the player offers for choice: 0 (the first stream is
// heard and no choice is offered) unless the file is eligible, the software
// decoders are preferred and noHaali is off, and either it has more than one
// stream or its extension keeps the several-streams path; then the count, at
// most kMaxAudioStreams.
int OfferedAudioStreams(const GraphChoices& choices, const PathTests& tests, int streamsInFile);

// One stream as the file inspection reports it, in the file's order.
struct InspectedStream {
  double frameRate = 0;  // frames per second, 0 for streams without pictures
  bool audio = false;
  int rate = 0;      // audio only
  int channels = 0;  // audio only
};
struct InspectionResult {
  double videoFrameRate = 0;
  int rate = 0;
  int channels = 0;
};
// Walks the streams in order: a stream with a frame rate sets it; an .mpg/.ts
// file, or a stream without one in a .vob file, sets 29.97 instead (so in a
// .vob the last stream decides); a stream without a frame rate sets rate and
// channels from its audio format (0 when it has none). Starts from
// previousRate/previousChannels, which stand when the file has no streams.
InspectionResult InspectStreams(const PathTests& tests, std::span<const InspectedStream> streams,
                                int previousRate = 0, int previousChannels = 0);

enum class RendererChoice {
  kPreferred,  // the accelerated renderer: a sink drawing into the window (OpenGL on X11), else the frame sink
  kSoftware,   // the plain renderer: the software frame sink
};
// The game kinds whose movies never go to the preferred renderer.
bool KindAvoidsPreferredRenderer(int32_t currentKind);
RendererChoice ChooseRenderer(const GraphChoices& choices);

// An installed decoder as the element registry describes it.
struct DecoderFactory {
  std::string name;       // the factory name, e.g. "avdec_h264"
  bool hardware = false;  // its class names "Hardware" (VA-API, NVDEC, V4L2 ...)
  int rank = 0;           // its rank now (GST_RANK_* values: 0 none, 64 marginal, 128 secondary, 256 primary)
};
struct RankChange {
  std::string name;
  int rank = 0;
};
inline constexpr int kRankPrimary = 256;
// The rank changes that make the decoders chosen as the player's settings
// say: with useFfdshow the libav software decoders (those their makers rank
// above none) win over every other decoder; when the file is also eligible
// and noHaali is off, hardware decoders come next, before the rest, as the
// named third-party decoders did. Without useFfdshow nothing changes: the
// system's own ranks decide.
std::vector<RankChange> DecoderRanks(const GraphChoices& choices, bool eligible,
                                     std::span<const DecoderFactory> installed);

}  // namespace miravo::video
