/*
 * Encodes PCM to MP3 with LAME and wraps MPEG data in a RIFF file. EncodeMp3 takes one encoder
 * through settings, encoding, flush and header frame, in that order, and reads its frame count and
 * delays before closing it. WrapMpegInRiff can take the resulting bytes or other MPEG data; it
 * describes them by the caller's rate and channels and doesn't look at the frames.
 */
#include "tools/testdata/mp3_writer.h"
#include "platform/byte_order.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>

namespace miravo::testdata {

namespace {

using platform::AppendLittleEndian16;
using platform::AppendLittleEndian32;
void PutId(std::vector<uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

}  // namespace

Mp3Stream EncodeMp3(const std::vector<int16_t>& pcm, const Mp3Encoding& encoding) {
  Mp3Stream stream;
  lame_global_flags* lame = lame_init();
  if (!lame) return stream;
  lame_set_in_samplerate(lame, encoding.rate);
  // Set equal to the input rate because LAME may otherwise pick a lower output rate and resample.
  lame_set_out_samplerate(lame, encoding.rate);
  lame_set_num_channels(lame, encoding.channels);
  lame_set_mode(lame, encoding.channels == 1 ? MONO : JOINT_STEREO);
  lame_set_quality(lame, 5);
  if (encoding.vbr) {
    lame_set_VBR(lame, vbr_default);
    lame_set_VBR_q(lame, 4);
    lame_set_bWriteVbrTag(lame, 1);
  } else {
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, encoding.bitrateKbps);
    lame_set_bWriteVbrTag(lame, encoding.writeHeader ? 1 : 0);
  }
  lame_set_disable_reservoir(lame, encoding.noReservoir ? 1 : 0);
  // Checks and applies the settings, so they must all be made before it. The encoder is closed on
  // this path as well.
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return stream;
  }

  // Counts samples per channel, not MPEG frames. An incomplete last group is dropped: 5 stereo
  // values make 2 frames. The channel count must not be 0.
  const int frames = static_cast<int>(pcm.size() / static_cast<size_t>(encoding.channels));
  // 1.25 bytes per sample plus 7200 is LAME's bound for one encode call; the rest leaves room for
  // the flush, which writes into the same buffer. One second at 44100 gives 78709 bytes.
  std::vector<uint8_t> out(static_cast<size_t>(frames) * 5 / 4 + 7200 + 16384);
  int written = 0;
  if (frames > 0) {
    if (encoding.channels == 1) {
      std::vector<int16_t> mono(pcm.begin(), pcm.begin() + frames);
      // The call wants a left and a right buffer, so mono passes the same one twice.
      written =
          lame_encode_buffer(lame, mono.data(), mono.data(), frames, out.data(), static_cast<int>(out.size()));
    } else {
      written = lame_encode_buffer_interleaved(lame, const_cast<short*>(pcm.data()), frames, out.data(),
                                               static_cast<int>(out.size()));
    }
  }
  if (written >= 0) {
    // LAME holds samples back until it is flushed, so the last frames appear only here. A failed
    // encode skips this and ends as empty bytes; a failed flush keeps what was already written.
    const int flushed = lame_encode_flush(lame, out.data() + written, static_cast<int>(out.size()) - written);
    if (flushed >= 0) written += flushed;
  }
  out.resize(static_cast<size_t>(std::max(written, 0)));
  // The header frame is reserved at the start and completed at the end.
  if (lame_get_bWriteVbrTag(lame)) {
    uint8_t tag[4096];
    const size_t tagBytes = lame_get_lametag_frame(lame, tag, sizeof tag);
    // Replaces the reserved frame in place, so the audio frames don't move. It has to follow the
    // flush, when the totals are final.
    if (tagBytes > 0 && tagBytes <= out.size()) std::memcpy(out.data(), tag, tagBytes);
  }
  stream.bytes = std::move(out);
  stream.frames = lame_get_frameNum(lame);
  stream.encoderDelay = lame_get_encoder_delay(lame);
  stream.encoderPadding = lame_get_encoder_padding(lame);
  lame_close(lame);
  return stream;
}

std::vector<uint8_t> WrapMpegInRiff(const std::vector<uint8_t>& mpeg, int rate, int channels) {
  std::vector<uint8_t> out;
  out.reserve(mpeg.size() + 80);
  PutId(out, "RIFF");
  AppendLittleEndian32(out, 0);  // patched below
  PutId(out, "WAVE");
  PutId(out, "fmt ");
  // 18 bytes of general format fields and the 12 extra bytes announced by the value 12 below.
  AppendLittleEndian32(out, 30);  // MPEGLAYER3WAVEFORMAT
  AppendLittleEndian16(out, static_cast<uint16_t>(0x55));
  AppendLittleEndian16(out, static_cast<uint16_t>(channels));
  AppendLittleEndian32(out, static_cast<uint32_t>(rate));
  // Equals 128 kbit/s and stays so whatever the bitrate of `mpeg`.
  AppendLittleEndian32(out, 16000);  // average bytes per second
  AppendLittleEndian16(out, 1);
  AppendLittleEndian16(out, 0);
  AppendLittleEndian16(out, 12);
  AppendLittleEndian16(out, 1);
  AppendLittleEndian32(out, 2);
  AppendLittleEndian16(out, 417);
  AppendLittleEndian16(out, 1);
  AppendLittleEndian16(out, 1393);
  PutId(out, "fact");
  AppendLittleEndian32(out, 4);
  AppendLittleEndian32(out, 0);
  PutId(out, "data");
  AppendLittleEndian32(out, static_cast<uint32_t>(mpeg.size()));
  out.insert(out.end(), mpeg.begin(), mpeg.end());
  // RIFF chunks are padded to an even length. The pad counts in the RIFF size but not in the
  // chunk's: 417 bytes of `mpeg` start at 70, declare 417 and give a RIFF size of 480.
  if (mpeg.size() & 1) out.push_back(0);
  const auto riffBytes = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riffBytes >> (8 * i));
  return out;
}

}  // namespace miravo::testdata
