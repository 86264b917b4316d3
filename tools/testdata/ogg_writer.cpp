/*
 * Encodes PCM to an Ogg Vorbis file with libvorbis and decodes such a file back. WriteOggVorbis
 * sends three header packets and then the audio down one path: samples to analysis blocks, blocks
 * to packets, packets to pages, pages to the file. The library states are set up in order of
 * dependence and cleared in reverse; a failed page write ends the main loop but still reaches that
 * cleanup.
 */
#include "tools/testdata/ogg_writer.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace miravo::testdata {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

bool WritePage(FILE* out, const ogg_page& page) {
  return std::fwrite(page.header, 1, page.header_len, out) == static_cast<size_t>(page.header_len) &&
         std::fwrite(page.body, 1, page.body_len, out) == static_cast<size_t>(page.body_len);
}

}  // namespace

bool WriteOggVorbis(const std::string& path, const std::vector<int16_t>& pcm, const OggSpec& spec) {
  std::unique_ptr<FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
  if (!out) return false;

  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, spec.channels, spec.rate, spec.quality) != 0) {
    vorbis_info_clear(&vi);
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  // The arrays are sized once: vorbis_comment_add grows them by one entry a
  // call, which copies them every time under a sanitizer's allocator (a file
  // with 100,000 comments took minutes). vorbis_comment_clear frees them.
  const size_t n = spec.comments.size();
  // The spare entry leaves a null pointer after the last comment and keeps the size above zero
  // when there are none.
  vc.user_comments = static_cast<char**>(std::calloc(n + 1, sizeof(char*)));
  vc.comment_lengths = static_cast<int*>(std::calloc(n + 1, sizeof(int)));
  for (size_t i = 0; i < n; ++i) {
    vc.user_comments[i] = strdup(spec.comments[i].c_str());
    vc.comment_lengths[i] = static_cast<int>(std::strlen(vc.user_comments[i]));  // as vorbis_comment_add counts
  }
  vc.comments = static_cast<int>(n);

  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x4D495241);  // a fixed serial keeps files reproducible

  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  bool ok = true;
  // Flushed rather than paged out, so that the first audio packet starts on a new page, as Vorbis
  // in Ogg requires.
  ogg_page page;
  while (ok && ogg_stream_flush(&os, &page) != 0) ok = WritePage(out.get(), page);

  const size_t frames = pcm.size() / spec.channels;
  constexpr size_t kChunk = 4096;
  size_t done = 0;
  bool eos = false;
  while (ok && !eos) {
    // 10000 frames go in as 4096, 4096 and 1808; the next round finds 0 left and tells the encoder
    // that the input has ended.
    const size_t n = std::min(kChunk, frames - done);
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t f = 0; f < n; ++f) {
        for (int c = 0; c < spec.channels; ++c) {
          buffer[c][f] = pcm[(done + f) * spec.channels + c] / 32768.0f;
        }
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      done += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      // No packet is taken here: the bitrate manager collects the block and hands packets out
      // below.
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ok && ogg_stream_pageout(&os, &page) != 0) {
          ok = WritePage(out.get(), page);
          // Only the stream's last page ends the loop; stopping when the samples run out would
          // lose what the encoder still holds.
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }

  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  // Buffered bytes may fail to reach the file only now, and FileCloser ignores what fclose
  // returns.
  return ok && std::fflush(out.get()) == 0;
}

std::vector<int16_t> DecodeOggVorbis(const std::string& path) {
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) return {};
  std::vector<int16_t> pcm;
  char buffer[4096];
  int section = 0;
  for (;;) {
    const long n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
    // A gap in the data is no reason to stop; 0 is the end and other negative values are errors.
    if (n == OV_HOLE) continue;
    if (n <= 0) break;
    const auto* s = reinterpret_cast<const int16_t*>(buffer);
    pcm.insert(pcm.end(), s, s + n / 2);
  }
  ov_clear(&vf);
  return pcm;
}

}  // namespace miravo::testdata
