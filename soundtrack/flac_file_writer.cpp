/*
 * Encodes 16-bit PCM with libFLAC, which hands its bytes back through the Write, Seek and Tell
 * callbacks to a temporary file held by the writer. Begin prepares the tags, the file and the
 * encoder, Append widens the samples and feeds them in, and Finish ends the stream before the file
 * is moved to the target. Failures in these steps go through Fail, which keeps the first message
 * and discards what was built. A null encoder_ therefore means that no stream is open, and Append
 * and Finish then return false at once.
 */
#include "soundtrack/flac_file_writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace miravo::soundtrack {

namespace {

namespace fs = std::filesystem;

// Samples converted per call of the encoder: the buffer is made once, at
// the first Append, and reused for every block after it.
constexpr size_t kBlockSamples = 8192;

// The text of an errno value; std::strerror may share one buffer between
// threads, and several writers run at once.
std::string ErrnoText(int error) { return std::generic_category().message(error); }

class FlacFileWriter final : public AudioFileWriter {
 public:
  explicit FlacFileWriter(const EncoderSettings& settings) : settings_(settings) {}
  ~FlacFileWriter() override { Discard(); }
  // A copy would hold the same encoder, tags and FILE*, and both destructors would release them.
  FlacFileWriter(const FlacFileWriter&) = delete;
  FlacFileWriter& operator=(const FlacFileWriter&) = delete;

  bool Begin(const fs::path& target, int rate, int channels, const TrackTags& tags) override;
  bool Append(std::span<const uint8_t> pcm) override;
  bool Finish() override;
  const std::string& error() const override { return error_; }

 private:
  bool Fail(const std::string& what, const std::string& detail);
  // The encoder's failure: the write that failed if it was ours, else its state.
  bool EncoderFailed(const std::string& what);
  void Discard();
  bool AddComment(const char* name, const std::string& value);

  // libFLAC takes plain function pointers, so the callbacks are static and get their writer back
  // from `self`, the `this` that Begin passes to init_stream.
  static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                              uint32_t, uint32_t, void* self);
  static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self);
  static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self);

  const EncoderSettings settings_;
  FLAC__StreamEncoder* encoder_ = nullptr;
  FLAC__StreamMetadata* comments_ = nullptr;  // owned here; the encoder only reads it
  std::FILE* file_ = nullptr;
  // temporary_ is filled in by Begin together with file_ and is only acted on while file_ is set.
  fs::path target_, temporary_;
  int channels_ = 0;
  int writeErrno_ = 0;  // the errno of the encoder's write that failed
  std::vector<FLAC__int32> samples_;
  std::string error_;
};

bool FlacFileWriter::Fail(const std::string& what, const std::string& detail) {
  // The message is composed before Discard, since deleting the encoder there can call Write again.
  // An earlier message is kept because it is nearer to the cause.
  if (error_.empty()) error_ = what + ": " + detail + ": " + target_.string();
  Discard();
  return false;
}

bool FlacFileWriter::EncoderFailed(const std::string& what) {
  // The system's text says more than the encoder's state, which only tells that a callback failed.
  // A full disk reads "cannot write: No space left on device: <target>".
  if (writeErrno_ != 0) return Fail("cannot write", ErrnoText(writeErrno_));
  return Fail(what, FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder_)]);
}

void FlacFileWriter::Discard() {
  // Deleting an unfinished encoder still writes its last block, into the
  // file that is removed next.
  if (encoder_) FLAC__stream_encoder_delete(encoder_);
  // The encoder goes first: while being deleted it may still read comments_ and write through
  // file_. Each pointer is cleared after its release, so a second call, such as the destructor's
  // after a failure, does nothing.
  encoder_ = nullptr;
  if (comments_) FLAC__metadata_object_delete(comments_);
  comments_ = nullptr;
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
}

bool FlacFileWriter::AddComment(const char* name, const std::string& value) {
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value.c_str())) return false;
  // With copy false the comment block takes over the entry's memory when the append succeeds. When
  // it fails the memory is still ours and is freed below.
  if (FLAC__metadata_object_vorbiscomment_append_comment(comments_, entry, /*copy=*/false)) return true;
  std::free(entry.entry);
  return false;
}

FLAC__StreamEncoderWriteStatus FlacFileWriter::Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                     size_t bytes, uint32_t, uint32_t, void* self) {
  auto* writer = static_cast<FlacFileWriter*>(self);
  if (std::fwrite(buffer, 1, bytes, writer->file_) == bytes) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  // A zero writeErrno_ means "no write failed" to EncoderFailed, so a failure that left errno at 0
  // is recorded as EIO.
  writer->writeErrno_ = errno ? errno : EIO;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

// FLAC puts the totals and the MD5 at the front of the file, so the encoder has to go back there
// once the last block is written.
FLAC__StreamEncoderSeekStatus FlacFileWriter::Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
  auto* writer = static_cast<FlacFileWriter*>(self);
  if (::fseeko(writer->file_, static_cast<off_t>(offset), SEEK_SET) == 0)
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  writer->writeErrno_ = errno ? errno : EIO;
  return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus FlacFileWriter::Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
  auto* writer = static_cast<FlacFileWriter*>(self);
  const off_t at = ::ftello(writer->file_);
  if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  *offset = static_cast<FLAC__uint64>(at);
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool FlacFileWriter::Begin(const fs::path& target, int rate, int channels, const TrackTags& tags) {
  // Removes what an earlier, unfinished Begin left behind while temporary_ still names that file.
  Discard();
  error_.clear();
  target_ = target;
  channels_ = channels;
  writeErrno_ = 0;
  if (channels != 1 && channels != 2) return Fail("cannot encode", std::to_string(channels) + " channels");
  if (rate <= 0) return Fail("cannot encode", "a rate of " + std::to_string(rate));

  comments_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  encoder_ = FLAC__stream_encoder_new();
  if (!comments_ || !encoder_) return Fail("cannot start the FLAC encoder", ErrnoText(ENOMEM));
  // An empty text or a track number of 0 counts as success without adding a comment; the first
  // comment that fails skips the rest.
  bool commented = (tags.title.empty() || AddComment("TITLE", tags.title)) &&
                   (tags.album.empty() || AddComment("ALBUM", tags.album)) &&
                   (tags.trackNumber == 0 || AddComment("TRACKNUMBER", std::to_string(tags.trackNumber)));
  if (commented && tags.loop) {
    commented = AddComment("LOOPSTART", std::to_string(tags.loop->start)) &&
                AddComment("LOOPLENGTH", std::to_string(tags.loop->end - tags.loop->start));
  }
  if (!commented) return Fail("cannot tag the file", ErrnoText(ENOMEM));

  // Created only after the arguments and tags have passed, so the failures above have no temporary
  // file to remove.
  file_ = engine::CreateFileBeside(target, &temporary_);
  if (!file_) return Fail("cannot create the file", ErrnoText(errno));

  FLAC__StreamMetadata* metadata[] = {comments_};
  FLAC__stream_encoder_set_verify(encoder_, false);
  FLAC__stream_encoder_set_channels(encoder_, static_cast<uint32_t>(channels));
  FLAC__stream_encoder_set_bits_per_sample(encoder_, 16);
  FLAC__stream_encoder_set_sample_rate(encoder_, static_cast<uint32_t>(rate));
  // Levels outside the range are moved to its nearer end: 12 becomes 8 and -1 becomes 0.
  FLAC__stream_encoder_set_compression_level(encoder_,
                                             static_cast<uint32_t>(std::clamp(settings_.flacLevel, 0, 8)));
  // The encoder keeps a pointer to the comment block, not a copy, so comments_ has to live until
  // the stream is finished or deleted.
  FLAC__stream_encoder_set_metadata(encoder_, metadata, 1);
  // Our own callbacks on our own FILE*: every write, and the closing of the
  // file, is checked here (libFLAC's own file handling ignores fclose).
  const FLAC__StreamEncoderInitStatus status =
      FLAC__stream_encoder_init_stream(encoder_, Write, Seek, Tell, nullptr, this);
  // This status only says that the cause lies in the encoder's state. Starting the stream already
  // writes the header through Write, so a disk error can show up here too.
  if (status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR)
    return EncoderFailed("cannot start the FLAC encoder");
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    return Fail("cannot start the FLAC encoder", FLAC__StreamEncoderInitStatusString[status]);
  }
  return true;
}

bool FlacFileWriter::Append(std::span<const uint8_t> pcm) {
  if (!encoder_) return false;
  // A frame is 2 bytes in mono and 4 in stereo: 6 bytes are three mono frames but are refused for
  // stereo.
  if (pcm.size() % (2 * static_cast<size_t>(channels_)) != 0) {
    return Fail("cannot encode", "not whole frames of " + std::to_string(channels_) + " channels");
  }
  if (samples_.size() < kBlockSamples) samples_.resize(kBlockSamples);
  // A block holds whole frames of either channel count.
  const size_t blockBytes = kBlockSamples * 2;
  // For example, 40000 bytes of stereo go in as blocks of 16384, 16384 and 7232 bytes, which are
  // 4096, 4096 and 1808 frames.
  for (size_t at = 0; at < pcm.size(); at += blockBytes) {
    const size_t bytes = std::min(blockBytes, pcm.size() - at);
    const uint8_t* in = pcm.data() + at;
    // The cast to int16_t restores the sign before the value is widened: the bytes 00 80 make
    // 0x8000, which has to reach the encoder as -32768 and not as 32768.
    for (size_t i = 0; i < bytes / 2; ++i) samples_[i] = static_cast<int16_t>(in[2 * i] | in[2 * i + 1] << 8);
    const auto frames = static_cast<uint32_t>(bytes / 2 / static_cast<size_t>(channels_));
    if (!FLAC__stream_encoder_process_interleaved(encoder_, samples_.data(), frames)) {
      return EncoderFailed("cannot encode");
    }
  }
  return true;
}

bool FlacFileWriter::Finish() {
  if (!encoder_) return false;
  // The last block, then STREAMINFO written again with the totals and MD5.
  if (!FLAC__stream_encoder_finish(encoder_)) return EncoderFailed("cannot finish the FLAC stream");
  // Deleted before the file is handed on, so that no callback can reach file_ afterwards;
  // comments_ follows once nothing refers to it.
  FLAC__stream_encoder_delete(encoder_);
  encoder_ = nullptr;
  FLAC__metadata_object_delete(comments_);
  comments_ = nullptr;
  const engine::Placement placed =
      engine::PlaceFinishedFile(file_, temporary_, target_, settings_.replaceExisting);
  // Cleared whether or not the placement worked, so neither the Fail below nor the destructor
  // closes the FILE* or removes temporary_ after this point.
  file_ = nullptr;
  return placed.error == 0 || Fail(placed.what(), ErrnoText(placed.error));
}

}  // namespace

std::unique_ptr<AudioFileWriter> MakeFlacFileWriter(const EncoderSettings& settings) {
  return std::make_unique<FlacFileWriter>(settings);
}

}  // namespace miravo::soundtrack
