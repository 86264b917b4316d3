// The Ogg Vorbis writer: 16-bit PCM, 1 or 2 channels, through libvorbisenc
// at the settings' VBR quality, the tags as Vorbis comments (TITLE, ALBUM,
// TRACKNUMBER, LOOPSTART and LOOPLENGTH in frames). The last page's granule
// position ends the stream at exactly the frames appended.
#pragma once

#include <memory>

#include "soundtrack/audio_file_writer.h"

namespace miravo::soundtrack {

std::unique_ptr<AudioFileWriter> MakeVorbisFileWriter(const EncoderSettings& settings);

}  // namespace miravo::soundtrack
