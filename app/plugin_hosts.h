// How the player runs its plug-ins: the host program for each library (the
// Linux host beside the player, or a Windows host under Wine), asked for
// what a library declares at start-up and started for every plug-in track.
//
// Any thread: nothing here is shared but the settings it was made with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/playback_control.h"
#include "engine/plugin_host.h"
#include "engine/plugin_registry.h"
#include "platform/game_path.h"

namespace miravo::app {

// Why a 32-bit Windows plug-in gave no answer: Wine runs 64-bit programs
// only here.
inline constexpr char16_t kNo32BitWine[] =
    u"32ビット版のkpiを再生するには、32ビットのプログラムを動かせるWine（wine32）が必要です。";

class PluginHosts {
 public:
  // `hostFolder`: where the host programs are (the player's own folder);
  // `environment` gives PATH and the Wine prefix; Linux plug-ins get the PVI
  // path of `programFolder` as MIRAVO_PVI_PATH.
  PluginHosts(std::filesystem::path hostFolder, platform::EnvironmentLookup environment,
              std::filesystem::path programFolder = {});

  // What `library` declares; a library no host can run is broken.
  engine::LibraryAnswer Describe(const std::filesystem::path& library) const;
  // A connection for one track, or the message why there is none.
  engine::PluginLoad Load(const std::filesystem::path& library, engine::PluginGains gains) const;

  // The folder the host programs are in: $MIRAVO_PLUGIN_HOSTS when set (for
  // builds that keep them elsewhere), else the folder of this program.
  static std::filesystem::path DefaultHostFolder(const platform::EnvironmentLookup& environment);

 private:
  struct Command {
    engine::HostCommand command;
    bool windows = false;
    bool windows32 = false;  // a 32-bit DLL: Wine must run 32-bit programs
  };
  // The host for `library`, or the message why none runs it.
  std::optional<Command> CommandFor(const std::filesystem::path& library, std::u16string* failure) const;

  std::filesystem::path hostFolder_;
  platform::EnvironmentLookup environment_;
  std::filesystem::path programFolder_;
};

}  // namespace miravo::app
