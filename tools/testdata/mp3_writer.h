// MP3 files for tests, encoded by LAME from 16-bit PCM: constant or variable
// bitrate, with or without the "Xing"/"Info" header in the first frame, and a
// RIFF wrapper around MPEG data.
#pragma once

#include <cstdint>
#include <vector>

namespace miravo::testdata {

struct Mp3Encoding {
  int rate = 44100;          // 22,050 and below make MPEG-2 (or 2.5) streams
  int channels = 2;          // 1: the single-channel mode
  bool vbr = false;          // variable bitrate; its header is a "Xing" one
  int bitrateKbps = 128;     // constant bitrate
  bool writeHeader = false;  // CBR: an "Info" header in the first frame (VBR always has "Xing")
  bool noReservoir = false;  // every frame's main data inside itself
};

struct Mp3Stream {
  std::vector<uint8_t> bytes;  // the MPEG frames, nothing before or after
  int frames = 0;              // frames the encoder wrote, header frame included
  int encoderDelay = 0;        // samples
  int encoderPadding = 0;      // samples
};

// Encodes interleaved `pcm` of `encoding.channels` channels. An empty stream
// when LAME refuses the settings.
Mp3Stream EncodeMp3(const std::vector<int16_t>& pcm, const Mp3Encoding& encoding);

// A RIFF "WAVE" file of format 0x55 (MPEG layer III) whose "data" chunk holds
// `mpeg`, with a "fact" chunk before it.
std::vector<uint8_t> WrapMpegInRiff(const std::vector<uint8_t>& mpeg, int rate, int channels);

}  // namespace miravo::testdata
