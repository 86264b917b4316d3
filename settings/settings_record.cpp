/*
 * Loads, saves and migrates the fixed-layout settings record, converts the old playlist, and picks
 * the folder these files live in. StartUpSettings drives the settings part: it puts defaults in
 * the caller's record, then either runs the legacy conversion and asks the program to exit, or
 * lays the current file over the defaults. Conversion reads old bytes into a narrow record, widens
 * field by field into the record that already holds defaults, and saves the result. Short input is
 * tolerated throughout by counting the bytes that arrived. Both the settings and the playlist are
 * written through one file-replacing helper.
 */
#include "settings/settings_record.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <system_error>
#include <vector>

#include "platform/cp932.h"
#include "platform/replace_file.h"
#include "platform/utf.h"

namespace miravo::settings {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxStringUnits = kSettingsStringUnits - 1;

// Old playlist layout and its current form.
constexpr size_t kPlaylistHeaderInts = 10;
constexpr size_t kPlaylistStrings = 4;
constexpr size_t kPlaylistEntryInts = 6;
constexpr size_t kLegacyPlaylistEntrySize = kPlaylistStrings * kSettingsStringUnits + kPlaylistEntryInts * 4;
// Only the strings double in size, because a char16_t takes two bytes: 4 * 1024 * 2 + 24 = 8216,
// against 4 * 1024 + 24 = 4120 for the old entry.
constexpr size_t kPlaylistEntrySize = kPlaylistStrings * kSettingsStringUnits * 2 + kPlaylistEntryInts * 4;
static_assert(kLegacyPlaylistEntrySize == 4120 && kPlaylistEntrySize == 8216);
// The four integers that follow the last playlist entry, used one by one wherever the old file
// does not supply them.
constexpr std::array<int32_t, 4> kPlaylistTrailerDefaults = {0, 0, 1, 1};

// Reads up to `size` bytes; returns how many arrived before the end or an error.
size_t ReadUpTo(std::istream& in, void* data, size_t size) {
  in.read(static_cast<char*>(data), static_cast<std::streamsize>(size));
  // A short read sets the stream's fail state, but gcount still tells how much was stored. Later
  // reads on the same stream then return 0, so callers may keep calling without checking the
  // stream.
  return static_cast<size_t>(in.gcount());
}

bool ReadInt(std::istream& in, int32_t& value) {
  int32_t v = 0;
  // Reads into a local first, so `value` is untouched when fewer than four bytes are left.
  // ConvertLegacyPlaylist relies on this to keep its trailer defaults.
  if (ReadUpTo(in, &v, sizeof v) != sizeof v) return false;
  value = v;
  return true;
}

bool WriteFileReplacing(const fs::path& target, const std::vector<char>& bytes) {
  return platform::ReplaceFileContents(target, std::as_bytes(std::span(bytes)));
}

// Converts one zero-terminated CP932 string field into a UTF-16 field.
void ConvertString(const char (&from)[kSettingsStringUnits], char16_t (&to)[kSettingsStringUnits]) {
  // strnlen bounds the search, so a field filled to the last byte without a terminator is taken as
  // 1024 bytes instead of running into the next field.
  const std::string_view bytes(from, strnlen(from, kSettingsStringUnits));
  SetString(to, platform::Cp932ToUtf16(bytes, kMaxStringUnits));
}

// Copies the old fields that the first `covered` bytes of the old file hold
// whole; a field cut by the end of a short file keeps what `r` holds.
void CopyLegacyFields(const LegacySettingsRecord& o, size_t covered, SettingsRecord& r) {
// True when the field's last byte lies within `covered`. With covered = 0x1006, videoZoomMode ends
// at 0x1004 and is copied, while spectrumOn ends at 0x1008 and keeps its default. The macros use
// the parameter names `o`, `r` and `covered` directly, and need each field to have the same name
// in both records.
#define MIRAVO_HAS(f) (offsetof(LegacySettingsRecord, f) + sizeof(o.f) <= covered)
#define MIRAVO_STR(f) \
  if (MIRAVO_HAS(f)) ConvertString(o.f, r.f)
#define MIRAVO_INT(f) \
  if (MIRAVO_HAS(f)) r.f = o.f
  MIRAVO_STR(folderYSF);
  MIRAVO_STR(folderYS6);
  MIRAVO_STR(folderFC);
  MIRAVO_STR(folderSC);
  MIRAVO_INT(videoZoomMode);
  MIRAVO_INT(spectrumOn);
  MIRAVO_INT(spectrumStereo);
  MIRAVO_INT(multiPlaySequential);
  MIRAVO_INT(loopsBeforeNext);
  MIRAVO_INT(multiYS6);
  MIRAVO_INT(multiYSF);
  MIRAVO_INT(multiFC);
  MIRAVO_INT(multiSC);
  MIRAVO_INT(mainWindowLeft);
  MIRAVO_INT(mainWindowTop);
  MIRAVO_INT(videoWindowLeft);
  MIRAVO_INT(videoWindowTop);
  MIRAVO_STR(folderYSO);
  MIRAVO_INT(multiYSO);
  MIRAVO_STR(folder3rd);
  MIRAVO_INT(multi3rd);
  MIRAVO_STR(folderZWEIII);
  MIRAVO_INT(multiZWEIII);
  MIRAVO_INT(dsoundVolumePos);
  MIRAVO_INT(videoRenderer);
  MIRAVO_STR(folderYsC);
  MIRAVO_INT(multiYsC1);
  MIRAVO_INT(multiYsC2);
  MIRAVO_STR(folderXA);
  MIRAVO_INT(multiXA);
  MIRAVO_STR(folderYs12_1);
  MIRAVO_INT(multiYs12_1);
  MIRAVO_INT(multiYs12_2);
  MIRAVO_STR(folderSor);
  MIRAVO_INT(multiSor);
  MIRAVO_STR(folderYs12_2);
  MIRAVO_STR(folderZwei);
  MIRAVO_INT(multiZwei);
  MIRAVO_STR(folderGurumin);
  MIRAVO_INT(multiGurumin);
  MIRAVO_STR(folderDino);
  MIRAVO_INT(multiDino);
  // An array cannot be assigned, so MIRAVO_INT does not fit here. The four values are taken
  // together or not at all.
  if (MIRAVO_HAS(videoFreeRect)) std::copy_n(o.videoFreeRect, 4, r.videoFreeRect);
  MIRAVO_STR(folderBr4);
  MIRAVO_INT(multiBr4);
  MIRAVO_STR(folderED3);
  MIRAVO_INT(multiED3);
  MIRAVO_STR(folderED4);
  MIRAVO_INT(multiED4);
  MIRAVO_STR(folderED5);
  MIRAVO_INT(multiED5);
  MIRAVO_STR(folderTUKI);
  MIRAVO_STR(folderNishi);
  MIRAVO_STR(folderArc);
  MIRAVO_STR(folderSan1);
  MIRAVO_STR(folderSan2);
  MIRAVO_INT(videoFullScreen);
  MIRAVO_INT(useEvrByDefault);
  MIRAVO_INT(useDesktopComposition);
  MIRAVO_INT(useGlass);
  MIRAVO_INT(playlistOpen);
  MIRAVO_INT(useFfdshow);
#undef MIRAVO_HAS
#undef MIRAVO_STR
#undef MIRAVO_INT
}

void AppendInt(std::vector<char>& out, int32_t value) {
  const char* p = reinterpret_cast<const char*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

}  // namespace

std::u16string GetString(const char16_t (&field)[kSettingsStringUnits]) {
  // The search stops before the last unit, so a field loaded from a file without any terminator
  // still yields at most 1023 units.
  const char16_t* end = std::find(field, field + kMaxStringUnits, u'\0');
  return std::u16string(field, end);
}

void SetString(char16_t (&field)[kSettingsStringUnits], std::u16string_view value) {
  const size_t n = platform::Utf16CutLength(value, kMaxStringUnits);
  // copy_n returns the position after the copied text, and filling from there both terminates the
  // string and wipes leftovers of a longer earlier value, which would otherwise be written to disk
  // with the record.
  std::fill(std::copy_n(value.data(), n, field), field + kSettingsStringUnits, u'\0');
}

SettingsRecord DefaultSettings() {
  SettingsRecord r{};
  std::memset(&r, 0, sizeof r);  // the padding too: the record is written as it lies
  SetString(r.folderYSF, u"C:\\FALCOM\\YSF_WIN");
  SetString(r.folderYS6, u"C:\\FALCOM\\YS6_WIN");
  SetString(r.folderFC, u"C:\\FALCOM\\ED6_WIN");
  SetString(r.folderSC, u"C:\\FALCOM\\ED_SORA2");
  SetString(r.folderYSO, u"C:\\FALCOM\\YSO_WIN");
  SetString(r.folder3rd, u"C:\\FALCOM\\ED_SORA3");
  SetString(r.folderZWEIII, u"C:\\FALCOM\\ZWEI2");
  SetString(r.folderYsC, u"C:\\FALCOM\\YSC");
  SetString(r.folderXA, u"C:\\FALCOM\\X_NEXT");
  SetString(r.folderYs12_1, u"C:\\FALCOM\\YS12_CMP\\ys1_win");
  SetString(r.folderSor, u"C:\\FALCOM\\SORO_WIN");
  SetString(r.folderYs12_2, u"C:\\FALCOM\\YS12_CMP\\ys2_win");
  SetString(r.folderZwei, u"C:\\FALCOM\\ZWEI");
  SetString(r.folderGurumin, u"C:\\FALCOM\\GURUMIN");
  SetString(r.folderDino, u"C:\\FALCOM\\DIN");
  SetString(r.folderBr4, u"C:\\FALCOM\\BR4_WIN");
  SetString(r.folderED3, u"C:\\FALCOM\\ED3_XP");
  SetString(r.folderED4, u"C:\\FALCOM\\ED4_XP");
  SetString(r.folderED5, u"C:\\FALCOM\\ED5_XP");
  SetString(r.folderTUKI, u"C:\\FALCOM\\SWORDA");
  SetString(r.folderNishi, u"C:\\FALCOM\\ZEP_WIN");
  SetString(r.folderArc, u"C:\\FALCOM\\Arcturus");
  SetString(r.folderSan1, u"C:\\FALCOM\\FS");
  SetString(r.folderSan2, u"C:\\FALCOM\\FS2");

  // Integers not assigned below, such as videoZoomMode and savePlayPosition, stay 0 from the
  // memset.
  r.spectrumOn = 1;
  r.loopsBeforeNext = 2;
  r.mainWindowLeft = -10000;
  r.mainWindowTop = -10000;
  r.videoWindowLeft = -10000;
  r.videoWindowTop = -10000;
  r.dsoundVolumePos = 1;
  r.useEvrByDefault = 1;
  r.useDesktopComposition = 1;
  r.useFfdshow = 1;
  r.spcKpiGain = 1;
  r.mp3Gain = 1;
  r.kpiGain = 1;
  SetString(r.mainFontName, u"Consolas");
  SetString(r.listFontName, u"メイリオ");
  r.askAudioStream = 1;
  return r;
}

bool LoadSettings(const fs::path& folder, SettingsRecord& record) {
  // Set before the file is opened, so the caller has a usable record even when the result is
  // false.
  record = DefaultSettings();
  std::ifstream in(folder / kSettingsFileName, std::ios::binary);
  if (!in) return false;
  // Read into a scratch copy so that a failed read cannot leave the record
  // with bytes beyond what actually arrived.
  SettingsRecord loaded = record;
  const size_t got = ReadUpTo(in, &loaded, sizeof loaded);
  // Replaces exactly the bytes read. A file of 0xC0A4 bytes, for example, ends after useFfdshow,
  // so everything from vobMultiStream on keeps its default.
  std::memcpy(&record, &loaded, got);
  return true;
}

bool SaveSettings(const fs::path& folder, const SettingsRecord& record) {
  // Dumping the object's bytes is valid because the header asserts that the record is trivially
  // copyable and has the exact file size.
  const char* p = reinterpret_cast<const char*>(&record);
  return WriteFileReplacing(folder / kSettingsFileName, std::vector<char>(p, p + sizeof record));
}

bool ConvertLegacyPlaylist(const fs::path& oldFile, const fs::path& newFile) {
  std::ifstream in(oldFile, std::ios::binary);
  if (!in) return false;

  std::vector<char> out;
  std::array<int32_t, kPlaylistHeaderInts> header{};
  // Counts whole integers only; a trailing fragment of one to three bytes is dropped.
  size_t headerRead = 0;
  while (headerRead < header.size() && ReadInt(in, header[headerRead])) ++headerRead;

  if (headerRead == header.size()) {
    // The count is stored again after the entries are known: an old file that
    // ends inside its entries, or claims a negative count, yields only the
    // complete entries it really holds, so the new file stays readable.
    const size_t countAt = out.size();
    // header[0] is the entry count and is provisional here; the other nine values are carried over
    // unchanged.
    for (const int32_t v : header) AppendInt(out, v);

    int32_t converted = 0;
    std::vector<char> old(kLegacyPlaylistEntrySize);
    // The claimed count only limits the loop. Output grows per entry actually read, so a huge
    // count in a short file reserves no memory, and a negative one skips the loop.
    for (int32_t i = 0; i < header[0]; ++i) {
      if (ReadUpTo(in, old.data(), old.size()) != old.size()) break;
      // Kept as an offset, not a pointer, because the resize may move the buffer.
      const size_t base = out.size();
      // The zero fill supplies each string's terminator and clears the unused units, since only
      // the text itself is copied in below.
      out.resize(base + kPlaylistEntrySize, '\0');
      for (size_t s = 0; s < kPlaylistStrings; ++s) {
        const char* from = old.data() + s * kSettingsStringUnits;
        const std::u16string text =
            platform::Cp932ToUtf16(std::string_view(from, strnlen(from, kSettingsStringUnits)), kMaxStringUnits);
        std::memcpy(out.data() + base + s * kSettingsStringUnits * 2, text.data(), text.size() * 2);
      }
      // The six integers are copied unchanged, from offset 4096 in the old entry to offset 8192 in
      // the new one.
      std::memcpy(out.data() + base + kPlaylistStrings * kSettingsStringUnits * 2,
                  old.data() + kPlaylistStrings * kSettingsStringUnits, kPlaylistEntryInts * 4);
      ++converted;
    }
    // Patches the stored count: a header claiming 5 entries over a file with 3 whole ones ends up
    // saying 3.
    std::memcpy(out.data() + countAt, &converted, sizeof converted);

    for (const int32_t fallback : kPlaylistTrailerDefaults) {
      int32_t v = fallback;
      // The stream stands at the trailer only if every claimed entry was read. After a broken-off
      // entry, or with a negative count, all four defaults are used. A trailer holding just two
      // integers gives those two, followed by the defaults 1 and 1.
      if (converted == header[0]) ReadInt(in, v);  // v keeps its default at the end of the file
      AppendInt(out, v);
    }
  } else {
    // Not even a whole header: keep the values that are there; the playlist
    // window applies its own defaults to everything behind them.
    for (size_t i = 0; i < headerRead; ++i) AppendInt(out, header[i]);
  }
  // An old file without even one whole integer arrives here with `out` empty, so the new file is
  // written empty too.
  return WriteFileReplacing(newFile, out);
}

bool ConvertLegacySettings(const fs::path& folder, SettingsRecord& record) {
  std::ifstream in(folder / kLegacySettingsFileName, std::ios::binary);
  if (!in) return false;
  LegacySettingsRecord old{};
  std::memset(&old, 0, sizeof old);
  const size_t got = ReadUpTo(in, &old, sizeof old);
  in.close();
  // `got` tells which old fields are real; without it the zeros of a short file's missing part
  // would overwrite the defaults.
  CopyLegacyFields(old, got, record);

  // The caller's record is complete at this point. The results of the save and of the playlist
  // conversion are not passed on; true means that the old settings file was opened.
  SaveSettings(folder, record);
  ConvertLegacyPlaylist(folder / kLegacyPlaylistFileName, folder / kPlaylistFileName);
  return true;
}

SettingsStartup StartUpSettings(const fs::path& folder, bool ctrlHeld, SettingsPrompter& prompter,
                                SettingsRecord& record) {
  record = DefaultSettings();
  // The question appears only with Ctrl held. Answering No falls through to the normal start,
  // which may still convert automatically. Answering Yes converts even when a current file exists,
  // replacing it.
  if (ctrlHeld && prompter.AskYesNo(kAskConvertText, kPromptCaption)) {
    ConvertLegacySettings(folder, record);
    prompter.ShowMessage(kConvertDoneText, kPromptCaption);
    return SettingsStartup::kExitAfterConversion;
  }
  // The temporary stream only probes whether the file opens and is closed again at the end of the
  // statement. An existing current file must rule out the automatic conversion, or each start
  // would overwrite newer settings with the old ones.
  const bool haveCurrent = std::ifstream(folder / kSettingsFileName, std::ios::binary).is_open();
  if (!haveCurrent && std::ifstream(folder / kLegacySettingsFileName, std::ios::binary).is_open()) {
    prompter.ShowMessage(kWillConvertText, kPromptCaption);
    ConvertLegacySettings(folder, record);
    prompter.ShowMessage(kConvertDoneText, kPromptCaption);
    return SettingsStartup::kExitAfterConversion;
  }
  // The result is not needed: without a file the record holds the defaults and the program runs on
  // them.
  LoadSettings(folder, record);
  return SettingsStartup::kRun;
}

bool IsWritableFolder(const fs::path& folder) {
  std::error_code ec;
  // The error_code overload makes a missing or unreachable folder return false instead of
  // throwing, and access is then not called.
  return fs::is_directory(folder, ec) && access(folder.c_str(), W_OK) == 0;
}

fs::path ProgramFolder(const fs::path& exeFolder, const EnvLookup& env, const FolderCheck& isWritable) {
  // An empty path means the executable's location is unknown, so it is never passed to the check.
  if (!exeFolder.empty() && isWritable(exeFolder)) return exeFolder;

  fs::path base;
  // An unset, empty or relative XDG_CONFIG_HOME is ignored and HOME is tried next. With
  // HOME=/home/user the result is /home/user/.config/miravo.
  if (const auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    base = *xdg;
  } else if (const auto home = env("HOME"); home && !home->empty()) {
    base = fs::path(*home) / ".config";
  } else {
    // Nowhere better to go: saves into the executable's folder will fail
    // quietly and the defaults stay in use.
    return exeFolder;
  }
  fs::path folder = base / "miravo";
  std::error_code ec;
  // A failure is swallowed and the path is returned anyway; opening files there then fails, which
  // LoadSettings and SaveSettings report as false.
  fs::create_directories(folder, ec);
  return folder;
}

fs::path ProgramFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const EnvLookup env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): nothing sets the environment while we run
    if (!v) return std::nullopt;
    // Copied into a string at once, because the buffer behind getenv belongs to the environment.
    return std::string(v);
  };
  // If the link cannot be read, the empty path sends the other overload straight to the
  // configuration folders.
  return ProgramFolder(ec ? fs::path() : exe.parent_path(), env);
}

}  // namespace miravo::settings
