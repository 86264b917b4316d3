// The persistent settings of the program: one fixed-layout record, stored as a
// raw little-endian dump in "Quillonu.dat" in the program folder. The byte
// layout is the file format, so every offset is pinned by a static_assert.
// An older release wrote a narrower record with ANSI (CP932) strings to
// "Quillon.dat"; ConvertLegacySettings turns it into the current record once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace miravo::settings {

static_assert(std::endian::native == std::endian::little,
              "the settings record is stored as a raw little-endian dump");

inline constexpr size_t kSettingsStringUnits = 1024;        // per string field, terminator included
inline constexpr size_t kSettingsRecordSize = 53444;        // bytes of Quillonu.dat
inline constexpr size_t kLegacySettingsRecordSize = 24740;  // bytes of Quillon.dat
inline constexpr const char* kSettingsFileName = "Quillonu.dat";
inline constexpr const char* kLegacySettingsFileName = "Quillon.dat";
inline constexpr const char* kPlaylistFileName = "playlistu.dat";
inline constexpr const char* kLegacyPlaylistFileName = "playlist.dat";

// Every integer is 32-bit and lies on a 4-byte boundary; the fields follow
// each other without gaps, so the natural layout is the file layout.
struct SettingsRecord {
  char16_t folderYSF[kSettingsStringUnits];
  char16_t folderYS6[kSettingsStringUnits];
  char16_t folderFC[kSettingsStringUnits];
  char16_t folderSC[kSettingsStringUnits];
  int32_t videoZoomMode;
  int32_t spectrumOn;
  int32_t spectrumStereo;
  int32_t multiPlaySequential;
  int32_t loopsBeforeNext;
  int32_t multiYS6;
  int32_t multiYSF;
  int32_t multiFC;
  int32_t multiSC;
  int32_t mainWindowLeft;
  int32_t mainWindowTop;
  int32_t videoWindowLeft;
  int32_t videoWindowTop;
  char16_t folderYSO[kSettingsStringUnits];
  int32_t multiYSO;
  char16_t folder3rd[kSettingsStringUnits];
  int32_t multi3rd;
  char16_t folderZWEIII[kSettingsStringUnits];
  int32_t multiZWEIII;
  int32_t dsoundVolumePos;
  int32_t videoRenderer;
  char16_t folderYsC[kSettingsStringUnits];
  int32_t multiYsC1;
  int32_t multiYsC2;
  char16_t folderXA[kSettingsStringUnits];
  int32_t multiXA;
  char16_t folderYs12_1[kSettingsStringUnits];
  int32_t multiYs12_1;
  int32_t multiYs12_2;
  char16_t folderSor[kSettingsStringUnits];
  int32_t multiSor;
  char16_t folderYs12_2[kSettingsStringUnits];
  char16_t folderZwei[kSettingsStringUnits];
  int32_t multiZwei;
  char16_t folderGurumin[kSettingsStringUnits];
  int32_t multiGurumin;
  char16_t folderDino[kSettingsStringUnits];
  int32_t multiDino;
  int32_t videoFreeRect[4];  // left, top, right, bottom
  char16_t folderBr4[kSettingsStringUnits];
  int32_t multiBr4;
  char16_t folderED3[kSettingsStringUnits];
  int32_t multiED3;
  char16_t folderED4[kSettingsStringUnits];
  int32_t multiED4;
  char16_t folderED5[kSettingsStringUnits];
  int32_t multiED5;
  char16_t folderTUKI[kSettingsStringUnits];
  char16_t folderNishi[kSettingsStringUnits];
  char16_t folderArc[kSettingsStringUnits];
  char16_t folderSan1[kSettingsStringUnits];
  char16_t folderSan2[kSettingsStringUnits];
  int32_t videoFullScreen;
  int32_t useEvrByDefault;
  int32_t useDesktopComposition;
  int32_t useGlass;
  int32_t playlistOpen;
  int32_t useFfdshow;
  // Fields from here on exist only in Quillonu.dat.
  int32_t vobMultiStream;
  int32_t noHaali;
  int32_t spcKpiGain;
  int32_t mp3Gain;
  int32_t kpiGain;
  char16_t mainFontName[kSettingsStringUnits];
  char16_t listFontName[kSettingsStringUnits];
  int32_t mp3DecoderPath;
  int32_t askAudioStream;
  int32_t savePlayPosition;
};

static_assert(std::is_standard_layout_v<SettingsRecord> && std::is_trivially_copyable_v<SettingsRecord>);
static_assert(sizeof(SettingsRecord) == kSettingsRecordSize);
static_assert(offsetof(SettingsRecord, folderYSF) == 0x0000);
static_assert(offsetof(SettingsRecord, folderYS6) == 0x0800);
static_assert(offsetof(SettingsRecord, folderFC) == 0x1000);
static_assert(offsetof(SettingsRecord, folderSC) == 0x1800);
static_assert(offsetof(SettingsRecord, videoZoomMode) == 0x2000);
static_assert(offsetof(SettingsRecord, spectrumOn) == 0x2004);
static_assert(offsetof(SettingsRecord, spectrumStereo) == 0x2008);
static_assert(offsetof(SettingsRecord, multiPlaySequential) == 0x200C);
static_assert(offsetof(SettingsRecord, loopsBeforeNext) == 0x2010);
static_assert(offsetof(SettingsRecord, multiYS6) == 0x2014);
static_assert(offsetof(SettingsRecord, multiYSF) == 0x2018);
static_assert(offsetof(SettingsRecord, multiFC) == 0x201C);
static_assert(offsetof(SettingsRecord, multiSC) == 0x2020);
static_assert(offsetof(SettingsRecord, mainWindowLeft) == 0x2024);
static_assert(offsetof(SettingsRecord, mainWindowTop) == 0x2028);
static_assert(offsetof(SettingsRecord, videoWindowLeft) == 0x202C);
static_assert(offsetof(SettingsRecord, videoWindowTop) == 0x2030);
static_assert(offsetof(SettingsRecord, folderYSO) == 0x2034);
static_assert(offsetof(SettingsRecord, multiYSO) == 0x2834);
static_assert(offsetof(SettingsRecord, folder3rd) == 0x2838);
static_assert(offsetof(SettingsRecord, multi3rd) == 0x3038);
static_assert(offsetof(SettingsRecord, folderZWEIII) == 0x303C);
static_assert(offsetof(SettingsRecord, multiZWEIII) == 0x383C);
static_assert(offsetof(SettingsRecord, dsoundVolumePos) == 0x3840);
static_assert(offsetof(SettingsRecord, videoRenderer) == 0x3844);
static_assert(offsetof(SettingsRecord, folderYsC) == 0x3848);
static_assert(offsetof(SettingsRecord, multiYsC1) == 0x4048);
static_assert(offsetof(SettingsRecord, multiYsC2) == 0x404C);
static_assert(offsetof(SettingsRecord, folderXA) == 0x4050);
static_assert(offsetof(SettingsRecord, multiXA) == 0x4850);
static_assert(offsetof(SettingsRecord, folderYs12_1) == 0x4854);
static_assert(offsetof(SettingsRecord, multiYs12_1) == 0x5054);
static_assert(offsetof(SettingsRecord, multiYs12_2) == 0x5058);
static_assert(offsetof(SettingsRecord, folderSor) == 0x505C);
static_assert(offsetof(SettingsRecord, multiSor) == 0x585C);
static_assert(offsetof(SettingsRecord, folderYs12_2) == 0x5860);
static_assert(offsetof(SettingsRecord, folderZwei) == 0x6060);
static_assert(offsetof(SettingsRecord, multiZwei) == 0x6860);
static_assert(offsetof(SettingsRecord, folderGurumin) == 0x6864);
static_assert(offsetof(SettingsRecord, multiGurumin) == 0x7064);
static_assert(offsetof(SettingsRecord, folderDino) == 0x7068);
static_assert(offsetof(SettingsRecord, multiDino) == 0x7868);
static_assert(offsetof(SettingsRecord, videoFreeRect) == 0x786C);
static_assert(offsetof(SettingsRecord, folderBr4) == 0x787C);
static_assert(offsetof(SettingsRecord, multiBr4) == 0x807C);
static_assert(offsetof(SettingsRecord, folderED3) == 0x8080);
static_assert(offsetof(SettingsRecord, multiED3) == 0x8880);
static_assert(offsetof(SettingsRecord, folderED4) == 0x8884);
static_assert(offsetof(SettingsRecord, multiED4) == 0x9084);
static_assert(offsetof(SettingsRecord, folderED5) == 0x9088);
static_assert(offsetof(SettingsRecord, multiED5) == 0x9888);
static_assert(offsetof(SettingsRecord, folderTUKI) == 0x988C);
static_assert(offsetof(SettingsRecord, folderNishi) == 0xA08C);
static_assert(offsetof(SettingsRecord, folderArc) == 0xA88C);
static_assert(offsetof(SettingsRecord, folderSan1) == 0xB08C);
static_assert(offsetof(SettingsRecord, folderSan2) == 0xB88C);
static_assert(offsetof(SettingsRecord, videoFullScreen) == 0xC08C);
static_assert(offsetof(SettingsRecord, useEvrByDefault) == 0xC090);
static_assert(offsetof(SettingsRecord, useDesktopComposition) == 0xC094);
static_assert(offsetof(SettingsRecord, useGlass) == 0xC098);
static_assert(offsetof(SettingsRecord, playlistOpen) == 0xC09C);
static_assert(offsetof(SettingsRecord, useFfdshow) == 0xC0A0);
static_assert(offsetof(SettingsRecord, vobMultiStream) == 0xC0A4);
static_assert(offsetof(SettingsRecord, noHaali) == 0xC0A8);
static_assert(offsetof(SettingsRecord, spcKpiGain) == 0xC0AC);
static_assert(offsetof(SettingsRecord, mp3Gain) == 0xC0B0);
static_assert(offsetof(SettingsRecord, kpiGain) == 0xC0B4);
static_assert(offsetof(SettingsRecord, mainFontName) == 0xC0B8);
static_assert(offsetof(SettingsRecord, listFontName) == 0xC8B8);
static_assert(offsetof(SettingsRecord, mp3DecoderPath) == 0xD0B8);
static_assert(offsetof(SettingsRecord, askAudioStream) == 0xD0BC);
static_assert(offsetof(SettingsRecord, savePlayPosition) == 0xD0C0);

// The older record: the same fields in the same order from folderYSF through
// useFfdshow, with every string as 1024 bytes of CP932.
struct LegacySettingsRecord {
  char folderYSF[kSettingsStringUnits];
  char folderYS6[kSettingsStringUnits];
  char folderFC[kSettingsStringUnits];
  char folderSC[kSettingsStringUnits];
  int32_t videoZoomMode;
  int32_t spectrumOn;
  int32_t spectrumStereo;
  int32_t multiPlaySequential;
  int32_t loopsBeforeNext;
  int32_t multiYS6;
  int32_t multiYSF;
  int32_t multiFC;
  int32_t multiSC;
  int32_t mainWindowLeft;
  int32_t mainWindowTop;
  int32_t videoWindowLeft;
  int32_t videoWindowTop;
  char folderYSO[kSettingsStringUnits];
  int32_t multiYSO;
  char folder3rd[kSettingsStringUnits];
  int32_t multi3rd;
  char folderZWEIII[kSettingsStringUnits];
  int32_t multiZWEIII;
  int32_t dsoundVolumePos;
  int32_t videoRenderer;
  char folderYsC[kSettingsStringUnits];
  int32_t multiYsC1;
  int32_t multiYsC2;
  char folderXA[kSettingsStringUnits];
  int32_t multiXA;
  char folderYs12_1[kSettingsStringUnits];
  int32_t multiYs12_1;
  int32_t multiYs12_2;
  char folderSor[kSettingsStringUnits];
  int32_t multiSor;
  char folderYs12_2[kSettingsStringUnits];
  char folderZwei[kSettingsStringUnits];
  int32_t multiZwei;
  char folderGurumin[kSettingsStringUnits];
  int32_t multiGurumin;
  char folderDino[kSettingsStringUnits];
  int32_t multiDino;
  int32_t videoFreeRect[4];
  char folderBr4[kSettingsStringUnits];
  int32_t multiBr4;
  char folderED3[kSettingsStringUnits];
  int32_t multiED3;
  char folderED4[kSettingsStringUnits];
  int32_t multiED4;
  char folderED5[kSettingsStringUnits];
  int32_t multiED5;
  char folderTUKI[kSettingsStringUnits];
  char folderNishi[kSettingsStringUnits];
  char folderArc[kSettingsStringUnits];
  char folderSan1[kSettingsStringUnits];
  char folderSan2[kSettingsStringUnits];
  int32_t videoFullScreen;
  int32_t useEvrByDefault;
  int32_t useDesktopComposition;
  int32_t useGlass;
  int32_t playlistOpen;
  int32_t useFfdshow;
};

static_assert(std::is_standard_layout_v<LegacySettingsRecord> &&
              std::is_trivially_copyable_v<LegacySettingsRecord>);
static_assert(sizeof(LegacySettingsRecord) == kLegacySettingsRecordSize);
static_assert(offsetof(LegacySettingsRecord, folderYSF) == 0x0000);
static_assert(offsetof(LegacySettingsRecord, folderYS6) == 0x0400);
static_assert(offsetof(LegacySettingsRecord, folderFC) == 0x0800);
static_assert(offsetof(LegacySettingsRecord, folderSC) == 0x0C00);
static_assert(offsetof(LegacySettingsRecord, videoZoomMode) == 0x1000);
static_assert(offsetof(LegacySettingsRecord, spectrumOn) == 0x1004);
static_assert(offsetof(LegacySettingsRecord, spectrumStereo) == 0x1008);
static_assert(offsetof(LegacySettingsRecord, multiPlaySequential) == 0x100C);
static_assert(offsetof(LegacySettingsRecord, loopsBeforeNext) == 0x1010);
static_assert(offsetof(LegacySettingsRecord, multiYS6) == 0x1014);
static_assert(offsetof(LegacySettingsRecord, multiYSF) == 0x1018);
static_assert(offsetof(LegacySettingsRecord, multiFC) == 0x101C);
static_assert(offsetof(LegacySettingsRecord, multiSC) == 0x1020);
static_assert(offsetof(LegacySettingsRecord, mainWindowLeft) == 0x1024);
static_assert(offsetof(LegacySettingsRecord, mainWindowTop) == 0x1028);
static_assert(offsetof(LegacySettingsRecord, videoWindowLeft) == 0x102C);
static_assert(offsetof(LegacySettingsRecord, videoWindowTop) == 0x1030);
static_assert(offsetof(LegacySettingsRecord, folderYSO) == 0x1034);
static_assert(offsetof(LegacySettingsRecord, multiYSO) == 0x1434);
static_assert(offsetof(LegacySettingsRecord, folder3rd) == 0x1438);
static_assert(offsetof(LegacySettingsRecord, multi3rd) == 0x1838);
static_assert(offsetof(LegacySettingsRecord, folderZWEIII) == 0x183C);
static_assert(offsetof(LegacySettingsRecord, multiZWEIII) == 0x1C3C);
static_assert(offsetof(LegacySettingsRecord, dsoundVolumePos) == 0x1C40);
static_assert(offsetof(LegacySettingsRecord, videoRenderer) == 0x1C44);
static_assert(offsetof(LegacySettingsRecord, folderYsC) == 0x1C48);
static_assert(offsetof(LegacySettingsRecord, multiYsC1) == 0x2048);
static_assert(offsetof(LegacySettingsRecord, multiYsC2) == 0x204C);
static_assert(offsetof(LegacySettingsRecord, folderXA) == 0x2050);
static_assert(offsetof(LegacySettingsRecord, multiXA) == 0x2450);
static_assert(offsetof(LegacySettingsRecord, folderYs12_1) == 0x2454);
static_assert(offsetof(LegacySettingsRecord, multiYs12_1) == 0x2854);
static_assert(offsetof(LegacySettingsRecord, multiYs12_2) == 0x2858);
static_assert(offsetof(LegacySettingsRecord, folderSor) == 0x285C);
static_assert(offsetof(LegacySettingsRecord, multiSor) == 0x2C5C);
static_assert(offsetof(LegacySettingsRecord, folderYs12_2) == 0x2C60);
static_assert(offsetof(LegacySettingsRecord, folderZwei) == 0x3060);
static_assert(offsetof(LegacySettingsRecord, multiZwei) == 0x3460);
static_assert(offsetof(LegacySettingsRecord, folderGurumin) == 0x3464);
static_assert(offsetof(LegacySettingsRecord, multiGurumin) == 0x3864);
static_assert(offsetof(LegacySettingsRecord, folderDino) == 0x3868);
static_assert(offsetof(LegacySettingsRecord, multiDino) == 0x3C68);
static_assert(offsetof(LegacySettingsRecord, videoFreeRect) == 0x3C6C);
static_assert(offsetof(LegacySettingsRecord, folderBr4) == 0x3C7C);
static_assert(offsetof(LegacySettingsRecord, multiBr4) == 0x407C);
static_assert(offsetof(LegacySettingsRecord, folderED3) == 0x4080);
static_assert(offsetof(LegacySettingsRecord, multiED3) == 0x4480);
static_assert(offsetof(LegacySettingsRecord, folderED4) == 0x4484);
static_assert(offsetof(LegacySettingsRecord, multiED4) == 0x4884);
static_assert(offsetof(LegacySettingsRecord, folderED5) == 0x4888);
static_assert(offsetof(LegacySettingsRecord, multiED5) == 0x4C88);
static_assert(offsetof(LegacySettingsRecord, folderTUKI) == 0x4C8C);
static_assert(offsetof(LegacySettingsRecord, folderNishi) == 0x508C);
static_assert(offsetof(LegacySettingsRecord, folderArc) == 0x548C);
static_assert(offsetof(LegacySettingsRecord, folderSan1) == 0x588C);
static_assert(offsetof(LegacySettingsRecord, folderSan2) == 0x5C8C);
static_assert(offsetof(LegacySettingsRecord, videoFullScreen) == 0x608C);
static_assert(offsetof(LegacySettingsRecord, useEvrByDefault) == 0x6090);
static_assert(offsetof(LegacySettingsRecord, useDesktopComposition) == 0x6094);
static_assert(offsetof(LegacySettingsRecord, useGlass) == 0x6098);
static_assert(offsetof(LegacySettingsRecord, playlistOpen) == 0x609C);
static_assert(offsetof(LegacySettingsRecord, useFfdshow) == 0x60A0);

// String fields hold at most 1023 units and a terminator; the units after the
// terminator carry no meaning.
std::u16string GetString(const char16_t (&field)[kSettingsStringUnits]);
// Stores `value` cut to 1023 units (a surrogate pair is never split) and
// clears the rest of the field.
void SetString(char16_t (&field)[kSettingsStringUnits], std::u16string_view value);

// A zeroed record with every default filled in.
SettingsRecord DefaultSettings();

// Defaults, then the bytes of `folder`/Quillonu.dat laid over them from
// offset 0: a shorter file only replaces what it covers, bytes past the end of
// the record are ignored, and values are taken as they stand. Returns whether
// the file could be opened.
bool LoadSettings(const std::filesystem::path& folder, SettingsRecord& record);

// Writes the whole record to `folder`/Quillonu.dat through a temporary file
// beside it that is renamed into place. A save that cannot be written is
// skipped and returns false; nothing is shown either way.
//
// The record is saved when the main window has closed, when the folder
// settings dialog closes (whichever button closed it), when the rendering
// settings dialog closes (Cancel too: its radio buttons change the record at
// once), when the playlist window is shown or hidden with its main-window
// button, and by the conversion of the old files. Nowhere else.
bool SaveSettings(const std::filesystem::path& folder, const SettingsRecord& record);

// Questions and messages of the settings start-up, kept behind an interface so
// that the logic needs no user interface.
class SettingsPrompter {
 public:
  virtual ~SettingsPrompter() = default;
  // Modal Yes/No question; true for Yes.
  virtual bool AskYesNo(std::u16string_view text, std::u16string_view caption) = 0;
  // Modal message with an OK button.
  virtual void ShowMessage(std::u16string_view text, std::u16string_view caption) = 0;
};

inline constexpr std::u16string_view kAskConvertText = u"ANSI版からのコンバートを行いますか？";
inline constexpr std::u16string_view kWillConvertText = u"ANSI版からのコンバートを行います。";
inline constexpr std::u16string_view kConvertDoneText = u"コンバートが完了しました。";
inline constexpr std::u16string_view kPromptCaption = u"Miravo";

// Converts `folder`/Quillon.dat into `record` (which already holds its
// defaults) and saves it as Quillonu.dat; then converts playlist.dat into
// playlistu.dat when the old playlist exists. Returns false, changing
// nothing, when Quillon.dat cannot be opened. A short Quillon.dat converts
// what it holds; the fields behind its end keep their defaults.
bool ConvertLegacySettings(const std::filesystem::path& folder, SettingsRecord& record);

// The old playlist (4,120-byte entries with CP932 strings) to the current one
// (8,216-byte entries with UTF-16 strings). Returns false when the old file
// cannot be opened or the new one cannot be written.
bool ConvertLegacyPlaylist(const std::filesystem::path& oldFile, const std::filesystem::path& newFile);

enum class SettingsStartup {
  kRun,                  // settings loaded; go on and open the main window
  kExitAfterConversion,  // a conversion ran; release the single-instance lock and exit with 0
};

// The settings part of start-up: defaults; with Ctrl held, the offer to
// convert; the automatic conversion when only Quillon.dat exists; otherwise the
// load of Quillonu.dat.
SettingsStartup StartUpSettings(const std::filesystem::path& folder, bool ctrlHeld, SettingsPrompter& prompter,
                                SettingsRecord& record);

// Looks up an environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
using FolderCheck = std::function<bool(const std::filesystem::path&)>;

bool IsWritableFolder(const std::filesystem::path& folder);

// Where the settings and playlist files live: the folder of the executable,
// or, when that folder cannot be written (a system-wide install),
// $XDG_CONFIG_HOME/miravo, else ~/.config/miravo, created when missing.
std::filesystem::path ProgramFolder(const std::filesystem::path& exeFolder, const EnvLookup& env,
                                    const FolderCheck& isWritable = IsWritableFolder);
// The same for this process: /proc/self/exe and the real environment.
std::filesystem::path ProgramFolder();

}  // namespace miravo::settings
