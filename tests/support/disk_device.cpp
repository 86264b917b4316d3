/*
 * Points SDL's disk driver at a file through the environment and reads that file back as 16-bit
 * samples. DeviceTap and DeviceRecording both remember how far the file had got and take a smaller
 * size as a new opening, from which they read at byte 0. HeardExactly polls a tap until enough has
 * been played, then lines it up with a reference and compares.
 */
#include "tests/support/disk_device.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "tests/support/player_process.h"

namespace miravo::test {

void UseDiskDevice(const std::filesystem::path& file, int delayMs) {
  // NOLINTBEGIN(concurrency-mt-unsafe): called before any other thread starts
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", std::to_string(delayMs).c_str(), 1);
  // NOLINTEND(concurrency-mt-unsafe)
}

uint64_t DeviceFile::Bytes() const {
  std::error_code error;
  const auto size = std::filesystem::file_size(file_, error);
  // A file that can't be sized, such as one not created yet, counts as empty, so polling may begin
  // before the device opens.
  return error ? 0 : size;
}

std::vector<int16_t> DeviceFile::SamplesSince(uint64_t from) const {
  std::ifstream in(file_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  // Half a sample at the end is left out: 7 bytes give 3 samples.
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::vector<int16_t> DeviceTap::Heard() {
  const uint64_t size = device_.Bytes();
  if (size < lastSize_) since_ = 0;
  lastSize_ = size;
  return device_.SamplesSince(since_);
}

const std::vector<int16_t>& DeviceRecording::Look() {
  if (device_.Bytes() < offset_) offset_ = 0;  // opened again: a new file
  const std::vector<int16_t> gained = device_.SamplesSince(offset_);
  heard_.insert(heard_.end(), gained.begin(), gained.end());
  // Moves on by whole samples only, so the first byte of a half-written sample is read again at
  // the next look.
  offset_ += gained.size() * 2;
  return heard_;
}

::testing::AssertionResult HeardExactly(DeviceTap& tap, const std::vector<int16_t>& want, size_t from,
                                        size_t frames, const std::function<void()>& pump,
                                        std::chrono::milliseconds timeout) {
  // Frames are stereo and `want` is interleaved, hence the factor of two: from 100 and frames 1000
  // need 2,200 samples.
  if ((from + frames) * 2 > want.size()) return ::testing::AssertionFailure() << "the reference is too short";
  // Leading silence is skipped because a marker of zeros would match any silence the device
  // played.
  size_t first = from * 2;
  while (first < want.size() && want[first] == 0) ++first;
  if (first + 1024 > want.size()) return ::testing::AssertionFailure() << "no sound from frame " << from;
  const std::vector<int16_t> marker(want.begin() + static_cast<std::ptrdiff_t>(first),
                                    want.begin() + static_cast<std::ptrdiff_t>(first + 1024));
  const size_t count = (from + frames) * 2 - first;
  size_t at = std::string::npos;
  std::vector<int16_t> heard;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const size_t before = heard.size();
    heard = tap.Heard();
    // An index found in the earlier contents means nothing in the new file, so the marker is
    // searched for again.
    if (heard.size() < before) at = std::string::npos;  // started over
    if (at == std::string::npos) at = FindSamples(heard, marker);
    if (at != std::string::npos && heard.size() >= at + count) break;
    if (std::chrono::steady_clock::now() > end) {
      return ::testing::AssertionFailure() << "frame " << from << ": heard " << heard.size() << " samples, marker "
                                           << (at != std::string::npos ? "found" : "not found");
    }
    pump();
  }
  for (size_t i = 0; i < count; ++i) {
    if (heard[at + i] != want[first + i]) {
      return ::testing::AssertionFailure()
             << "frame " << (first + i) / 2 << ": heard " << heard[at + i] << ", want " << want[first + i];
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace miravo::test
