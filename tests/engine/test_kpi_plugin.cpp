// A kpi plug-in for the plug-in tests, built as a Linux shared library and,
// with MinGW-w64, as Windows DLLs: the record of the real ones, declaring
// ".mtk", ".Mts" and ".gbs" (a format whose files list their sub-songs).
// What it does depends on the file name:
//   "...sine..."  48 kHz stereo, three sub-songs of 2 s each: a set position
//                 of 1,000, 2,000 or 3,000 ms before the first render picks
//                 sub-song 1, 2 or 3 (a sine of 220, 440 or 660 Hz,
//                 amplitude 8,000; no period divides a read, so the
//                 player's quiet test never takes them for silence); later
//                 positions seek within it; "-oN" in the name adds N quiet
//                 overtones (the benchmark's plug-in of an emulator's cost)
//   "...ramp..."  44.1 kHz stereo, 3 s: sample n of each channel is n & 0x7FFF
//   "...quiet..." as ramp for 2 s, then samples of 2 (near-silence) for
//                 ever; length unknown
//   "...fixed..." as ramp, and not seekable
//   "...crash..." as ramp, and the third render writes through a null pointer
//   "...hang..."  as ramp, and the second render never returns
//   "...name..."  opens only when the plug-in can open the file by the name it
//                 was given (fopen, as plug-ins read their files); renders
//                 that name's bytes once, then ends
//   anything else: open fails
// Built with MIRAVO_TEST_KPI_NO_RECORD, "kmp_GetTestModule" returns null.
// As a DLL, its initialise installs an unhandled-exception filter that hands
// every exception on, as the runtimes of some plug-ins do: the host has to
// keep its own filter in place around the plug-in's calls.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tools/kpi_host/kpi_record.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

enum class Kind { kSine, kRamp, kQuiet, kFixed, kCrash, kHang, kName };

struct Track {
  Kind kind = Kind::kRamp;
  std::string name;    // kName: the name the plug-in was given
  uint32_t frame = 0;  // the next sample frame
  uint32_t subsong = 1;
  int renders = 0;
  int overtones = 0;  // "-o16": the sine with 16 overtones, at an emulator's cost
};

constexpr uint32_t kSineRate = 48000;
constexpr uint32_t kSineFrames = 2 * kSineRate;
constexpr uint32_t kRampFrames = 3 * 44100;

bool Named(const char* name, const char* part) { return std::strstr(name, part) != nullptr; }

#ifdef _WIN32
LONG WINAPI HandOn(EXCEPTION_POINTERS* /*exception*/) { return EXCEPTION_CONTINUE_SEARCH; }
#endif

void MIRAVO_KPI_CALL Initialise() {
#ifdef _WIN32
  SetUnhandledExceptionFilter(HandOn);
#endif
}
void MIRAVO_KPI_CALL Finalise() {}

void* MIRAVO_KPI_CALL Open(const char* name, uint32_t* info) {
  Kind kind = Kind::kRamp;
  if (Named(name, "sine"))
    kind = Kind::kSine;
  else if (Named(name, "ramp"))
    kind = Kind::kRamp;
  else if (Named(name, "quiet"))
    kind = Kind::kQuiet;
  else if (Named(name, "fixed"))
    kind = Kind::kFixed;
  else if (Named(name, "crash"))
    kind = Kind::kCrash;
  else if (Named(name, "hang"))
    kind = Kind::kHang;
  else if (Named(name, "name"))
    kind = Kind::kName;
  else
    return nullptr;
  if (kind == Kind::kName) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return nullptr;
    std::fclose(file);
  }
  auto* track = new Track;
  if (const char* o = std::strstr(name, "-o")) track->overtones = std::atoi(o + 2);
  track->kind = kind;
  if (kind == Kind::kName) track->name = name;
  info[0] = kind == Kind::kSine ? kSineRate : 44100;                                // rate
  info[1] = 2;                                                                      // channels
  info[2] = 16;                                                                     // bits
  info[3] = kind == Kind::kSine ? 2000 : kind == Kind::kQuiet ? 0xFFFFFFFF : 3000;  // length in ms
  info[4] = kind == Kind::kFixed ? 0 : 1;                                           // seekable
  info[5] = 0;                                                                      // render unit
  return track;
}

void MIRAVO_KPI_CALL Close(void* handle) { delete static_cast<Track*>(handle); }

void Put(uint8_t* out, uint32_t i, int16_t s) {
  std::memcpy(out + 4 * size_t{i}, &s, 2);
  std::memcpy(out + 4 * size_t{i} + 2, &s, 2);
}

uint32_t MIRAVO_KPI_CALL Render(void* handle, uint8_t* out, uint32_t bytes) {
  auto* track = static_cast<Track*>(handle);
  ++track->renders;
  if (track->kind == Kind::kCrash && track->renders == 3) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  if (track->kind == Kind::kHang && track->renders == 2) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (track->kind == Kind::kName) {
    const size_t left = track->name.size() - track->frame;
    const uint32_t n = static_cast<uint32_t>(left < bytes ? left : bytes);
    std::memcpy(out, track->name.data() + track->frame, n);
    track->frame += n;
    return n;
  }
  uint32_t frames = bytes / 4;
  if (track->kind == Kind::kSine) {
    if (track->frame + frames > kSineFrames) frames = kSineFrames - track->frame;
    const double step = 2.0 * 3.14159265358979323846 * 220.0 * track->subsong / kSineRate;
    for (uint32_t i = 0; i < frames; ++i) {
      const double t = step * (track->frame + i);
      double v = std::sin(t);
      for (int k = 2; k < track->overtones + 2; ++k) v += std::sin(k * t) / (k * k * 16.0);
      Put(out, i, static_cast<int16_t>(std::lround(8000.0 * v)));
    }
  } else if (track->kind == Kind::kQuiet) {
    for (uint32_t i = 0; i < frames; ++i) {
      const uint32_t n = track->frame + i;
      Put(out, i, static_cast<int16_t>(n < 2 * 44100 ? (n & 0x7FFF) : 2));
    }
  } else {
    if (track->frame + frames > kRampFrames) frames = kRampFrames - track->frame;
    for (uint32_t i = 0; i < frames; ++i) Put(out, i, static_cast<int16_t>((track->frame + i) & 0x7FFF));
  }
  track->frame += frames;
  return frames * 4;
}

uint32_t MIRAVO_KPI_CALL SetPosition(void* handle, uint32_t ms) {
  auto* track = static_cast<Track*>(handle);
  if (track->kind == Kind::kSine) {
    if (track->renders == 0 && ms >= 1000 && ms <= 3000 && ms % 1000 == 0) {
      track->subsong = ms / 1000;
      track->frame = 0;
      return 0;
    }
    track->frame = static_cast<uint32_t>(uint64_t{ms} * kSineRate / 1000);
    if (track->frame > kSineFrames) track->frame = kSineFrames;
    return ms;
  }
  track->frame = static_cast<uint32_t>(uint64_t{ms} * 44100 / 1000);
  return ms;
}

const char* const kExtensions[] = {".mtk", ".Mts", ".gbs", nullptr};

const miravo::kpi::Record kRecord = {
    100,      1,    "miravo tests", "test plug-in", kExtensions, 0,           Initialise,
    Finalise, Open, nullptr,        Close,          Render,      SetPosition,
};

}  // namespace

#ifdef _WIN32
#define MIRAVO_KPI_EXPORT extern "C" __declspec(dllexport)
#else
#define MIRAVO_KPI_EXPORT extern "C" __attribute__((visibility("default")))
#endif

MIRAVO_KPI_EXPORT const miravo::kpi::Record* MIRAVO_KPI_CALL kmp_GetTestModule() {
#ifdef MIRAVO_TEST_KPI_NO_RECORD
  return nullptr;
#else
  return &kRecord;
#endif
}
