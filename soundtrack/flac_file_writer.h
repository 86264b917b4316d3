// The FLAC writer: 16-bit PCM, 1 or 2 channels, through libFLAC's stream
// encoder at the settings' compression level, with a VORBIS_COMMENT block
// for the tags (TITLE, ALBUM, TRACKNUMBER, LOOPSTART and LOOPLENGTH in
// frames). The encoder writes to the temporary file beside the target.
#pragma once

#include <memory>

#include "soundtrack/audio_file_writer.h"

namespace miravo::soundtrack {

std::unique_ptr<AudioFileWriter> MakeFlacFileWriter(const EncoderSettings& settings);

}  // namespace miravo::soundtrack
