// SDL's disk driver as the sound card of a test: it writes every byte the
// device plays to a file, at a pace the test chooses. What was heard is read
// back from that file as 16-bit samples.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace miravo::test {

// Points SDL at its disk driver writing to `file`, with `delayMs` of waiting
// per device buffer (smaller plays faster than real time). Call before SDL
// opens a device, while no other thread runs.
void UseDiskDevice(const std::filesystem::path& file, int delayMs);

// The device's file. The driver starts it afresh whenever the device is
// opened again (a track at another rate, or after MPEG audio).
class DeviceFile {
 public:
  explicit DeviceFile(std::filesystem::path file) : file_(std::move(file)) {}
  uint64_t Bytes() const;
  // The samples from byte `from` on.
  std::vector<int16_t> SamplesSince(uint64_t from) const;

 private:
  std::filesystem::path file_;
};

// What the device plays from a point on, within one opening of the device: a
// file shorter than the last look means it started over, and this reads
// from its start.
class DeviceTap {
 public:
  DeviceTap(const DeviceFile& device, uint64_t since) : device_(device), since_(since), lastSize_(since) {}
  std::vector<int16_t> Heard();

 private:
  const DeviceFile& device_;
  uint64_t since_;
  uint64_t lastSize_;
};

// Everything heard from a point on, across openings of the device: each look
// appends what the file gained since the last one. Bytes written between the
// last look and a new opening are lost, so a test looks often.
class DeviceRecording {
 public:
  DeviceRecording(const DeviceFile& device, uint64_t since) : device_(device), offset_(since) {}
  const std::vector<int16_t>& Look();
  const std::vector<int16_t>& heard() const { return heard_; }

 private:
  const DeviceFile& device_;
  uint64_t offset_;
  std::vector<int16_t> heard_;
};

// Waits (calling `pump` between looks, up to `timeout`) until `tap` has
// heard frames [from, from + frames) of the stereo `want`, found by the first
// 1,024 samples of sound from `from` on, and compares them sample by sample.
::testing::AssertionResult HeardExactly(DeviceTap& tap, const std::vector<int16_t>& want, size_t from,
                                        size_t frames, const std::function<void()>& pump,
                                        std::chrono::milliseconds timeout);

}  // namespace miravo::test
