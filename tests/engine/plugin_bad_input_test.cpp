// What a plug-in or a host may get wrong, and how each side stands it: hosts
// played by shell scripts that answer nonsense (more bytes than asked, a
// frame cut off as the host dies, another answer, a broken length), a
// plug-in that claims more than it rendered or declares an endless
// extension list, and descriptions no stream can carry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/plugin_host.h"
#include "engine/plugin_protocol.h"
#include "engine/plugin_source.h"
#include "tools/kpi_host/kpi_server.h"

namespace miravo::engine {
namespace {

using namespace std::chrono_literals;

// A host whose answers are `answer` (printf's format, octal escapes), sent
// without reading what it is asked; then it waits (or dies at once).
std::unique_ptr<PluginHost> ScriptedHost(const std::string& answer, bool dies) {
  std::string error;
  const std::string script = "printf '" + answer + "'" + (dies ? "" : "; sleep 5");
  auto host = PluginHost::Start(HostCommand{{"/bin/sh", "-c", script}, {}, {}}, &error);
  EXPECT_NE(host, nullptr) << error;
  return host;
}

TEST(PluginBadInput, AHostThatAnswersNonsenseIsEndedAndCountsAsTheEnd) {
  // kRendered is type 102 (\146), kOpened 101 (\145), kDone 103 (\147),
  // kDescribed 104 (\150).
  struct Case {
    const char* what;
    std::string answer;
    bool dies;
  };
  const Case renders[] = {
      {"more bytes than asked", "\\011\\000\\000\\000\\146AAAAAAAA", false},
      {"a frame cut off as the host dies", "\\005\\000\\000\\000\\146AA", true},
      {"another answer", "\\001\\000\\000\\000\\147", false},
      {"a length beyond any frame", "\\377\\377\\377\\377\\146", false},
      {"a length of 0", "\\000\\000\\000\\000", false},
  };
  for (const Case& c : renders) {
    SCOPED_TRACE(c.what);
    auto host = ScriptedHost(c.answer, c.dies);
    ASSERT_NE(host, nullptr);
    std::vector<uint8_t> pcm(8, 0x55);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(host->Render(pcm.data(), 4, 2s), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "no wait for what will not come";
    EXPECT_EQ(std::vector<uint8_t>(pcm.begin() + 4, pcm.end()), std::vector<uint8_t>(4, 0x55))
        << "nothing past what was asked is written";
    EXPECT_FALSE(host->alive());
  }

  // An opened frame one byte short, and a description that lists more
  // extensions than any plug-in may declare.
  auto opened = ScriptedHost("\\040\\000\\000\\000\\145\\001", false);
  EXPECT_EQ(opened->Open("/m/a.mtk", kRequestedSoundInfo, 2s).status, plugin::OpenStatus::kNotOpened);
  EXPECT_FALSE(opened->alive());
  auto described = ScriptedHost("\\003\\000\\000\\000\\150\\001\\310", false);
  EXPECT_EQ(described->Describe(2s), std::nullopt);
  EXPECT_FALSE(described->alive());
}

// A plug-in record with members the test sets.
uint32_t claimed = 0;
void* OpenAny(const char*, uint32_t*) { return &claimed; }
uint32_t RenderClaiming(void*, uint8_t* out, uint32_t bytes) {
  std::memset(out, 0x11, bytes);
  return claimed;
}

// Runs the server over `request` frames; the frames it answered.
std::vector<plugin::Frame> Served(const kpi::Record& record, const std::vector<std::vector<uint8_t>>& requests) {
  std::vector<uint8_t> in;
  for (const auto& r : requests) in.insert(in.end(), r.begin(), r.end());
  size_t at = 0;
  plugin::FrameReader out;
  kpi::ServerIo io;
  io.read = [&](uint8_t* buffer, size_t size) -> long {
    const size_t n = std::min(size, in.size() - at);
    std::memcpy(buffer, in.data() + at, n);
    at += n;
    return static_cast<long>(n);
  };
  io.write = [&](std::span<const uint8_t> frame) { return out.Add(frame), true; };
  io.nameForPlugin = [](const std::string& path) { return path; };
  kpi::Serve(&record, io);
  std::vector<plugin::Frame> frames;
  while (auto f = out.Next()) frames.push_back(std::move(*f));
  return frames;
}

TEST(PluginBadInput, ThePlayerGetsNoMoreThanItAskedForWhateverThePlugInClaims) {
  kpi::Record record{};
  record.open = OpenAny;
  record.render = RenderClaiming;
  for (const uint32_t claim : {64u, 65u, 100000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(claim);
    claimed = claim;
    const auto frames = Served(record, {plugin::EncodeOpen("/m/a.mtk", kRequestedSoundInfo),
                                        plugin::EncodeRender(64, 64), plugin::EncodeClose()});
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].type, plugin::Type::kRendered);
    EXPECT_EQ(frames[1].body, std::vector<uint8_t>(64, 0x11));
  }
}

TEST(PluginBadInput, AnExtensionListIsReadNoFurtherThanItsLimits) {
  std::vector<std::string> storage(150, ".ext");
  std::vector<const char*> endless;
  for (const std::string& e : storage) endless.push_back(e.c_str());
  kpi::Record record{};
  record.extensions = endless.data();
  EXPECT_EQ(kpi::DeclaredExtensions(record).size(), plugin::kMaxExtensions) << "no terminating null";

  const std::string longOne(200, 'x');  // no string end within the limit
  const char* withLong[] = {".a", longOne.c_str(), ".b", nullptr};
  record.extensions = withLong;
  EXPECT_EQ(kpi::DeclaredExtensions(record), std::vector<std::string>{".a"});
  const char* withEmpty[] = {".a", "", ".b", nullptr};
  record.extensions = withEmpty;
  EXPECT_EQ(kpi::DeclaredExtensions(record), std::vector<std::string>{".a"});
  record.extensions = nullptr;
  EXPECT_TRUE(kpi::DeclaredExtensions(record).empty());
}

// A connection whose open answers `info`.
class Describing final : public PluginConnection {
 public:
  explicit Describing(plugin::SoundInfo info) : info_(info) {}
  plugin::OpenResult Open(const std::string&, const plugin::SoundInfo&) override {
    return {plugin::OpenStatus::kOpened, info_};
  }
  size_t Render(uint8_t*, uint32_t, uint32_t) override { return 0; }
  void SetPosition(uint32_t) override {}
  void Close() override {}

 private:
  plugin::SoundInfo info_;
};

TEST(PluginBadInput, ADescriptionNoStreamCanCarryOpensNothingAndAHugeLengthStaysInRange) {
  EngineState state;
  FeederFlags flags;
  PluginSource source(state, flags);
  struct Case {
    const char* what;
    plugin::SoundInfo info;
    plugin::OpenStatus status;
  };
  const Case cases[] = {
      {"a rate of 0", {0, 2, 16, 1000, 1, 0, 0, 0}, plugin::OpenStatus::kNotOpened},
      {"a rate of 10^9", {1000000000, 2, 16, 1000, 1, 0, 0, 0}, plugin::OpenStatus::kNotOpened},
      {"no channels", {44100, 0, 16, 1000, 1, 0, 0, 0}, plugin::OpenStatus::kNotOpened},
      {"six channels", {44100, 6, 16, 1000, 1, 0, 0, 0}, plugin::OpenStatus::kNotOpened},
      {"mono", {22050, 1, 16, 1000, 1, 0, 0, 0}, plugin::OpenStatus::kOpened},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(source.Open(std::make_unique<Describing>(c.info), "/m/a.mtk", {}), c.status) << c.what;
    source.Close();
  }
  // Almost 50 days: the length is cut where the byte count still fits.
  ASSERT_EQ(source.Open(std::make_unique<Describing>(plugin::SoundInfo{48000, 2, 16, 0xFFFFFFFE, 1, 0, 0, 0}),
                        "/m/a.mtk", {}),
            plugin::OpenStatus::kOpened);
  EXPECT_GT(state.loopLength, 0);
  EXPECT_GT(state.totalBytes, 0);
  EXPECT_EQ(state.totalBytes, state.loopLength * 4);
}

}  // namespace
}  // namespace miravo::engine
