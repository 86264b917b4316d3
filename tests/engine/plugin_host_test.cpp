// The plug-in host: its framing as a table of good and bad frames, then the
// real miravo-kpi-host with a plug-in of the test's own: the description it
// fills in, its PCM byte for byte, a seek, and plug-ins that crash or hang,
// which end the host and answer as a track at its end, never taking the
// caller with them.
#include "engine/plugin_host.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/plugin_protocol.h"
#include "platform/byte_order.h"

namespace miravo::engine {
namespace {

using namespace std::chrono_literals;
using plugin::FrameReader;
using plugin::SoundInfo;
using plugin::Type;

// Eight 32-bit fields, 32 bytes in a frame, beginning with rate and channels; the fourth is the
// length in ms. Rate and length differ from what the test plug-in answers, so its values cannot be
// mistaken for an echo.
constexpr SoundInfo kRequested = {48000, 2, 16, 0xFFFFFFFF, 1, 0, 0, 0};

TEST(PluginProtocol, FramesComeOutWholeHoweverTheBytesArrive) {
  std::vector<uint8_t> stream = plugin::EncodeOpen("/music/a.spc", kRequested);
  for (const auto& f : {plugin::EncodeRender(4096, 1024), plugin::EncodeSetPosition(5000), plugin::EncodeClose()})
    stream.insert(stream.end(), f.begin(), f.end());
  // Steps of 1 and 3 split even the 4-byte length field between pieces; the last step delivers all
  // four frames at once.
  for (const size_t step : {size_t{1}, size_t{3}, size_t{7}, stream.size()}) {
    SCOPED_TRACE(step);
    FrameReader reader;
    std::vector<plugin::Frame> frames;
    for (size_t at = 0; at < stream.size(); at += step) {
      reader.Add({stream.data() + at, std::min(step, stream.size() - at)});
      while (auto f = reader.Next()) frames.push_back(*f);
    }
    ASSERT_EQ(frames.size(), 4u);
    const auto open = plugin::DecodeOpen(frames[0]);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->path, "/music/a.spc");
    EXPECT_EQ(open->requested, kRequested);
    const auto render = plugin::DecodeRender(frames[1]);
    ASSERT_TRUE(render);
    EXPECT_EQ(render->atLeast, 4096u);
    EXPECT_EQ(render->unit, 1024u);
    EXPECT_EQ(plugin::DecodeU32(frames[2]), 5000u);
    EXPECT_EQ(frames[3].type, Type::kClose);
  }
}

TEST(PluginProtocol, BadFramesBreakTheStreamOrDecodeToNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The claimed length is separate from the body added, so a frame can lie about itself. An honest
  // length is 1 + body, as it counts the type byte.
  auto frame = [](uint32_t length, uint8_t type, size_t body) {
    std::vector<uint8_t> b;
    platform::AppendLittleEndian32(b, length);
    b.push_back(type);
    b.resize(b.size() + body, 'x');
    return b;
  };
  // A length of 0 has no room for the type byte. The overlong frame must be refused on its head
  // alone, as no body follows. The last one's length is right, so only its type is wrong.
  const Case breaking[] = {
      {"length 0", frame(0, 2, 4)},
      {"longer than any frame", frame(plugin::kMaxFrame + 1, 2, 0)},
      {"unknown type", frame(5, 77, 4)},
  };
  for (const Case& c : breaking) {
    SCOPED_TRACE(c.what);
    FrameReader reader;
    reader.Add(c.bytes);
    // An incomplete frame yields nothing as well; broken() tells the two apart.
    EXPECT_FALSE(reader.Next());
    EXPECT_TRUE(reader.broken());
    reader.Add(plugin::EncodeClose());
    EXPECT_FALSE(reader.Next()) << "nothing after a broken frame";
  }
  // Whole frames whose bodies do not fit their types.
  FrameReader reader;
  reader.Add(frame(1 + 3, static_cast<uint8_t>(Type::kRender), 3));
  reader.Add(plugin::EncodeRender(0, 1024));
  reader.Add(plugin::EncodeRender(1024, 0));
  reader.Add(plugin::EncodeRender(plugin::kMaxRender, 2));           // more than one answer may bring
  // The requested SoundInfo uses up all 32 bytes, which leaves a path of length 0.
  reader.Add(frame(1 + 32, static_cast<uint8_t>(Type::kOpen), 32));  // no path
  // The explicit length keeps the NUL; from the bare literal the string would be just "a".
  std::vector<uint8_t> nul = plugin::EncodeOpen(std::string("a\0b", 3), kRequested);
  reader.Add(nul);
  reader.Add(frame(1 + 5, static_cast<uint8_t>(Type::kOpened), 5));
  // The frames come back in the order added, one Next for each of the seven. Their framing is
  // sound, so the reader must stay unbroken and the refusal is left to the decoders.
  EXPECT_FALSE(plugin::DecodeRender(*reader.Next()));
  EXPECT_FALSE(plugin::DecodeRender(*reader.Next())) << "nothing asked for";
  EXPECT_FALSE(plugin::DecodeRender(*reader.Next())) << "a unit of 0";
  EXPECT_FALSE(plugin::DecodeRender(*reader.Next()));
  EXPECT_FALSE(plugin::DecodeOpen(*reader.Next()));
  EXPECT_FALSE(plugin::DecodeOpen(*reader.Next())) << "a path with a NUL";
  EXPECT_FALSE(plugin::DecodeOpened(*reader.Next()));
  EXPECT_FALSE(reader.broken());
}

std::unique_ptr<PluginHost> StartHost() {
  std::string error;
  auto host = PluginHost::Start(MIRAVO_KPI_HOST, MIRAVO_TEST_KPI, &error);
  // Not ASSERT, which returns without a value and so cannot be used in a function that returns
  // one; the callers check for null themselves.
  EXPECT_NE(host, nullptr) << error;
  return host;
}

int16_t Sample(const std::vector<uint8_t>& pcm, size_t frame, int channel) {
  int16_t s = 0;
  // A frame is 4 bytes, two 16-bit channels: frame 1, channel 1 is at byte 6. memcpy avoids
  // reading the byte buffer through an int16_t pointer.
  std::memcpy(&s, pcm.data() + 4 * frame + 2 * static_cast<size_t>(channel), 2);
  return s;
}

TEST(PluginHost, OpensRendersAndSeeksThroughTheHost) {
  auto host = StartHost();
  ASSERT_NE(host, nullptr);
  const plugin::OpenResult opened = host->Open("/tmp/a-ramp.kpi-test", kRequested, 2s);
  ASSERT_EQ(opened.status, plugin::OpenStatus::kOpened);
  const auto* info = &opened.info;
  EXPECT_EQ((*info)[0], 44100u);
  EXPECT_EQ((*info)[1], 2u);
  EXPECT_EQ((*info)[3], 3000u);
  EXPECT_EQ((*info)[4], 1u);
  EXPECT_EQ((*info)[6], 0u) << "fields the plug-in leaves keep the requested values";

  std::vector<uint8_t> pcm(8192);
  ASSERT_EQ(host->Render(pcm.data(), 8192, 1s), 8192u);
  for (size_t f = 0; f < 2048; ++f) {
    ASSERT_EQ(Sample(pcm, f, 0), static_cast<int16_t>(f)) << f;
    ASSERT_EQ(Sample(pcm, f, 1), static_cast<int16_t>(f)) << f;
  }
  ASSERT_TRUE(host->SetPosition(500, 1s));
  ASSERT_EQ(host->Render(pcm.data(), 4, 1s), 4u);
  // 500 ms at 44,100 Hz is frame 22,050, below 0x8000, so the mask leaves the value as it is.
  EXPECT_EQ(Sample(pcm, 0, 0), static_cast<int16_t>(22050 & 0x7FFF));
  // Near the end the plug-in delivers what is left, then nothing.
  ASSERT_TRUE(host->SetPosition(2999, 1s));
  // At 2,999 of 3,000 ms about 44 frames are left, some 176 bytes, so the answer is short but not
  // empty.
  const size_t tail = host->Render(pcm.data(), 8192, 1s);
  EXPECT_GT(tail, 0u);
  EXPECT_LT(tail, 8192u);
  EXPECT_EQ(host->Render(pcm.data(), 8192, 1s), 0u);
  // Render gives 0 at a track's end and after a failure alike; alive() tells them apart, as the
  // end leaves the host running.
  EXPECT_TRUE(host->alive());
  host->Close();
  EXPECT_FALSE(host->alive());
}

TEST(PluginHost, AFileThePlugInRefusesOpensNothing) {
  auto host = StartHost();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->Open("/tmp/plain.wav", kRequested, 2s).status, plugin::OpenStatus::kNotOpened);
  EXPECT_TRUE(host->alive()) << "a refusal is an answer";
  std::vector<uint8_t> pcm(64);
  EXPECT_EQ(host->Render(pcm.data(), 64, 1s), 0u);
}

TEST(PluginHost, APlugInThatCrashesOrHangsEndsItsHostAndTheTrack) {
  for (const char* name : {"/tmp/x-crash.kpi-test", "/tmp/x-hang.kpi-test"}) {
    SCOPED_TRACE(name);
    // Owned by the loop body, so each host is gone before the next starts and before waitpid runs
    // after the loop. There -1 means no child at all; 0 would mean one still running.
    auto host = StartHost();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->Open(name, kRequested, 2s).status, plugin::OpenStatus::kOpened);
    std::vector<uint8_t> pcm(4096);
    EXPECT_EQ(host->Render(pcm.data(), 4096, 1s), 4096u);
    // Starts above 0 so that the loop runs. Its three waits of 200 ms come to 600 ms, well under
    // the 2 s allowed.
    size_t got = 4096;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 3 && got > 0; ++i) got = host->Render(pcm.data(), 4096, 200ms);
    EXPECT_EQ(got, 0u) << "the failed render counts as the end";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << "bounded by the caller's wait";
    EXPECT_FALSE(host->alive());
    EXPECT_FALSE(host->SetPosition(0, 100ms));
  }
  // Every host has been waited for: no child is left.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(PluginHost, AHostThatCannotStartSaysWhy) {
  std::string error;
  EXPECT_EQ(PluginHost::Start("/nonexistent/miravo-kpi-host", MIRAVO_TEST_KPI, &error), nullptr);
  EXPECT_NE(error, "");
  // A library that does not load has no record.
  auto host = PluginHost::Start(MIRAVO_KPI_HOST, "/nonexistent/plugin.so", &error);
  // The host starts even without the library; the lack shows only at Open, as kNoRecord and not as
  // the kNotOpened of a refused file.
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->Open("/tmp/a-ramp.kpi-test", kRequested, 2s).status, plugin::OpenStatus::kNoRecord);
}

}  // namespace
}  // namespace miravo::engine
