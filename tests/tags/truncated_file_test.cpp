// Another program may cut or rewrite an MPEG file while the player reads its
// tags and first frames: the readers then see less, never a fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/mpeg_decoder.h"
#include "engine/mpeg_file_details.h"
#include "tags/id3v1_tag.h"
#include "tags/id3v2_tag.h"
#include "tags/mp3_info.h"
#include "tags/mpeg_file_tags.h"
#include "tests/support/temp_dir.h"
#include "tools/testdata/id3_writer.h"
#include "tools/testdata/mpeg_writer.h"

namespace miravo::tags {
namespace {

using testdata::Bytes;

// A tag big enough (a 1.5 MB picture) that every reader walks many pages.
Bytes LargeMpegFile() {
  Bytes picture(1'500'000, 0x5A);
  return testdata::Concat(
      {testdata::Id3v2Tag({.major = 3}, {{"TIT2", testdata::EncodedContent(0, {testdata::ByteString("cut")})},
                                         {"APIC", picture}}),
       testdata::MpegFrames({}, 600'000), testdata::Id3v1Tag({.title = "v1"})});
}

TEST(TruncatedFile, ReadersSurviveTheFileBeingCutAndRewrittenMeanwhile) {
  test::TempDir dir;
  const std::string path = dir.File("cut.mp3");
  const Bytes whole = LargeMpegFile();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, whole.data(), whole.size(), 0), static_cast<ssize_t>(whole.size()));

  // The other program: cuts the file to a few sizes and writes it back whole.
  std::atomic<bool> stop{false};
  std::thread cutter([&] {
    const size_t cuts[] = {0, 4096, 800'000, whole.size() - 100};
    for (size_t i = 0; !stop.load(); ++i) {
      [[maybe_unused]] const int t = ftruncate(fd, static_cast<off_t>(cuts[i % 4]));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      [[maybe_unused]] const ssize_t n = pwrite(fd, whole.data(), whole.size(), 0);
    }
  });

  int wholeTitles = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    CId3tagv2 v2;
    if (v2.Load(path) == 0 && v2.title() == u"cut") ++wholeTitles;
    CId3tagv1 v1;
    v1.Load(path);
    CMp3Info info;
    info.Load(path);
    const MpegFileTags tags = ReadMpegFileTags(path);
    EXPECT_TRUE(tags.title.empty() || tags.title == u"cut" || tags.title == u"v1") << "no garbage either";
    engine::ReadMpegFileDetails(path);
    engine::MpegDecoder decoder;
    if (decoder.Open(path)) {
      std::vector<uint8_t> pcm(8192 + engine::MpegDecoder::kMaxFramePcmBytes);
      decoder.Decode(pcm.data(), 8192);
    }
  }
  stop = true;
  cutter.join();
  close(fd);
  EXPECT_GT(wholeTitles, 0) << "the file was read whole at least once";
}

}  // namespace
}  // namespace miravo::tags
