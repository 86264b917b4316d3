// A kpi plug-in for the plug-in host's tests, built as a shared library with
// the record layout of the real ones. What it does depends on the file name:
//   "...ramp..."  44.1 kHz stereo, 3 s: sample n of each channel is n & 0x7FFF
//   "...crash..." as ramp, and the third render writes through a null pointer
//   "...hang..."  as ramp, and the second render never returns
//   anything else: open fails
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

struct Track {
  uint32_t frame = 0;  // the next sample frame
  int renders = 0;
  bool crash = false;
  bool hang = false;
};

int initialised = 0;

void Initialise() { ++initialised; }
void Finalise() { --initialised; }

void* Open(const char* name, uint32_t* info) {
  if (std::strstr(name, "ramp") == nullptr && std::strstr(name, "crash") == nullptr &&
      std::strstr(name, "hang") == nullptr) {
    return nullptr;
  }
  auto* track = new Track;
  track->crash = std::strstr(name, "crash") != nullptr;
  track->hang = std::strstr(name, "hang") != nullptr;
  info[0] = 44100;  // rate
  info[1] = 2;      // channels
  info[2] = 16;     // bits
  info[3] = 3000;   // length in ms
  info[4] = 1;      // seekable
  info[5] = 0;      // render unit
  return track;
}

void Close(void* handle) { delete static_cast<Track*>(handle); }

uint32_t Render(void* handle, uint8_t* out, uint32_t bytes) {
  auto* track = static_cast<Track*>(handle);
  ++track->renders;
  if (track->crash && track->renders == 3) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  if (track->hang && track->renders == 2) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const uint32_t total = 3 * 44100;
  uint32_t frames = bytes / 4;
  if (track->frame + frames > total) frames = total - track->frame;
  for (uint32_t i = 0; i < frames; ++i) {
    const auto s = static_cast<int16_t>((track->frame + i) & 0x7FFF);
    std::memcpy(out + 4 * i, &s, 2);
    std::memcpy(out + 4 * i + 2, &s, 2);
  }
  track->frame += frames;
  return frames * 4;
}

uint32_t SetPosition(void* handle, uint32_t ms) {
  static_cast<Track*>(handle)->frame = static_cast<uint32_t>(uint64_t{ms} * 44100 / 1000);
  return ms;
}

// The record: 40 bytes the player does not read, then the members it calls.
struct Record {
  unsigned char head[40] = {};
  void (*initialise)() = Initialise;
  void (*finalise)() = Finalise;
  void* (*open)(const char*, uint32_t*) = Open;
  void* unused = nullptr;
  void (*close)(void*) = Close;
  uint32_t (*render)(void*, uint8_t*, uint32_t) = Render;
  uint32_t (*setPosition)(void*, uint32_t) = SetPosition;
};
static_assert(offsetof(Record, render) == 80 && offsetof(Record, setPosition) == 88);

Record record;

}  // namespace

extern "C" __attribute__((visibility("default"))) void* kmp_GetTestModule() { return &record; }
