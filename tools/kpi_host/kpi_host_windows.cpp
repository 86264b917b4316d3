// miravo-kpi-host.exe LIBRARY: the plug-in host for Windows plug-ins, run
// under Wine (engine/plugin_command.h builds its command). It loads one kpi
// DLL, takes the record "kmp_GetTestModule" returns and serves the player's
// frames on its standard input and output, as the Linux host does
// (kpi_host.cpp). Whatever the plug-in does wrong ends this process, without
// a dialog: Wine's crash dialog or a "cannot find the file" box would wait
// for a click that never comes.
//
// LIBRARY is a Unix path (from the player) or a Windows path. The plug-in
// gets Windows names in the ANSI code page, as it would on Windows.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/kpi_host/kpi_server.h"

namespace {

// Wine's own code page for Unix file names (CP_UNIXCP in Wine's headers).
constexpr UINT kUnixCodePage = 65010;

// A crash that nothing in the plug-in handles ends the process here and
// now: no debugger is started and no dialog is shown. The player sees the
// socket close and counts the track as ended.
LONG WINAPI EndAtOnce(EXCEPTION_POINTERS* /*exception*/) {
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

std::wstring Widen(const std::string& text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), n);
  return out;
}

// `text` in `codePage`; empty when a character has no exact form there
// (a best-fit substitute would name another file).
std::string Narrow(const std::wstring& text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // UTF-8 has every character, and the call refuses the check for it.
  const UINT actual = codePage == CP_ACP ? GetACP() : codePage;
  const bool exactOnly = actual != CP_UTF8 && actual != kUnixCodePage;
  const DWORD flags = exactOnly ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL defaulted = FALSE;
  BOOL* usedDefault = exactOnly ? &defaulted : nullptr;
  const int n = WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, usedDefault);
  if (n <= 0 || defaulted) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, text.data(), size, out.data(), n, nullptr, usedDefault);
  return defaulted ? std::string() : out;
}

// The Windows name of a Unix path given as its bytes. Wine maps it through
// the prefix's drives (a file under drive_c becomes "C:\..."); elsewhere,
// or on Windows itself, the root drive "Z:" that every Wine prefix has.
std::wstring WindowsPath(const std::string& unixPath) {
  using ToDos = WCHAR*(CDECL*)(const char*);
  static const ToDos toDos = [] {
    ToDos f = nullptr;
    const FARPROC p = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
    static_assert(sizeof f == sizeof p);
    std::memcpy(&f, &p, sizeof f);
    return f;
  }();
  if (toDos != nullptr) {
    if (WCHAR* dos = toDos(unixPath.c_str())) {
      std::wstring out(dos);
      HeapFree(GetProcessHeap(), 0, dos);
      return out;
    }
  }
  std::wstring out = L"Z:" + Widen(unixPath, CP_UTF8);
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  return out.size() > 2 ? out : std::wstring();
}

// The name a plug-in opens for the player's path (UTF-8, a Unix path): the
// Windows name in the ANSI code page. A name with characters that code page
// lacks (Japanese under a Western locale) is given in its short form, which
// Wine spells in ASCII; empty when neither form can be written.
std::string NameForPlugin(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  const std::wstring windows = WindowsPath(path);
  if (windows.empty()) return {};
  std::string name = Narrow(windows, CP_ACP);
  if (!name.empty()) return name;
  const DWORD size = GetShortPathNameW(windows.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring shortName(size, L'\0');
  const DWORD n = GetShortPathNameW(windows.c_str(), shortName.data(), size);
  if (n == 0 || n >= size) return {};
  shortName.resize(n);
  return Narrow(shortName, CP_ACP);
}

// The library argument as Windows names it: a Unix path is turned back into
// the bytes Wine decoded it from and mapped to its drive; anything else is
// already a Windows path.
std::wstring LibraryPath(const std::wstring& argument) {
  if (argument.empty() || argument[0] != L'/') return argument;
  const std::string bytes = Narrow(argument, kUnixCodePage);
  return bytes.empty() ? std::wstring() : WindowsPath(bytes);
}

const miravo::kpi::Record* RecordOf(HMODULE library) {
  if (library == nullptr) return nullptr;
  using GetModule = const miravo::kpi::Record*(MIRAVO_KPI_CALL*)();
  // The plain name, and the spellings a 32-bit stdcall export gets from the
  // compilers when no .def file undecorates it.
  for (const char* name : {"kmp_GetTestModule", "_kmp_GetTestModule@0", "kmp_GetTestModule@0"}) {
    const FARPROC symbol = GetProcAddress(library, name);
    if (symbol == nullptr) continue;
    GetModule get = nullptr;
    static_assert(sizeof get == sizeof symbol);
    std::memcpy(&get, &symbol, sizeof get);
    return get();
  }
  return nullptr;
}

// The plug-in's record behind calls that put EndAtOnce back first: the
// DLL's C runtime may install a filter of its own when it is loaded, and
// the plug-in when it starts; one that hands the crash on sends it to Wine's
// debugger, which takes its time and writes its report into the player's
// socket.
const miravo::kpi::Record* plugin = nullptr;

void Guard() { SetUnhandledExceptionFilter(EndAtOnce); }

void MIRAVO_KPI_CALL GuardedInitialise() {
  Guard();
  plugin->initialise();
}
void MIRAVO_KPI_CALL GuardedFinalise() {
  Guard();
  plugin->finalise();
}
void* MIRAVO_KPI_CALL GuardedOpen(const char* name, uint32_t* info) {
  Guard();
  return plugin->open(name, info);
}
void MIRAVO_KPI_CALL GuardedClose(void* handle) {
  Guard();
  plugin->close(handle);
}
uint32_t MIRAVO_KPI_CALL GuardedRender(void* handle, uint8_t* buffer, uint32_t bytes) {
  Guard();
  return plugin->render(handle, buffer, bytes);
}
uint32_t MIRAVO_KPI_CALL GuardedSetPosition(void* handle, uint32_t milliseconds) {
  Guard();
  return plugin->setPosition(handle, milliseconds);
}

// A copy of `record` whose calls go through the guards; a missing call stays
// missing.
miravo::kpi::Record Guarded(const miravo::kpi::Record& record) {
  plugin = &record;
  miravo::kpi::Record guarded = record;
  if (record.initialise != nullptr) guarded.initialise = GuardedInitialise;
  if (record.finalise != nullptr) guarded.finalise = GuardedFinalise;
  if (record.open != nullptr) guarded.open = GuardedOpen;
  if (record.close != nullptr) guarded.close = GuardedClose;
  if (record.render != nullptr) guarded.render = GuardedRender;
  if (record.setPosition != nullptr) guarded.setPosition = GuardedSetPosition;
  return guarded;
}

}  // namespace

// Built with -municode: the arguments arrive as Wine decoded them, in UTF-16.
int wmain(int argc, wchar_t** argv) {
  // Before anything can fail: no message box for a missing DLL or a drive
  // without a disk, no crash dialog, no debugger.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  Guard();

  if (argc != 2) {
    std::fprintf(stderr, "usage: miravo-kpi-host.exe LIBRARY\n");
    return 2;
  }
  // A library that does not load has no record: the player is told so
  // when it asks, as for a library without the entry point.
  const std::wstring libraryPath = LibraryPath(argv[1]);
  HMODULE library = libraryPath.empty() ? nullptr : LoadLibraryW(libraryPath.c_str());
  if (library == nullptr)
    std::fprintf(stderr, "miravo-kpi-host.exe: the library does not load (error %lu)\n", GetLastError());
  Guard();  // the library's runtime has put in its own
  const miravo::kpi::Record* found = RecordOf(library);
  Guard();
  // Which calls the plug-in has is read once, when it hands its record over.
  const miravo::kpi::Record guarded = found != nullptr ? Guarded(*found) : miravo::kpi::Record{};

  // The player's end of the socket pair, read and written as raw bytes.
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  miravo::kpi::ServerIo io;
  io.read = [in](uint8_t* buffer, size_t size) -> long {
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(size > 0x10000000 ? 0x10000000 : size);
    if (!ReadFile(in, buffer, asked, &got, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<long>(got);
  };
  io.write = [out](std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD wrote = 0;
      if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote, nullptr) ||
          wrote == 0)
        return false;
      done += wrote;
    }
    return true;
  };
  io.nameForPlugin = NameForPlugin;
  return miravo::kpi::Serve(found != nullptr ? &guarded : nullptr, io);
}
