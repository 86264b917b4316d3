// ID3v1 and ID3v2 tags, MPEG stream information, the first-frame search and
// Vorbis loop comments: every reader of a file's head.
#include <string_view>
#include <vector>

#include "engine/loop_tags.h"
#include "engine/mpeg_stream.h"
#include "tags/id3v1_tag.h"
#include "tags/id3v2_tag.h"
#include "tags/mp3_info.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miravo;
  fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.Byte();
  const auto bytes = in.Rest();
  switch (choice % 5) {
    case 0: {
      tags::CId3tagv2 tag;
      if (tag.Parse(bytes) == 0) {
        for (const char* id : {"TIT2", "TPE1", "TALB", "COMM", "WXXX", "TCON"}) tag.GetFrameText(id);
        tag.year();
        tag.genre();
      }
      break;
    }
    case 1: {
      tags::CId3tagv1 tag;
      tag.Parse(bytes);
      break;
    }
    case 2: {
      tags::CMp3Info info;
      info.Parse(bytes);
      break;
    }
    case 3:
      engine::FindMpegStream(bytes);
      engine::FindMpegStream(bytes, engine::kGameTrackSearch);
      break;
    default: {
      // Comments split at zero bytes, as a comment list would hold them.
      std::vector<std::string_view> comments;
      const auto* text = reinterpret_cast<const char*>(bytes.data());
      size_t start = 0;
      for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || text[i] == '\0') {
          comments.emplace_back(text + start, i - start);
          start = i + 1;
        }
      }
      engine::ReadLoopTagsFrom(comments);
    }
  }
  return 0;
}
