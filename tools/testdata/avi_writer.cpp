/*
 * Builds a complete AVI file in memory: headers, then pictures with their share of the sound, then
 * an index. Chunks are opened with a size of 0 that is filled in on closing, so they must be
 * closed from the innermost outwards. The index is gathered while the pictures and sound are
 * written and follows them.
 */
#include "tools/testdata/avi_writer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace miravo::testdata {
namespace {

class Bytes {
 public:
  void Tag(std::string_view fourcc) { out_.insert(out_.end(), fourcc.begin(), fourcc.end()); }
  void U16(uint32_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Raw(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
  // Opens a chunk (or a LIST/RIFF with its type); Close writes its size.
  size_t Open(std::string_view fourcc, std::string_view type = {}) {
    Tag(fourcc);
    // The position of the size field, which Close needs back. The type is written after it and so
    // counts towards the size.
    const size_t at = out_.size();
    U32(0);
    if (!type.empty()) Tag(type);
    return at;
  }
  void Close(size_t at) {
    // Counts everything up to the end of the buffer, less the size field itself. Three bytes of
    // content give size 3 and one padding byte, which only the enclosing chunk's size includes.
    const uint32_t size = static_cast<uint32_t>(out_.size() - at - 4);
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(size >> (8 * i));
    if (size % 2) out_.push_back(0);  // chunks are padded to even sizes
  }
  size_t size() const { return out_.size(); }
  // Moves the buffer out, so it has to be the last call.
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

// 56 bytes: fccType, fccHandler, flags, priority and language, initial
// frames, scale, rate, start, length, buffer size, quality, sample size and
// the frame rectangle.
void StreamHeader(Bytes& b, std::string_view type, std::string_view handler, uint32_t scale, uint32_t rate,
                  uint32_t length, uint32_t bufferSize, uint32_t sampleSize, int width, int height) {
  const size_t at = b.Open("strh");
  b.Tag(type);
  b.Tag(handler);
  b.U32(0);
  b.U32(0);
  b.U32(0);
  b.U32(scale);
  b.U32(rate);
  b.U32(0);
  b.U32(length);
  b.U32(bufferSize);
  b.U32(0xFFFFFFFF);
  b.U32(sampleSize);
  b.U16(0);
  b.U16(0);
  b.U16(static_cast<uint32_t>(width));
  b.U16(static_cast<uint32_t>(height));
  b.Close(at);
}

}  // namespace

// Picture 0 gives 40, 200, 90 and picture 1 gives 77, 147, 119. For n from 0 up no value exceeds
// 239, so the white bar always stands out.
Rgb AviFrameColour(int n) {
  return {static_cast<uint8_t>(40 + (n * 37) % 200), static_cast<uint8_t>(200 - (n * 53) % 160),
          static_cast<uint8_t>(90 + (n * 29) % 150)};
}

// The frame rate and the channel count must not be 0: both are divisors, the channel count even
// without sound. Empty PCM leaves out the sound stream.
std::vector<uint8_t> AviFile(const AviSpec& spec) {
  const int w = spec.width, h = spec.height;
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 and takes 16.
  const uint32_t rowBytes = static_cast<uint32_t>((w * 3 + 3) / 4 * 4);
  const uint32_t frameBytes = rowBytes * static_cast<uint32_t>(h);
  const bool audio = !spec.pcm.empty();
  const uint32_t blockAlign = static_cast<uint32_t>(spec.channels) * 2;
  const size_t audioFrames = spec.pcm.size() / static_cast<size_t>(spec.channels);
  // The sound cut into one piece per picture.
  const size_t perFrame = spec.frames > 0 ? (audioFrames + spec.frames - 1) / spec.frames : 0;

  Bytes b;
  const size_t riff = b.Open("RIFF", "AVI ");
  const size_t hdrl = b.Open("LIST", "hdrl");
  const size_t avih = b.Open("avih");
  // Microseconds per picture: 40000 at 25 pictures a second.
  b.U32(static_cast<uint32_t>(1000000 / spec.framesPerSecond));
  b.U32(frameBytes * static_cast<uint32_t>(spec.framesPerSecond) +
        (audio ? static_cast<uint32_t>(spec.rate) * blockAlign : 0));
  b.U32(0);
  b.U32(0x10);  // has an index
  b.U32(static_cast<uint32_t>(spec.frames));
  b.U32(0);
  b.U32(audio ? 2 : 1);
  b.U32(frameBytes);
  b.U32(static_cast<uint32_t>(w));
  b.U32(static_cast<uint32_t>(h));
  for (int i = 0; i < 4; ++i) b.U32(0);
  b.Close(avih);

  const size_t video = b.Open("LIST", "strl");
  StreamHeader(b, "vids", "DIB ", 1, static_cast<uint32_t>(spec.framesPerSecond),
               static_cast<uint32_t>(spec.frames), frameBytes, 0, w, h);
  const size_t vf = b.Open("strf");
  // The size of this header, which the fields up to the four zeros add up to.
  b.U32(40);
  b.U32(static_cast<uint32_t>(w));
  b.U32(static_cast<uint32_t>(h));  // positive: rows bottom first
  b.U16(1);
  b.U16(24);
  b.U32(0);  // uncompressed
  b.U32(frameBytes);
  for (int i = 0; i < 4; ++i) b.U32(0);
  b.Close(vf);
  b.Close(video);

  if (audio) {
    const size_t sound = b.Open("LIST", "strl");
    // Rate divided by scale gives sample frames per second: 176400 / 4 = 44100 for 16-bit stereo.
    // The explicit length keeps the four zero bytes, which a plain literal would lose, shortening
    // the header.
    StreamHeader(b, "auds", std::string_view("\0\0\0\0", 4), blockAlign,
                 static_cast<uint32_t>(spec.rate) * blockAlign, static_cast<uint32_t>(audioFrames),
                 static_cast<uint32_t>(perFrame) * blockAlign, blockAlign, 0, 0);
    const size_t af = b.Open("strf");
    b.U16(1);  // PCM
    b.U16(static_cast<uint32_t>(spec.channels));
    b.U32(static_cast<uint32_t>(spec.rate));
    b.U32(static_cast<uint32_t>(spec.rate) * blockAlign);
    b.U16(blockAlign);
    b.U16(16);
    b.Close(af);
    b.Close(sound);
  }
  b.Close(hdrl);

  struct IndexEntry {
    const char* id;
    uint32_t offset, size;
  };
  std::vector<IndexEntry> index;
  const size_t movi = b.Open("LIST", "movi");
  // `movi` is the place of the size field, so the type lies 4 bytes on and the first chunk gets
  // offset 4.
  const size_t moviData = movi + 4;  // index offsets count from the "movi" type
  // Starts as zeros, and the loops below write only pixels, so the row padding stays 0.
  std::vector<uint8_t> frame(frameBytes);
  size_t audioDone = 0;
  for (int n = 0; n < spec.frames; ++n) {
    const Rgb c = AviFrameColour(n);
    // The bar moves 4 pixels per picture and starts again at the left: with a width of 64, picture
    // 16 has it at 0. The max avoids a remainder by 0.
    const int bar = (n * 4) % std::max(w, 1);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = frame.data() + static_cast<size_t>(y) * rowBytes;
      for (int x = 0; x < w; ++x) {
        const bool onBar = x >= bar && x < bar + 4;
        // Pixels are stored blue first.
        row[x * 3 + 0] = onBar ? 255 : c.b;
        row[x * 3 + 1] = onBar ? 255 : c.g;
        row[x * 3 + 2] = onBar ? 255 : c.r;
      }
    }
    // Taken before Open so that the offset points at the chunk's tag; the size leaves out any
    // padding.
    index.push_back({"00db", static_cast<uint32_t>(b.size() - moviData), frameBytes});
    const size_t chunk = b.Open("00db");
    b.Raw(frame.data(), frame.size());
    b.Close(chunk);
    // Rounding up can use up the sound early: 4 frames over 3 pictures go out as 2 and 2, and the
    // third picture gets no sound chunk.
    if (audio && audioDone < audioFrames) {
      const size_t take = std::min(perFrame, audioFrames - audioDone);
      const size_t bytes = take * blockAlign;
      index.push_back({"01wb", static_cast<uint32_t>(b.size() - moviData), static_cast<uint32_t>(bytes)});
      const size_t piece = b.Open("01wb");
      std::vector<uint8_t> le(bytes);
      for (size_t i = 0; i < take * static_cast<size_t>(spec.channels); ++i) {
        // Split by hand so that the low byte comes first on any machine.
        const auto s = static_cast<uint16_t>(spec.pcm[audioDone * static_cast<size_t>(spec.channels) + i]);
        le[2 * i] = static_cast<uint8_t>(s);
        le[2 * i + 1] = static_cast<uint8_t>(s >> 8);
      }
      b.Raw(le.data(), le.size());
      b.Close(piece);
      audioDone += take;
    }
  }
  // Closed before the index is opened, which makes the index a neighbour of this list and not part
  // of it.
  b.Close(movi);

  const size_t idx1 = b.Open("idx1");
  for (const IndexEntry& e : index) {
    b.Tag(e.id);
    b.U32(0x10);  // a key frame
    b.U32(e.offset);
    b.U32(e.size);
  }
  b.Close(idx1);
  // Closed last, as its size spans all the chunks above.
  b.Close(riff);
  return b.Take();
}

}  // namespace miravo::testdata
