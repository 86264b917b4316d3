// The plug-in host's work, apart from how it loads a library and where its
// frames come from: answers the player's frames (engine/plugin_protocol.h)
// by calling one kpi record. Shared by the Linux host and the Windows host
// that runs under Wine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tools/kpi_host/kpi_record.h"

namespace miravo::kpi {

struct ServerIo {
  // Fills `buffer` with what the player sent: the byte count, 0 once the
  // player has gone, negative on an error.
  std::function<long(uint8_t* buffer, size_t size)> read;
  std::function<bool(std::span<const uint8_t> frame)> write;
  // The name the plug-in is given to open for the player's path (UTF-8);
  // empty when it cannot be named.
  std::function<std::string(const std::string& path)> nameForPlugin;
};

// The extensions `record` declares: at most plugin::kMaxExtensions, ended by
// a null entry, an empty one, or one longer than plugin::kMaxExtensionBytes
// (a list that is not ended properly is read no further than that).
std::vector<std::string> DeclaredExtensions(const Record& record);

// Serves frames until the player closes or goes; `record` may be null (a
// library without a record answers that it has none). The exit status.
int Serve(const Record* record, const ServerIo& io);

}  // namespace miravo::kpi
