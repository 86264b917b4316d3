/*
 * Turns a FLAC or Ogg Vorbis file into interleaved 16-bit samples plus its tags, and measures how
 * far one run of samples strays from another. The FLAC path is driven by callbacks that fill a
 * shared FlacRead, while the Ogg path pulls blocks in a loop. Both pass their tags through
 * AddComment and give nullopt rather than a partial result once decoding has failed.
 */
#include "tests/soundtrack/decoded_audio.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace miravo::test {
namespace {

// Splits at the first '=', so "Title=a=b" is stored as TITLE with the value "a=b"; an entry
// without '=' is dropped.
void AddComment(DecodedAudio& audio, std::string_view entry) {
  const size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return;
  std::string name(entry.substr(0, equals));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  audio.comments[name] = std::string(entry.substr(equals + 1));
}

// The callbacks' client data. They can't return a result to DecodeFlacFile, so they leave it here.
struct FlacRead {
  DecodedAudio audio;
  bool failed = false;
};

FLAC__StreamDecoderWriteStatus OnFlacFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                           const FLAC__int32* const buffer[], void* data) {
  auto& read = *static_cast<FlacRead*>(data);
  // The samples are narrowed to 16 bits below, so another depth makes the whole read fail;
  // decoding still runs on to the end.
  if (frame->header.bits_per_sample != 16) read.failed = true;
  read.audio.rate = static_cast<int>(frame->header.sample_rate);
  read.audio.channels = static_cast<int>(frame->header.channels);
  // libFLAC hands over one array per channel; taking all channels of a frame in turn interleaves
  // them, in stereo L0 R0 L1 R1.
  for (uint32_t i = 0; i < frame->header.blocksize; ++i) {
    for (uint32_t c = 0; c < frame->header.channels; ++c) {
      read.audio.samples.push_back(static_cast<int16_t>(buffer[c][i]));
    }
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OnFlacMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
  auto& read = *static_cast<FlacRead*>(data);
  if (metadata->type != FLAC__METADATA_TYPE_VORBIS_COMMENT) return;
  const auto& comments = metadata->data.vorbis_comment;
  for (uint32_t i = 0; i < comments.num_comments; ++i) {
    AddComment(read.audio, std::string_view(reinterpret_cast<const char*>(comments.comments[i].entry),
                                            comments.comments[i].length));
  }
}

// libFLAC can resynchronise after an error and still reach the end, so the error has to be
// remembered here.
void OnFlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
  static_cast<FlacRead*>(data)->failed = true;
}

}  // namespace

std::optional<DecodedAudio> DecodeFlacFile(const std::filesystem::path& path) {
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (!decoder) return std::nullopt;
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  // By default only STREAMINFO reaches the metadata callback; without this call the comments would
  // stay empty.
  FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  FlacRead read;
  bool ok = FLAC__stream_decoder_init_file(decoder, path.c_str(), OnFlacFrame, OnFlacMetadata, OnFlacError,
                                           &read) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
  ok = ok && FLAC__stream_decoder_process_until_end_of_stream(decoder);
  ok = ok && FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
  // finish() checks the MD5 sum of the whole stream against the header's.
  ok = FLAC__stream_decoder_finish(decoder) && ok;
  FLAC__stream_decoder_delete(decoder);
  if (!ok || read.failed) return std::nullopt;
  return std::move(read.audio);
}

std::optional<DecodedAudio> DecodeOggFile(const std::filesystem::path& path) {
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0) return std::nullopt;
  DecodedAudio audio;
  const vorbis_info* info = ov_info(&file, -1);
  audio.rate = static_cast<int>(info->rate);
  audio.channels = info->channels;
  if (const vorbis_comment* comments = ov_comment(&file, -1)) {
    for (int i = 0; i < comments->comments; ++i) {
      AddComment(audio,
                 std::string_view(comments->user_comments[i], static_cast<size_t>(comments->comment_lengths[i])));
    }
  }
  char buffer[8192];
  int section = 0;
  bool ok = true;
  for (;;) {
    // Asks for little-endian, 2-byte, signed samples. The result counts bytes, hence the halving
    // below: 4096 bytes are 2048 samples. Zero is the end, and a negative value is a gap or
    // damaged data.
    const long got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
    if (got == 0) break;
    if (got < 0) {
      ok = false;
      break;
    }
    const auto* samples = reinterpret_cast<const int16_t*>(buffer);
    audio.samples.insert(audio.samples.end(), samples, samples + got / 2);
  }
  ov_clear(&file);
  if (!ok) return std::nullopt;
  return audio;
}

// For {100, 100} against {100, 90} the signal is 20000 and the error 100, so the result is about
// 23 dB. A surplus tail is ignored and an empty input gives +inf, so lengths need a check of their
// own.
double SignalToErrorDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
  const size_t n = std::min(reference.size(), decoded.size());
  double signal = 0;
  double error = 0;
  for (size_t i = 0; i < n; ++i) {
    signal += double(reference[i]) * reference[i];
    const double d = double(reference[i]) - decoded[i];
    error += d * d;
  }
  if (error == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(signal / error);
}

}  // namespace miravo::test
