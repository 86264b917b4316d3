/*
 * Answers a player's framed requests by calling the functions of one kpi record. Serve holds the
 * state of the conversation in local variables: the frame reader, the one open sound and whether
 * the plug-in has been initialised. Bytes from io.read are gathered until a frame is whole, its
 * type picks the plug-in call, and the answer goes out through io.write before the next frame is
 * taken. A close request, a player that has gone or a stream that cannot be followed ends the
 * loop.
 */
#include "tools/kpi_host/kpi_server.h"

#include <algorithm>
#include <cstring>

#include "engine/plugin_protocol.h"

namespace miravo::kpi {

using namespace engine::plugin;

std::vector<std::string> DeclaredExtensions(const Record& record) {
  std::vector<std::string> out;
  if (record.extensions == nullptr) return out;
  for (size_t i = 0; i < kMaxExtensions; ++i) {
    const char* e = record.extensions[i];
    if (e == nullptr) break;
    // Looking one byte past the limit tells a text of exactly the allowed length from a longer
    // one, and a text without an end is scanned no further.
    const size_t length = strnlen(e, kMaxExtensionBytes + 1);
    if (length == 0 || length > kMaxExtensionBytes) break;
    out.emplace_back(e, length);
  }
  return out;
}

int Serve(const Record* record, const ServerIo& io) {
  FrameReader reader;
  // A rendered answer is built in place: its frame head, then the PCM as
  // the plug-in writes it, sent without another copy.
  std::vector<uint8_t> rendered;
  // At most one sound is open: while this is set, another open request is answered with
  // kNotOpened.
  void* handle = nullptr;
  bool initialised = false;
  std::vector<uint8_t> buffer(size_t{64} * 1024);
  for (;;) {
    std::optional<Frame> frame = reader.Next();
    // One read may bring part of a frame or several frames, so those already held are used up
    // before more bytes are asked for.
    if (!frame) {
      if (reader.broken()) return 1;
      const long n = io.read(buffer.data(), buffer.size());
      if (n <= 0) return 0;  // the player has gone
      reader.Add({buffer.data(), static_cast<size_t>(n)});
      continue;
    }
    std::vector<uint8_t> answer;
    switch (frame->type) {
      case Type::kDescribe:
        answer = EncodeDescribed(record != nullptr,
                                 record != nullptr ? DeclaredExtensions(*record) : std::vector<std::string>{});
        break;
      case Type::kOpen: {
        const std::optional<OpenRequest> request = DecodeOpen(*frame);
        // The plug-in writes over the requested sound fields, and the answer carries whatever they
        // then hold, after a failure too. A request that cannot be decoded keeps kNotOpened.
        SoundInfo info = request ? request->requested : SoundInfo{};
        OpenStatus status = OpenStatus::kNotOpened;
        if (record == nullptr) {
          status = OpenStatus::kNoRecord;
        } else if (request && record->open != nullptr && handle == nullptr) {
          // Initialising waits for the first open that gets this far and happens once, even if
          // that open fails and the player tries another path.
          if (record->initialise != nullptr && !initialised) record->initialise();
          initialised = true;
          const std::string name = io.nameForPlugin(request->path);
          if (!name.empty()) handle = record->open(name.c_str(), info.data());
          if (handle != nullptr) status = OpenStatus::kOpened;
        }
        answer = EncodeOpened(status, info);
        break;
      }
      case Type::kRender: {
        const std::optional<RenderRequest> asked = DecodeRender(*frame);
        uint32_t got = 0;
        if (asked) {
          // Room for the most the request allows; the plug-in's claims are
          // cut to it, so the player never gets more than it asked for.
          rendered.resize(kFrameHeadBytes + asked->atLeast + asked->unit - 1);
          // With no sound open, or no render function, `got` stays 0 and the answer is a bare
          // head. For at least 1000 bytes in units of 256, the room made above is 1255 bytes of
          // PCM.
          if (handle != nullptr && record->render != nullptr) {
            got = RenderInUnits([&](uint8_t* at, uint32_t unit) { return record->render(handle, at, unit); },
                                rendered.data() + kFrameHeadBytes, asked->atLeast, asked->unit);
          }
        } else {
          rendered.resize(kFrameHeadBytes);
        }
        // The head comes last because the byte count is known only after rendering. The buffer may
        // be longer than what was rendered, so the write is cut to `got`, and `continue` skips the
        // shared write below.
        PutFrameHead(Type::kRendered, got, rendered.data());
        if (!io.write({rendered.data(), kFrameHeadBytes + got})) return 0;
        continue;
      }
      case Type::kSetPosition:
        // A handle can only have come from the record, so a set handle also proves that `record`
        // is not null.
        if (handle != nullptr && record->setPosition != nullptr)
          record->setPosition(handle, DecodeU32(*frame).value_or(0));
        answer = EncodeDone();
        break;
      case Type::kClose:
        // The sound is closed before the plug-in is finalised, and the player is told only after
        // both. The result of the write does not matter, as the loop ends either way.
        if (handle != nullptr && record->close != nullptr) record->close(handle);
        if (initialised && record->finalise != nullptr) record->finalise();
        io.write(EncodeDone());
        return 0;
      default: return 1;  // the player sends requests only
    }
    if (!io.write(answer)) return 0;
  }
}

}  // namespace miravo::kpi
