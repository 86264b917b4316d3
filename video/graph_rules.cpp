/*
 * Turns a path, the player's settings and a file's stream list into the decisions that building a
 * graph needs. ClassifyPath comes first, since its PathTests feed the eligibility, stream-count
 * and inspection rules, and OfferedAudioStreams in turn asks SplitterChainEligible. The functions
 * keep no state, so the same arguments give the same answer.
 */
#include "video/graph_rules.h"

#include <algorithm>
#include <cmath>

namespace miravo::video {

namespace {

bool EndsWith(std::string_view s, std::string_view tail) {
  // The length is checked first, because s.size() - tail.size() would wrap round for a path
  // shorter than the tail.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

PathTests ClassifyPath(std::string_view path) {
  std::string lower(path);
  // Folds A to Z by hand, so the result does not depend on the locale and the bytes of multi-byte
  // characters stay as they are.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  PathTests tests;
  tests.vob = EndsWith(lower, ".vob");
  tests.dat = EndsWith(lower, ".dat");
  tests.mpegFrameRate = EndsWith(lower, ".mpg") || EndsWith(lower, ".ts");
  tests.keepsStreams =
      EndsWith(lower, ".ts") || EndsWith(lower, "m2ts") || EndsWith(lower, "mkv") || EndsWith(lower, "mp4");
  return tests;
}

bool SplitterChainEligible(int32_t currentKind, const PathTests& tests, bool vobMultiStream) {
  return currentKind == -2 && !tests.dat && (!tests.vob || vobMultiStream);
}

int OfferedAudioStreams(const GraphChoices& choices, const PathTests& tests, int streamsInFile) {
  if (!choices.useFfdshow || choices.noHaali) return 0;
  if (!SplitterChainEligible(choices.currentKind, tests, choices.vobMultiStream)) return 0;
  if (streamsInFile <= 1 && !tests.keepsStreams) return 0;
  return std::clamp(streamsInFile, 0, kMaxAudioStreams);
}

InspectionResult InspectStreams(const PathTests& tests, std::span<const InspectedStream> streams, int previousRate,
                                int previousChannels) {
  InspectionResult result{0, previousRate, previousChannels};
  for (const InspectedStream& s : streams) {
    if (s.frameRate != 0) result.videoFrameRate = s.frameRate;
    // Comes after the line above and so wins: an .mpg stream reporting 25 still gives 29.97.
    if (tests.mpegFrameRate || (s.frameRate == 0 && tests.vob)) result.videoFrameRate = 29.97;
    if (s.frameRate == 0) {
      result.rate = s.audio ? s.rate : 0;
      result.channels = s.audio ? s.channels : 0;
    }
  }
  return result;
}

bool KindAvoidsPreferredRenderer(int32_t currentKind) {
  return currentKind == 11 || currentKind == 12 || currentKind == 16 || currentKind == 19;
}

RendererChoice ChooseRenderer(const GraphChoices& choices) {
  if (choices.useEvrByDefault && choices.videoRenderer == 0 && !KindAvoidsPreferredRenderer(choices.currentKind))
    return RendererChoice::kPreferred;
  return RendererChoice::kSoftware;
}

std::vector<RankChange> DecoderRanks(const GraphChoices& choices, bool eligible,
                                     std::span<const DecoderFactory> installed) {
  std::vector<RankChange> changes;
  if (!choices.useFfdshow) return changes;
  const bool hardwareNext = eligible && !choices.noHaali;
  for (const DecoderFactory& d : installed) {
    // The new ranks are 258 here and 257 for hardware, which puts libav above hardware and both
    // above an ordinary primary decoder at 256.
    if (d.name.starts_with("avdec_") && d.rank > 0) {
      changes.push_back({d.name, kRankPrimary + 2});
    } else if (hardwareNext && d.hardware && d.rank > 0) {
      changes.push_back({d.name, kRankPrimary + 1});
    }
  }
  return changes;
}

}  // namespace miravo::video

namespace miravo::video {

double LinearGain(int32_t hundredthsOfDb) {
  if (hundredthsOfDb <= kSilentVolume) return 0.0;
  if (hundredthsOfDb >= kFullVolume) return 1.0;
  // Hundredths of a decibel over 2000 is dB / 20, the exponent for an amplitude: -2000, when it
  // lies between the limits, gives 10^-1 = 0.1.
  return std::pow(10.0, hundredthsOfDb / 2000.0);
}

}  // namespace miravo::video
