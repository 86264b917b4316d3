/*
 * Encodes interleaved 16-bit little-endian PCM to Ogg Vorbis in a temporary file, which is put in
 * the target's place only once the stream is complete. Calls go Begin, then Append as often as
 * needed, then Finish; a new Begin drops whatever was still in progress. Samples pass through the
 * Vorbis analysis into packets, the packets into Ogg pages, and the pages to the file. A failure
 * on the way records its message, releases the encoder and removes the temporary file, so later
 * Append and Finish calls return false until the next Begin.
 */
#include "soundtrack/vorbis_file_writer.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

namespace miravo::soundtrack {

namespace {

namespace fs = std::filesystem;

// Frames handed to the analysis at a time, so its buffer stays small
// whatever size of Append the caller uses.
constexpr size_t kBlockFrames = 4096;

// The text of an errno value; std::strerror may share one buffer between
// threads, and several writers run at once.
std::string ErrnoText(int error) { return std::generic_category().message(error); }

std::string VorbisErrorText(int code) {
  switch (code) {
    case OV_EIMPL: return "no Vorbis mode for this rate, channel count and quality";
    case OV_EINVAL: return "invalid encoder setting";
    case OV_EFAULT: return "internal encoder error";
    default: return "Vorbis error " + std::to_string(code);
  }
}

class VorbisFileWriter final : public AudioFileWriter {
 public:
  explicit VorbisFileWriter(const EncoderSettings& settings) : settings_(settings) {}
  ~VorbisFileWriter() override { Discard(); }
  VorbisFileWriter(const VorbisFileWriter&) = delete;
  VorbisFileWriter& operator=(const VorbisFileWriter&) = delete;

  bool Begin(const fs::path& target, int rate, int channels, const TrackTags& tags) override;
  bool Append(std::span<const uint8_t> pcm) override;
  bool Finish() override;
  const std::string& error() const override { return error_; }

 private:
  bool Fail(const std::string& what, const std::string& detail);
  void Discard();
  // Releases the encoder's state, whichever parts were set up.
  void ClearEncoder();
  bool WritePage(const ogg_page& page);
  // Encodes what the analysis has whole blocks for and writes every page
  // that is complete (all of them once the end of the stream is marked).
  bool Drain();
  bool FlushPages();

  const EncoderSettings settings_;
  vorbis_info info_{};
  vorbis_comment comments_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  ogg_stream_state stream_{};
  // One flag for each stage of the setup, as Begin can fail between them; dspReady_ covers both
  // dsp_ and block_.
  bool infoReady_ = false, dspReady_ = false, streamReady_ = false;
  // Non-null only while an unfinished file is open; Append and Finish use it as their test for
  // that, and Discard as its sign that temporary_ must go.
  std::FILE* file_ = nullptr;
  fs::path target_, temporary_;
  int channels_ = 0;
  std::string error_;
};

// Keeps the first error until Begin clears it, and returns false so that callers can return its
// result directly. The caller's errno text is built before Discard runs, so the cleanup cannot
// change it.
bool VorbisFileWriter::Fail(const std::string& what, const std::string& detail) {
  if (error_.empty()) error_ = what + ": " + detail + ": " + target_.string();
  Discard();
  return false;
}

// Tears down in the reverse order of Begin, since the block refers to the dsp state and that to
// info_. The flags are reset at the end, so a second call does nothing.
void VorbisFileWriter::ClearEncoder() {
  if (streamReady_) ogg_stream_clear(&stream_);
  if (dspReady_) {
    vorbis_block_clear(&block_);
    vorbis_dsp_clear(&dsp_);
  }
  if (infoReady_) {
    vorbis_comment_clear(&comments_);
    vorbis_info_clear(&info_);
  }
  streamReady_ = dspReady_ = infoReady_ = false;
}

void VorbisFileWriter::Discard() {
  ClearEncoder();
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ignored;
    // The error_code overload does not throw on a failed removal, which matters because the
    // destructor comes through here.
    fs::remove(temporary_, ignored);
  }
}

bool VorbisFileWriter::WritePage(const ogg_page& page) {
  const auto headerBytes = static_cast<size_t>(page.header_len);
  const auto bodyBytes = static_cast<size_t>(page.body_len);
  if (std::fwrite(page.header, 1, headerBytes, file_) != headerBytes ||
      std::fwrite(page.body, 1, bodyBytes, file_) != bodyBytes) {
    // A short write that left errno at 0 is reported as EIO, not as success. Fail has also cleared
    // the stream, so callers must leave their page loops at once.
    return Fail("cannot write", ErrnoText(errno ? errno : EIO));
  }
  return true;
}

bool VorbisFileWriter::FlushPages() {
  ogg_page page;
  // Unlike ogg_stream_pageout, a flush also gives out pages that are not yet full.
  while (ogg_stream_flush(&stream_, &page) != 0) {
    if (!WritePage(page)) return false;
  }
  return true;
}

bool VorbisFileWriter::Drain() {
  while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
    if (vorbis_analysis(&block_, nullptr) != 0 || vorbis_bitrate_addblock(&block_) != 0) {
      return Fail("cannot encode", "the Vorbis analysis failed");
    }
    ogg_packet packet;
    while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
      if (ogg_stream_packetin(&stream_, &packet) != 0) return Fail("cannot encode", "the Ogg stream failed");
      ogg_page page;
      while (ogg_stream_pageout(&stream_, &page) != 0) {
        if (!WritePage(page)) return false;
      }
    }
  }
  return true;
}

bool VorbisFileWriter::Begin(const fs::path& target, int rate, int channels, const TrackTags& tags) {
  Discard();
  error_.clear();
  target_ = target;
  channels_ = channels;
  if (channels != 1 && channels != 2) return Fail("cannot encode", std::to_string(channels) + " channels");
  if (rate <= 0) return Fail("cannot encode", "a rate of " + std::to_string(rate));

  vorbis_info_init(&info_);
  vorbis_comment_init(&comments_);
  // Set before the encoder setup, so that a rejected rate or quality still gets both structures
  // cleared.
  infoReady_ = true;
  if (const int code = vorbis_encode_init_vbr(&info_, channels, rate, settings_.vorbisQuality)) {
    return Fail("cannot start the Vorbis encoder", VorbisErrorText(code));
  }
  if (!tags.title.empty()) vorbis_comment_add_tag(&comments_, "TITLE", tags.title.c_str());
  if (!tags.album.empty()) vorbis_comment_add_tag(&comments_, "ALBUM", tags.album.c_str());
  if (tags.trackNumber != 0) {
    vorbis_comment_add_tag(&comments_, "TRACKNUMBER", std::to_string(tags.trackNumber).c_str());
  }
  if (tags.loop) {
    vorbis_comment_add_tag(&comments_, "LOOPSTART", std::to_string(tags.loop->start).c_str());
    // The tag holds a length, not an end: a loop from 1000 to 5000 gives 4000.
    vorbis_comment_add_tag(&comments_, "LOOPLENGTH", std::to_string(tags.loop->end - tags.loop->start).c_str());
  }
  if (vorbis_analysis_init(&dsp_, &info_) != 0) return Fail("cannot start the Vorbis encoder", "analysis setup");
  vorbis_block_init(&dsp_, &block_);
  dspReady_ = true;
  std::random_device random;
  // The serial number identifies the logical stream within Ogg data; the mask keeps it
  // non-negative as an int.
  ogg_stream_init(&stream_, static_cast<int>(random() & 0x7FFFFFFF));
  streamReady_ = true;

  // Created only after the encoder has accepted the settings, so a refused setting leaves no file
  // behind.
  file_ = engine::CreateFileBeside(target, &temporary_);
  if (!file_) return Fail("cannot create the file", ErrnoText(errno));

  ogg_packet identification, comment, codebooks;
  if (vorbis_analysis_headerout(&dsp_, &comments_, &identification, &comment, &codebooks) != 0) {
    return Fail("cannot start the Vorbis encoder", "no headers");
  }
  ogg_stream_packetin(&stream_, &identification);
  ogg_stream_packetin(&stream_, &comment);
  ogg_stream_packetin(&stream_, &codebooks);
  // The audio begins on a page of its own, after the three headers.
  return FlushPages();
}

bool VorbisFileWriter::Append(std::span<const uint8_t> pcm) {
  if (!file_) return false;
  const size_t frameBytes = 2 * static_cast<size_t>(channels_);
  if (pcm.size() % frameBytes != 0) {
    return Fail("cannot encode", "not whole frames of " + std::to_string(channels_) + " channels");
  }
  const size_t totalFrames = pcm.size() / frameBytes;
  // 10,000 frames go in as 4096, 4096 and 1808. An empty span skips the loop, so it never reports
  // 0 frames to the analysis, which would mark the end of the stream.
  for (size_t done = 0; done < totalFrames;) {
    const size_t frames = std::min(kBlockFrames, totalFrames - done);
    // Fetched anew each round, because the library may move its buffer as it grows or is consumed.
    float** buffer = vorbis_analysis_buffer(&dsp_, static_cast<int>(frames));
    const uint8_t* in = pcm.data() + done * frameBytes;
    for (size_t i = 0; i < frames; ++i) {
      for (int c = 0; c < channels_; ++c, in += 2) {
        // The low byte comes first whatever the host's byte order: 0x00 0x80 becomes -32768 and so
        // -1.0, while 0xFF 0x7F becomes 32767, just under 1.0.
        buffer[c][i] = static_cast<float>(static_cast<int16_t>(in[0] | in[1] << 8)) / 32768.0f;
      }
    }
    vorbis_analysis_wrote(&dsp_, static_cast<int>(frames));
    if (!Drain()) return false;
    done += frames;
  }
  return true;
}

bool VorbisFileWriter::Finish() {
  if (!file_) return false;
  // The end of the input: the last packet's granule position then says how
  // many frames the stream holds, and its page ends the stream.
  vorbis_analysis_wrote(&dsp_, 0);
  if (!Drain() || !FlushPages()) return false;
  ClearEncoder();
  const engine::Placement placed =
      engine::PlaceFinishedFile(file_, temporary_, target_, settings_.replaceExisting);
  // Cleared before the result is looked at, so that Fail and the destructor do not close the
  // handle or remove temporary_ after the placement.
  file_ = nullptr;
  return placed.error == 0 || Fail(placed.what(), ErrnoText(placed.error));
}

}  // namespace

std::unique_ptr<AudioFileWriter> MakeVorbisFileWriter(const EncoderSettings& settings) {
  return std::make_unique<VorbisFileWriter>(settings);
}

}  // namespace miravo::soundtrack
