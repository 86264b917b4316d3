#include "soundtrack/wav_tagged_writer.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/stream_header.h"
#include "platform/byte_order.h"

namespace miravo::soundtrack {

namespace {

namespace fs = std::filesystem;

// One INFO entry: its id, its size (the text and its NUL), the text, the
// NUL, and a pad byte when that size is odd.
void AppendInfoText(std::vector<uint8_t>& list, const char (&id)[5], const std::string& text) {
  list.insert(list.end(), id, id + 4);
  platform::AppendLittleEndian32(list, static_cast<uint32_t>(text.size() + 1));
  list.insert(list.end(), text.begin(), text.end());
  list.push_back(0);
  if (list.size() % 2 != 0) list.push_back(0);
}

// The LIST/INFO chunk of the tags, header included; empty when there is
// nothing to say.
std::vector<uint8_t> InfoListChunk(const TrackTags& tags) {
  std::vector<uint8_t> list{'L', 'I', 'S', 'T', 0, 0, 0, 0, 'I', 'N', 'F', 'O'};
  if (!tags.title.empty()) AppendInfoText(list, "INAM", tags.title);
  if (!tags.album.empty()) AppendInfoText(list, "IPRD", tags.album);
  if (tags.trackNumber != 0) AppendInfoText(list, "ITRK", std::to_string(tags.trackNumber));
  if (list.size() == 12) return {};
  platform::StoreLittleEndian32(list.data() + 4, static_cast<uint32_t>(list.size() - 8));
  return list;
}

class WavTaggedWriter final : public AudioFileWriter {
 public:
  explicit WavTaggedWriter(const EncoderSettings& settings) : settings_(settings) {}

  bool Begin(const fs::path& target, int rate, int channels, const TrackTags& tags) override;
  bool Append(std::span<const uint8_t> pcm) override;
  bool Finish() override;
  const std::string& error() const override { return error_; }

 private:
  // Drops the unfinished file; `text` is what failed, the system's text and
  // the path.
  bool Fail(const std::string& text);
  // The WAV writer says the system's text and the path; what failed goes first.
  bool WavFailed(const std::string& what) { return Fail(what + ": " + wav_->error()); }

  const EncoderSettings settings_;
  std::optional<engine::WavFileWriter> wav_;  // while a file is open; removes it unless finished
  fs::path target_;
  std::optional<engine::SampleLoop> loop_;
  std::vector<uint8_t> info_;
  size_t frameBytes_ = 0;
  std::string error_;
};

bool WavTaggedWriter::Fail(const std::string& text) {
  if (error_.empty()) error_ = text;
  wav_.reset();
  return false;
}

bool WavTaggedWriter::Begin(const fs::path& target, int rate, int channels, const TrackTags& tags) {
  wav_.reset();
  error_.clear();
  target_ = target;
  if (channels != 1 && channels != 2) {
    return Fail("cannot encode: " + std::to_string(channels) + " channels: " + target.string());
  }
  if (rate <= 0) return Fail("cannot encode: a rate of " + std::to_string(rate) + ": " + target.string());
  loop_ = tags.loop;
  info_ = InfoListChunk(tags);
  frameBytes_ = 2 * static_cast<size_t>(channels);
  wav_.emplace();
  if (!wav_->Begin(target, engine::BuildStreamHeader(channels, rate), settings_.replaceExisting)) {
    return WavFailed("cannot create the file");
  }
  return true;
}

bool WavTaggedWriter::Append(std::span<const uint8_t> pcm) {
  if (!wav_) return false;
  if (pcm.size() % frameBytes_ != 0) {
    return Fail("cannot encode: not whole frames of " + std::to_string(frameBytes_ / 2) +
                " channels: " + target_.string());
  }
  return wav_->Append(pcm) || WavFailed("cannot write");
}

bool WavTaggedWriter::Finish() {
  if (!wav_) return false;
  if (!wav_->Finish(loop_, info_)) return WavFailed("cannot finish the file");
  wav_.reset();
  return true;
}

}  // namespace

std::unique_ptr<AudioFileWriter> MakeWavTaggedWriter(const EncoderSettings& settings) {
  return std::make_unique<WavTaggedWriter>(settings);
}

}  // namespace miravo::soundtrack
