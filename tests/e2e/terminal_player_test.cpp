// The real program with SDL's disk driver: what reached the device must be
// silence, then exactly the file's PCM, then silence.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ogg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace miravo {
namespace {

// Takes the file as raw 16-bit samples in the machine's byte order and drops an odd last byte. A
// file that cannot be opened gives an empty vector, which the test's size checks then catch.
std::vector<int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Returns the vector's size when it is empty or holds only zeros, so a caller has to compare the
// result with the size before using it as an index.
size_t FirstNonZero(const std::vector<int16_t>& v) {
  size_t i = 0;
  while (i < v.size() && v[i] == 0) ++i;
  return i;
}

TEST(TerminalPlayer, DiskDriverReceivesLeadInSilenceThenTheWholeFile) {
  const auto f = test::MakeOggFixture("e2e.ogg", 44100, 2, 44100, {"TITLE=e2e", "ARTIST=x"});
  ASSERT_FALSE(f.decoded.empty());
  test::TempDir dir;
  const std::string raw = dir.File("device.raw");
  const std::string command = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw + "' '" +
                              MIRAVO_PLAYER + "' '" + f.path + "' </dev/null 2>'" +
                              dir.File("stderr.txt") + "'";
  // Blocks until the player has exited, so the device file is complete when it is read. The result
  // is a wait status, and WEXITSTATUS has a meaning only once WIFEXITED holds.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const auto heard = ReadSamples(raw);
  const size_t lead = FirstNonZero(heard);
  // The file may itself begin with zeros, which look just like the lead-in, so they are counted
  // and taken off: with 3 of them and the first sound at sample 32,771, the file began at 32,768.
  const size_t fileLead = FirstNonZero(f.decoded);
  ASSERT_LT(lead, heard.size()) << "nothing but silence reached the device";
  // Keeps the unsigned subtraction below from wrapping.
  ASSERT_GE(lead, fileLead);
  const size_t start = lead - fileLead;  // where the file's first sample landed
  // The offset counts single 16-bit samples of two bytes, so 32,768 of them make up the 65,536
  // bytes.
  EXPECT_GE(start * 2, 65536u) << "every track starts with 65,536 bytes of silence";
  ASSERT_GE(heard.size(), start + f.decoded.size());
  for (size_t i = 0; i < f.decoded.size(); ++i) {
    ASSERT_EQ(heard[start + i], f.decoded[i]) << "sample " << i;
  }
  for (size_t i = start + f.decoded.size(); i < heard.size(); ++i) {
    ASSERT_EQ(heard[i], 0) << "nothing may follow the end, sample " << i;
  }
}

TEST(TerminalPlayer, MissingFileEndsWithTheMessageAndStatus1) {
  test::TempDir dir;
  // The dummy driver needs no sound hardware, which leaves the missing file as the reason for the
  // failure.
  const std::string command = std::string("SDL_AUDIODRIVER=dummy '") + MIRAVO_PLAYER + "' '" +
                              dir.File("none.ogg") + "' </dev/null 2>'" + dir.File("err") + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(dir.File("err"));
  const std::string err((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(err.find("ファイル又はフォルダがありません"), std::string::npos) << err;
}

TEST(TerminalPlayer, NoSoundDeviceShowsTheDeviceMessages) {
  // The track exists here, so the unknown driver name is what makes the player fail.
  const auto f = test::MakeOggFixture("nodevice.ogg", 4410, 2, 44100, {"A=1", "B=2"});
  test::TempDir dir;
  const std::string command = std::string("SDL_AUDIODRIVER=no-such-driver '") + MIRAVO_PLAYER +
                              "' '" + f.path + "' </dev/null 2>'" + dir.File("err") + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(dir.File("err"));
  const std::string err((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(err.find("DirectSoundを生成できません。"), std::string::npos) << err;
  EXPECT_NE(err.find("DirectSoundが開けませんでした。"), std::string::npos) << err;
}

}  // namespace
}  // namespace miravo
