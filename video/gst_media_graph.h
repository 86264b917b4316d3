// The media graph on GStreamer's playbin3: decodebin3 picks the demuxers and
// decoders by rank (ranks set from the player's decoder settings for the life
// of the graph), the file is inspected first with the discoverer (stream order,
// frame rates, the sound's format), and the audio streams are chosen with
// stream-selection events, so only the selected one is decoded and heard.
#pragma once

#include <memory>

#include "video/media_graph.h"

namespace miravo::video {

std::unique_ptr<MediaGraph> CreateGstMediaGraph();

}  // namespace miravo::video
