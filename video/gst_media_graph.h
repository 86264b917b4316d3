// The media graph on GStreamer's uridecodebin with its own linking: the
// decoders are picked by rank (ranks set from the player's decoder settings
// for the life of the graph), the file is inspected first with the discoverer
// (stream order, frame rates, the sound's format), the selected audio stream
// goes to the volume and the sound output and every other one to a sink that
// drops it.
#pragma once

#include <memory>

#include "video/media_graph.h"

namespace miravo::video {

std::unique_ptr<MediaGraph> CreateGstMediaGraph();

}  // namespace miravo::video
