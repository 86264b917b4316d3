// The settings file survives a power loss: its new contents reach the disk
// before the rename, the folder entry after it, and the file gets the mode
// the user's umask gives any new file.
//
// fsync and rename are interposed for this executable only: each call is
// recorded with the path it acts on, then forwarded, or failed on request.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settings/settings_record.h"
#include "tests/support/temp_dir.h"

namespace {

// One intercepted call. The order of entries in g_calls is what the tests examine, so both hooks
// append before they forward or fail.
struct Call {
  std::string what;  // "fsync" or "rename"
  std::string path;  // the synced file or folder; the rename's source
  std::string to;    // the rename's target
  long size = -1;    // bytes of the synced file
};
std::vector<Call> g_calls;
// While this is nonzero, each fsync fails with it as errno and the real call is not made.
int g_failFsyncWith = 0;

// Asks the kernel which path the descriptor has at this moment, so a file synced before its rename
// is recorded under its temporary name. readlink adds no terminator, hence the explicit length; a
// failure gives an empty string.
std::string PathOfFd(int fd) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

extern "C" int fsync(int fd) {
  struct stat st {};
  fstat(fd, &st);
  g_calls.push_back({"fsync", PathOfFd(fd), "", S_ISREG(st.st_mode) ? static_cast<long>(st.st_size) : -1});
  if (g_failFsyncWith != 0) {
    errno = g_failFsyncWith;
    return -1;
  }
  // RTLD_NEXT looks past this executable for the library's definition; calling fsync by name here
  // would recurse.
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

// Both paths are resolved before forwarding, so they can be compared with the canonical folder_ of
// the fixture.
extern "C" int rename(const char* from, const char* to) noexcept {
  g_calls.push_back({"rename", std::filesystem::weakly_canonical(from).string(),
                     std::filesystem::weakly_canonical(to).string(), -1});
  static auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

namespace miravo::settings {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SettingsDurability : public testing::Test {
 protected:
  // SetUp drops calls recorded earlier, and folder_ is canonical because the recorded paths have
  // their symbolic links resolved.
  void SetUp() override {
    g_calls.clear();
    g_failFsyncWith = 0;
    folder_ = fs::canonical(dir_.path());
  }
  void TearDown() override {
    g_failFsyncWith = 0;
    umask(oldMask_);
  }
  test::TempDir dir_;
  fs::path folder_;
  // The initializer sets a known mask for the test and keeps the previous one, which TearDown puts
  // back. The mask belongs to the whole process, so it would otherwise leak into later tests.
  mode_t oldMask_ = umask(022);
};

TEST_F(SettingsDurability, ContentsReachTheDiskBeforeTheRenameAndTheFolderAfterIt) {
  // The first pass creates the file and the second replaces it; the different gains show that the
  // second save took effect.
  for (const bool replacing : {false, true}) {
    g_calls.clear();
    SettingsRecord record = DefaultSettings();
    record.mp3Gain = replacing ? 7 : 3;
    ASSERT_TRUE(SaveSettings(folder_, record));
    const fs::path target = folder_ / kSettingsFileName;

    // The list size stands for "not found", which the assertion below rejects before the index is
    // used.
    size_t renameAt = g_calls.size();
    for (size_t i = 0; i < g_calls.size(); ++i) {
      if (g_calls[i].what == "rename" && g_calls[i].to == target.string()) renameAt = i;
    }
    ASSERT_LT(renameAt, g_calls.size()) << "the file is renamed into place";
    const std::string temporary = g_calls[renameAt].path;
    EXPECT_EQ(fs::path(temporary).parent_path(), folder_) << "the temporary file lies beside the target";
    bool contentsSynced = false, folderSynced = false;
    for (size_t i = 0; i < g_calls.size(); ++i) {
      const Call& c = g_calls[i];
      if (c.what != "fsync") continue;
      // The size must be that of the full record, so a sync made while part of it was still
      // unwritten does not count.
      if (i < renameAt && c.path == temporary && c.size == static_cast<long>(sizeof(SettingsRecord))) {
        contentsSynced = true;
      }
      if (i > renameAt && c.path == folder_.string()) folderSynced = true;
    }
    EXPECT_TRUE(contentsSynced) << "replacing " << replacing << ": the whole record is synced before the rename";
    EXPECT_TRUE(folderSynced) << "replacing " << replacing << ": the folder is synced after the rename";
    SettingsRecord loaded = DefaultSettings();
    ASSERT_TRUE(LoadSettings(folder_, loaded));
    EXPECT_EQ(loaded.mp3Gain, record.mp3Gain);
  }
}

TEST_F(SettingsDurability, TheNewFileGetsTheModeTheUmaskGives) {
  struct Case {
    mode_t mask;
    mode_t mode;
  };
  // A new file gets 0666 without the mask bits: 0666 with 027 removed is 0640.
  for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{002, 0664}, Case{027, 0640}}) {
    for (const bool replacing : {false, true}) {
      // Removing the file first makes the save create it; on the second pass the file from the
      // first is still there to be replaced.
      if (!replacing) fs::remove(folder_ / kSettingsFileName);
      umask(c.mask);
      ASSERT_TRUE(SaveSettings(folder_, DefaultSettings()));
      struct stat st {};
      ASSERT_EQ(stat((folder_ / kSettingsFileName).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, c.mode) << std::oct << "umask " << c.mask << " replacing " << replacing;
    }
  }
}

TEST_F(SettingsDurability, AFailedSyncKeepsTheOldFileAndLeavesNothingBehind) {
  SettingsRecord old = DefaultSettings();
  old.mp3Gain = 11;
  ASSERT_TRUE(SaveSettings(folder_, old));
  const std::string before = Contents(folder_ / kSettingsFileName);

  // The failure is switched on only after the old file has been saved normally.
  g_failFsyncWith = EIO;
  SettingsRecord changed = old;
  changed.mp3Gain = 12;
  EXPECT_FALSE(SaveSettings(folder_, changed)) << "a write that may not have reached the disk is no save";
  g_failFsyncWith = 0;

  EXPECT_EQ(Contents(folder_ / kSettingsFileName), before);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{kSettingsFileName}) << "no temporary file is left";
}

}  // namespace
}  // namespace miravo::settings
