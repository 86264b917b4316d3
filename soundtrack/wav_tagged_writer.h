// The WAV writer of the export: engine::WavFileWriter with the tags as a
// RIFF LIST/INFO chunk (INAM title, IPRD album, ITRK track number) and the
// loop as its "smpl" chunk, both after the data.
#pragma once

#include <memory>

#include "soundtrack/audio_file_writer.h"

namespace miravo::soundtrack {

std::unique_ptr<AudioFileWriter> MakeWavTaggedWriter(const EncoderSettings& settings);

}  // namespace miravo::soundtrack
