// ID3v1 and ID3v2 tags, MPEG stream information, the first-frame search and
// Vorbis loop comments: every reader of a file's head; the titles and
// sub-songs of plug-in files with their companion lists, and the plug-in match.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/loop_tags.h"
#include "engine/mpeg_stream.h"
#include "tags/id3v1_tag.h"
#include "tags/id3v2_tag.h"
#include "tags/mp3_info.h"
#include "tags/plugin_match.h"
#include "tags/subsong_readers.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miravo;
  fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.Byte();
  const auto bytes = in.Rest();
  switch (choice % 6) {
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
    case 5: {
      // The same bytes serve as the file and as its companion list; every
      // row must carry a four-digit number.
      const auto format = static_cast<tags::SubSongFormat>(choice / 6 % 8);
      for (const auto& companion : {std::optional(bytes), std::optional<std::span<const uint8_t>>()}) {
        const tags::SubSongList list = tags::ReadSubSongs(format, u"f.x", bytes, companion);
        if (list.songs.size() > tags::kMaxSubSongs) __builtin_trap();
        for (const tags::SubSong& song : list.songs) {
          if (song.number < 1 || song.number > tags::kMaxSubSongNumber) __builtin_trap();
        }
      }
      std::u16string path;
      for (size_t i = 0; i < bytes.size() && i < 64; ++i) path += static_cast<char16_t>(bytes[i]);
      tags::CompanionPath(path, tags::SubSongFormatOf(path));
      tags::MatchPlugin(tags::NoPlugins(), path);
      break;
    }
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
