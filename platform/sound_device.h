// The sound output as the engine sees it: one device, and on it one looping
// ring of 16-bit PCM that the device plays from while the feeder writes
// behind it.
//
// Cursor contract (all offsets are bytes into the ring):
//  - the play cursor is the next byte the device will take;
//  - the write cursor equals the play cursor: everything before it has been
//    taken by the device, so a byte written at offset x just behind the write
//    cursor is heard exactly one turn of the ring later.
// Volume is in hundredths of a decibel, 0 at full scale, -10000 is silence.
#pragma once

#include <cstdint>
#include <memory>

namespace miravo::platform {

// 16-bit signed little-endian, interleaved.
struct PcmFormat {
  int channels = 2;
  int rate = 44100;
};

constexpr int32_t kVolumeSilence = -10000;

// Linear factor for a volume in hundredths of a decibel (0 for silence).
float VolumeToGain(int32_t hundredthsOfDb);

class SoundBuffer {
 public:
  struct Region {
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
  };

  virtual ~SoundBuffer() = default;

  virtual uint32_t Size() const = 0;
  virtual PcmFormat Format() const = 0;
  // Any thread. Returns false when the position cannot be read.
  virtual bool GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
  // Starts (or keeps) playing from the play cursor, wrapping at the end.
  virtual void Play() = 0;
  // Stops taking bytes; the cursor stays where it is.
  virtual void Stop() = 0;
  virtual bool IsPlaying() const = 0;
  virtual void SetCurrentPosition(uint32_t offset) = 0;
  virtual void SetVolume(int32_t hundredthsOfDb) = 0;
  virtual int32_t Volume() const = 0;
  // Gives the ring bytes [offset, offset + bytes) as one region, or as two
  // when they wrap past the end (the second then starts at 0). The caller
  // copies into them and hands both back to Unlock.
  virtual bool Lock(uint32_t offset, uint32_t bytes, Region* first, Region* second) = 0;
  virtual void Unlock(const Region& first, const Region& second) = 0;
};

// Which step of opening the device failed.
enum class DeviceOpenResult { kOk, kNoDevice, kNoExclusiveAccess, kNoPrimaryBuffer };

// Error codes a failed buffer creation reports; the engine turns them into
// the user's message. The values are the ones the Windows sound API used, so
// that one table of texts serves every backend.
enum BufferError : uint32_t {
  kBufferErrorNone = 0,
  kBufferErrorOutOfMemory = 0x8007000E,
  kBufferErrorInvalidParam = 0x80070057,
  kBufferErrorBadFormat = 0x88780064,
  kBufferErrorUninitialized = 0x887800AA,
};

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;

  // Opens the default output for 16-bit stereo at `rate`. UI thread only.
  virtual DeviceOpenResult Open(int rate) = 0;
  // Releases the device; buffers still alive go silent.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // A ring of `bytes` bytes in `format`; `format.rate` must be the rate the
  // device was opened at. Returns nullptr and sets `error` on failure.
  virtual std::unique_ptr<SoundBuffer> CreateBuffer(PcmFormat format, uint32_t bytes, uint32_t* error) = 0;
};

}  // namespace miravo::platform
