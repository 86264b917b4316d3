/*
 * Ties each format to its word and to the factory of its writer. Reading a word goes through the
 * same function that yields it, so the two directions cannot disagree.
 */
#include "soundtrack/audio_file_writer.h"

#include "soundtrack/flac_file_writer.h"
#include "soundtrack/vorbis_file_writer.h"
#include "soundtrack/wav_tagged_writer.h"

namespace miravo::soundtrack {

std::string_view ExtensionOf(FileFormat format) {
  switch (format) {
    case FileFormat::kFlac: return "flac";
    case FileFormat::kOgg: return "ogg";
    case FileFormat::kWav: return "wav";
  }
  return {};
}

std::optional<FileFormat> FileFormatNamed(std::string_view word) {
  // A new format has to join this list as well as both switches, or its word is not recognized.
  for (FileFormat format : {FileFormat::kFlac, FileFormat::kOgg, FileFormat::kWav}) {
    // The match is exact: "flac" gives kFlac, "FLAC" and ".flac" give nullopt.
    if (word == ExtensionOf(format)) return format;
  }
  return std::nullopt;
}

std::unique_ptr<AudioFileWriter> MakeAudioFileWriter(FileFormat format, const EncoderSettings& settings) {
  switch (format) {
    case FileFormat::kFlac: return MakeFlacFileWriter(settings);
    case FileFormat::kOgg: return MakeVorbisFileWriter(settings);
    case FileFormat::kWav: return MakeWavTaggedWriter(settings);
  }
  return nullptr;
}

}  // namespace miravo::soundtrack
