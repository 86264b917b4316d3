// Where the PVI search path lives that FM plug-ins (fmpmd) read: for the
// Windows plug-ins, the value "PVI" of "HKCU\Software\Kobarin's Soft\KbMIDI
// Player\SearchPath" in the Wine prefix they run in, read and written
// through Wine's own reg tool (never by editing the prefix's files); for
// Linux plug-ins, the file "pvi_path.txt" in the program folder, which
// their host is given as MIRAVO_PVI_PATH.
//
// UI thread (the reg tool runs while the dialog waits for it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/game_path.h"
#include "ui/plugin_dialogs.h"

namespace miravo::app {

inline constexpr char kPviKey[] = "HKCU\\Software\\Kobarin's Soft\\KbMIDI Player\\SearchPath";
inline constexpr char kPviFileName[] = "pvi_path.txt";
// The value may be longer than a registry string the plug-in reads whole.
inline constexpr size_t kPviMaxUnits = 20000;

// The value in the output of "reg query KEY /v PVI"; nullopt when there is
// none.
std::optional<std::u16string> PviFromRegQuery(const std::string& output);

// The Linux plug-ins' copy (nullopt when the file cannot be read).
std::optional<std::u16string> ReadPviFile(const std::filesystem::path& programFolder);

ui::PviStore MakePviStore(const std::filesystem::path& programFolder,
                          const platform::EnvironmentLookup& environment);

}  // namespace miravo::app
