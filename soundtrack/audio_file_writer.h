// Writers of finished audio files for the soundtrack export: 16-bit PCM in,
// a FLAC, Ogg Vorbis or WAV file out, tagged. Every writer writes to a
// temporary file beside the target and renames it into place only when
// Finish has completed the file, so a failed, cancelled or interrupted write
// never leaves an incomplete file under the final name.
//
//   auto writer = MakeAudioFileWriter(FileFormat::kFlac, {});
//   if (!writer->Begin(path, 44100, 2, tags)) ... writer->error() ...
//   writer->Append(pcm); ...
//   if (!writer->Finish()) ... writer->error() ...
//
// One writer is used by one thread from Begin to Finish; writers of
// different files may run on different threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/wav_file_writer.h"

namespace miravo::soundtrack {

enum class FileFormat { kFlac, kOgg, kWav };

// "flac", "ogg", "wav": the file name's extension and the command line's word.
std::string_view ExtensionOf(FileFormat format);
std::optional<FileFormat> FileFormatNamed(std::string_view word);

// What a file says about its track. FLAC and Ogg carry them as Vorbis
// comments (TITLE, ALBUM, TRACKNUMBER, and LOOPSTART/LOOPLENGTH in frames
// when `loop` is set); WAV as a LIST/INFO chunk (INAM, IPRD, ITRK) and the
// loop as a "smpl" chunk. Empty texts and a track number of 0 are left out.
struct TrackTags {
  std::string title;  // UTF-8
  std::string album;  // UTF-8
  int trackNumber = 0;
  std::optional<engine::SampleLoop> loop;
};

struct EncoderSettings {
  // Ogg Vorbis VBR quality, −0.1 … 1.0 (libvorbisenc's scale; 0.6 is about
  // 190 kbit/s for 44.1 kHz stereo, transparent for nearly all music).
  float vorbisQuality = 0.6f;
  // libFLAC's compression level, 0 … 8.
  int flacLevel = 5;
  // Replace a file already at the target; without it Finish fails and the
  // existing file stays as it is.
  bool replaceExisting = false;
};

class AudioFileWriter {
 public:
  virtual ~AudioFileWriter() = default;  // an unfinished file is removed, the target untouched

  // Creates the temporary file and sets the encoder up for `channels` (1 or
  // 2) channels of 16-bit PCM at `rate` frames per second.
  virtual bool Begin(const std::filesystem::path& target, int rate, int channels, const TrackTags& tags) = 0;
  // Interleaved little-endian 16-bit samples, whole frames. False once a
  // write or the encoder has failed (a full disk among others).
  virtual bool Append(std::span<const uint8_t> pcm) = 0;
  // Completes the file and renames it into place. False, with nothing at the
  // target changed, on any failure.
  virtual bool Finish() = 0;
  // What went wrong, for a message: what failed, the system's text, the path.
  virtual const std::string& error() const = 0;
};

std::unique_ptr<AudioFileWriter> MakeAudioFileWriter(FileFormat format, const EncoderSettings& settings);

}  // namespace miravo::soundtrack
