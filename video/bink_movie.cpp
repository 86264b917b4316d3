/*
 * Maps the movie file, reads its header and frame index, opens a picture decoder and a sound
 * decoder for each track, and adds up the sound the packets announce. Later requests split the
 * wanted frame out of the mapped bytes again and pass its packet through Send to libavcodec.
 * Pictures and sound share one packet and one frame object, so either kind of decode ends the
 * previous result. After a jump, the caller flushes the picture decoder and decodes forward from
 * the keyframe. Times come from the header's frame rate, sound positions from the sums made at
 * opening.
 */
#include "video/bink_movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include "platform/byte_order.h"
#include "platform/regular_file.h"

namespace miravo::video {

namespace {

// Caps what one packet may add to the running sums: at 44100 Hz, 176400 samples per channel.
constexpr int kMaxSecondsInPacket = 4;

// A decoder with `extradata` (copied, padded as libavcodec wants it).
AVCodecContext* OpenDecoder(AVCodecID id, uint32_t extradata, const std::function<void(AVCodecContext*)>& set) {
  const AVCodec* codec = avcodec_find_decoder(id);
  if (codec == nullptr) return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (context == nullptr) return nullptr;
  // Must come from libavutil's allocator, because avcodec_free_context frees it together with the
  // context.
  context->extradata = static_cast<uint8_t*>(av_mallocz(4 + AV_INPUT_BUFFER_PADDING_SIZE));
  if (context->extradata != nullptr) {
    // Lowest byte first, so a tag read as 0x694B4942 becomes the bytes 42 49 4B 69 again, "BIKi".
    for (int i = 0; i < 4; ++i) context->extradata[i] = static_cast<uint8_t>(extradata >> (8 * i));
    context->extradata_size = 4;
  }
  set(context);
  // `set` has to run before this: the decoder reads the tag, size, rate and channel layout while
  // it opens.
  if (context->extradata == nullptr || avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return nullptr;
  }
  return context;
}

}  // namespace

// Runs after the body of ~BinkMovie, so the decoders are gone before the bytes are unmapped.
BinkMovie::Mapping::~Mapping() {
  if (data != nullptr) munmap(data, size);
}

std::unique_ptr<BinkMovie> BinkMovie::Open(const std::string& path, std::string* error) {
  // A damaged packet is the caller's to handle (it is heard as silence);
  // libavcodec's own report of it would only fill the terminal.
  static std::once_flag quiet;
  // The log level is global to the process, so setting it once is enough.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
  std::unique_ptr<BinkMovie> movie(new BinkMovie);
  uint64_t size = 0;
  const int fd = platform::OpenRegularFile(path, &size);
  if (fd < 0) {
    *error = "no such file: " + path;
    return nullptr;
  }
  // mmap refuses a length of zero; an empty file therefore ends in the read error below.
  if (size > 0) {
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data != MAP_FAILED) {
      movie->file_.data = data;
      movie->file_.size = size;
    }
  }
  // The mapping outlives the descriptor.
  close(fd);
  if (movie->file_.data == nullptr) {
    *error = "the file could not be read";
    return nullptr;
  }
  movie->bytes_ = {static_cast<const uint8_t*>(movie->file_.data), movie->file_.size};
  std::optional<BinkHeader> header = ReadBinkHeader(movie->bytes_, error);
  if (!header) return nullptr;
  // Has to be in place before the loops below, since channels() and rate() read header_.
  movie->header_ = std::move(*header);
  const BinkHeader& h = movie->header_;

  movie->video_ = OpenDecoder(AV_CODEC_ID_BINKVIDEO, h.videoFlags, [&h](AVCodecContext* c) {
    c->codec_tag = h.codecTag;  // the decoder reads the Bink version from it
    c->width = static_cast<int>(h.width);
    c->height = static_cast<int>(h.height);
  });
  if (movie->video_ == nullptr) {
    *error = "no installed decoder plays Bink video";
    return nullptr;
  }
  for (const BinkAudioTrack& track : h.audio) {
    const int channels = track.stereo() ? 2 : 1;
    // A decoder that fails to open is stored as nullptr, not skipped, so audio_ keeps the header's
    // track numbers and the movie still plays.
    movie->audio_.push_back(OpenDecoder(track.dct() ? AV_CODEC_ID_BINKAUDIO_DCT : AV_CODEC_ID_BINKAUDIO_RDFT,
                                        h.codecTag, [&](AVCodecContext* c) {
                                          c->sample_rate = track.sampleRate;
                                          av_channel_layout_default(&c->ch_layout, channels);
                                        }));
  }
  // Each audio packet starts with the bytes of 16-bit sound it decodes to:
  // their running sums time every frame's sound.
  movie->soundBefore_.assign(h.audio.size(), std::vector<int64_t>(h.frameCount + 1, 0));
  for (uint32_t i = 0; i < h.frameCount; ++i) {
    const std::optional<BinkFramePackets> packets = ReadBinkFrame(movie->bytes_, h, i);
    for (size_t t = 0; t < h.audio.size(); ++t) {
      // Stays zero for an unreadable frame or an empty packet. A stereo packet announcing 7680
      // bytes gives 7680 / (2 * 2) = 1920 samples per channel.
      int64_t samples = 0;
      if (packets && packets->audio[t].size() > 4) {
        // No real packet holds seconds of sound: a larger figure is damage.
        samples = std::min<int64_t>(
            platform::LittleEndian32(packets->audio[t].data()) / (2 * static_cast<uint32_t>(movie->channels(t))),
            int64_t{kMaxSecondsInPacket} * movie->rate(t));
      }
      movie->soundBefore_[t][i + 1] = movie->soundBefore_[t][i] + samples;
    }
  }
  movie->packet_ = av_packet_alloc();
  movie->frame_ = av_frame_alloc();
  if (movie->packet_ == nullptr || movie->frame_ == nullptr) {
    *error = "out of memory";
    return nullptr;
  }
  return movie;
}

// These calls accept null pointers, so a movie given up halfway through Open is cleaned up here
// too.
BinkMovie::~BinkMovie() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&video_);
  for (AVCodecContext*& context : audio_) avcodec_free_context(&context);
}

// Multiplies before dividing, so rounding does not build up: at 30/1, frame 1 starts at 33333333
// ns and frame 3 at exactly 100000000. The product can pass 64 bits, hence __int128.
int64_t BinkMovie::FrameTime(uint32_t index) const {
  // fpsNumerator frames every fpsDenominator seconds.
  return static_cast<int64_t>(static_cast<__int128>(index) * header_.fpsDenominator * 1'000'000'000 /
                              header_.fpsNumerator);
}

uint32_t BinkMovie::FrameAt(int64_t ns) const {
  if (ns <= 0) return 0;
  // Can land one frame low: at 30/1, 33333333 ns gives 0 here although FrameTime(1) is 33333333;
  // the check below moves it to 1.
  auto frame = static_cast<int64_t>(static_cast<__int128>(ns) * header_.fpsNumerator /
                                    (static_cast<__int128>(header_.fpsDenominator) * 1'000'000'000));
  frame = std::min<int64_t>(frame, header_.frameCount - 1);
  // FrameTime rounds down: the frame that starts at `ns` itself is that frame.
  if (frame + 1 < header_.frameCount && FrameTime(static_cast<uint32_t>(frame + 1)) <= ns) ++frame;
  return static_cast<uint32_t>(frame);
}

uint32_t BinkMovie::KeyframeAtOrBefore(uint32_t index) const {
  // An index past the end counts as the last frame. The walk stops at frame 0 even if that is not
  // marked as a keyframe.
  index = std::min(index, header_.frameCount - 1);
  while (index > 0 && !header_.frames[index].keyframe) --index;
  return index;
}

void BinkMovie::RestartPictures() { avcodec_flush_buffers(video_); }

void BinkMovie::RestartSound() {
  for (AVCodecContext* context : audio_)
    if (context != nullptr) avcodec_flush_buffers(context);
}

bool BinkMovie::Send(AVCodecContext* context, std::span<const uint8_t> data) {
  // av_new_packet overwrites the fields without freeing them, so the last packet's bytes must be
  // released first.
  av_packet_unref(packet_);
  if (data.empty() || data.size() > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
      av_new_packet(packet_, static_cast<int>(data.size())) < 0) {
    return false;
  }
  // Copied because libavcodec reads beyond the data's end: av_new_packet adds the padding it
  // needs, which a packet inside the mapping lacks.
  std::memcpy(packet_->data, data.data(), data.size());
  return avcodec_send_packet(context, packet_) >= 0;
}

bool BinkMovie::DecodePicture(uint32_t index, BinkPicture* picture) {
  const std::optional<BinkFramePackets> packets = ReadBinkFrame(bytes_, header_, index);
  if (!packets || !Send(video_, packets->video)) return false;
  av_frame_unref(frame_);
  if (avcodec_receive_frame(video_, frame_) < 0) return false;
  // Both formats lay out their first three planes alike; an alpha plane is ignored.
  if (frame_->format != AV_PIX_FMT_YUV420P && frame_->format != AV_PIX_FMT_YUVA420P) return false;
  for (int p = 0; p < 3; ++p) {
    // Points into frame_ without copying, so a DecodeSound call ends the picture's life as well.
    picture->plane[p] = frame_->data[p];
    picture->stride[p] = frame_->linesize[p];
  }
  picture->width = frame_->width;
  picture->height = frame_->height;
  return true;
}

bool BinkMovie::DecodeSound(uint32_t index, size_t track, std::vector<float>* samples) {
  if (track >= audio_.size() || audio_[track] == nullptr) return false;
  const std::optional<BinkFramePackets> packets = ReadBinkFrame(bytes_, header_, index);
  if (!packets) return false;
  const std::span<const uint8_t> packet = packets->audio[track];
  // The first four bytes are only the announced length.
  if (packet.size() <= 4) return true;  // no sound in this frame
  AVCodecContext* context = audio_[track];
  if (!Send(context, packet)) return false;
  const int channels = context->ch_layout.nb_channels;
  // One packet may yield several blocks; EAGAIN means that it is used up.
  for (;;) {
    av_frame_unref(frame_);
    const int r = avcodec_receive_frame(context, frame_);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    const auto frames = static_cast<size_t>(frame_->nb_samples);
    const size_t at = samples->size();
    samples->resize(at + frames * static_cast<size_t>(channels));
    // Taken after the resize, which may move the vector's storage.
    float* out = samples->data() + at;
    if (frame_->format == AV_SAMPLE_FMT_FLTP) {
      for (int c = 0; c < channels; ++c) {
        // Planar sound has one array per channel; in stereo, sample i of channel 1 goes to out[2 *
        // i + 1].
        const auto* in = reinterpret_cast<const float*>(frame_->extended_data[c]);
        for (size_t i = 0; i < frames; ++i)
          out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = in[i];
      }
    } else if (frame_->format == AV_SAMPLE_FMT_FLT) {
      std::memcpy(out, frame_->extended_data[0], frames * static_cast<size_t>(channels) * sizeof(float));
    } else {
      // Takes back the room added for this block; blocks already appended from the same packet
      // stay.
      samples->resize(at);
      return false;
    }
  }
}

int64_t BinkMovie::SoundBefore(uint32_t index, size_t track) const {
  if (track >= soundBefore_.size()) return 0;
  // Entry frameCount is the track's total, so a frame's own length is SoundBefore(i + 1) minus
  // SoundBefore(i), even for the last frame.
  return soundBefore_[track][std::min<size_t>(index, header_.frameCount)];
}

}  // namespace miravo::video
