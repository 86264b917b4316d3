// The main of a suite that runs the player headless on SDL's disk driver:
// offscreen Qt, the device's file in a temporary folder of its own that goes
// when the suite ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/disk_device.h"

namespace miravo::test {

// `deviceFile` is set before SDL opens the device; `delayMs` as
// UseDiskDevice takes it.
inline int RunOnDiskDevice(int argc, char** argv, const std::string& name, int delayMs,
                           std::filesystem::path& deviceFile) {
  std::string pattern = "/tmp/" + name + "-XXXXXX";
  const char* folder = mkdtemp(pattern.data());
  if (!folder) return 1;
  deviceFile = std::filesystem::path(folder) / "device.raw";
  UseDiskDevice(deviceFile, delayMs);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return result;
}

}  // namespace miravo::test
