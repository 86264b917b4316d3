// The kpi plug-in source over a scripted plug-in: what it opens and asks
// for, the carry between the plug-in's units and the feeder's reads, the
// quiet test that ends a silent track, the SPC and kpi gains with their
// clipping, the end of a track that never loops, and seeking.
#include "engine/plugin_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>
#include <string>
#include <vector>

// Allocations made on a thread while it counts them (the reads must make none:
// they run on the feeder).
namespace {
// Drives the source with a plug-in whose every sample tells its own frame number, so a lost,
// repeated or stale byte shows up as a wrong value. Each test opens the source on a
// ScriptedPlugin, pulls sound through Read or Fill, then compares the bytes, the shared engine
// state and the log of calls the plug-in received. The replaced global allocation functions count
// what a thread allocates while its flag is set, which shows that reads allocate nothing.
thread_local bool countingAllocations = false;
thread_local int allocations = 0;
}  // namespace

// Replaces the allocation function of the whole program; the standard array form forwards here and
// is counted too. A size of 0 asks malloc for 1 byte, because malloc(0) may return null while
// operator new may not.
void* operator new(size_t size) {
  if (countingAllocations) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory now comes from malloc, so both forms of delete have to be replaced along with new and
// hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t /*size*/) noexcept { std::free(p); }

namespace miravo::engine {
namespace {

// A plug-in that renders a ramp (sample n of each channel is n & 0x7FFF) or
// silence, for `frames` frames, and records what it was asked.
class ScriptedPlugin final : public PluginConnection {
 public:
  // Kept outside the plug-in, because the source takes ownership of the plug-in and the test keeps
  // no pointer to ask.
  struct Log {
    std::string opened;
    std::vector<uint32_t> positions;
    std::vector<uint32_t> renders;
    bool closed = false;
  };
  ScriptedPlugin(Log& log, plugin::SoundInfo info, uint32_t frames, bool silent = false, bool opens = true)
      : log_(log), info_(info), frames_(frames), silent_(silent), opens_(opens) {}

  plugin::OpenResult Open(const std::string& path, const plugin::SoundInfo& requested) override {
    log_.opened = path;
    EXPECT_EQ(requested, kRequestedSoundInfo);
    if (!opens_) return {};
    return {plugin::OpenStatus::kOpened, info_};
  }
  // RenderInUnits splits the request, so the log shows the size of each unit asked for and not the
  // size of the read.
  size_t Render(uint8_t* out, uint32_t atLeast, uint32_t unit) override {
    return plugin::RenderInUnits([this](uint8_t* at, uint32_t bytes) { return RenderOnce(at, bytes); }, out,
                                 atLeast, unit);
  }
  uint32_t RenderOnce(uint8_t* out, uint32_t bytes) {
    if (logRenders) log_.renders.push_back(bytes);
    // A frame is 4 bytes, two 16-bit channels. The inner min stops the subtraction from wrapping
    // when the position lies past the end: 5,000 ms at 44,100 Hz is frame 220,500, which leaves 0
    // of 132,300 frames.
    const uint32_t frames = std::min(bytes / 4, frames_ - std::min(frames_, at_));
    for (uint32_t i = 0; i < frames; ++i) {
      const auto s = static_cast<int16_t>(silent_ ? 0 : (at_ + i) & 0x7FFF);
      std::memcpy(out + 4 * i, &s, 2);
      std::memcpy(out + 4 * i + 2, &s, 2);
    }
    at_ += frames;
    return frames * 4;
  }
  void SetPosition(uint32_t ms) override {
    log_.positions.push_back(ms);
    // The product needs 64 bits: at 44,100 Hz it outgrows 32 bits after about 97 seconds.
    at_ = static_cast<uint32_t>(uint64_t{ms} * info_[0] / 1000);
  }
  void Close() override { log_.closed = true; }
  // Turned off for the allocation test, where push_back on the log would be counted as an
  // allocation of the read.
  bool logRenders = true;

 private:
  Log& log_;
  plugin::SoundInfo info_;
  uint32_t frames_;
  bool silent_;
  bool opens_;
  uint32_t at_ = 0;
};

// In order: rate, channels, bits, length in milliseconds, whether it can seek, and the render
// unit. 3,000 ms at 44,100 Hz make the 132,300 frames used below.
constexpr plugin::SoundInfo k44k3s = {44100, 2, 16, 3000, 1, 0, 0, 0};

// Counts single 16-bit samples, so the left channel of frame n is sample 2n.
int16_t At(const std::vector<uint8_t>& pcm, size_t sample) {
  int16_t s = 0;
  std::memcpy(&s, pcm.data() + 2 * sample, 2);
  return s;
}

class PluginSourceTest : public ::testing::Test {
 protected:
  EngineState state;
  FeederFlags flags;
  PluginSource source{state, flags};
  ScriptedPlugin::Log log;
};

TEST_F(PluginSourceTest, OpensTheFileOrItsSubsongAndTakesTheDescription) {
  ASSERT_EQ(source.Open(std::make_unique<ScriptedPlugin>(log, k44k3s, 132300), "/m/game.nsf::0005", {}),
            plugin::OpenStatus::kOpened);
  EXPECT_EQ(log.opened, "/m/game.nsf");
  EXPECT_EQ(log.positions, (std::vector<uint32_t>{5000, 0})) << "the sub-song, then position 0";
  EXPECT_EQ(state.rate, 44100);
  EXPECT_EQ(state.channels, 2);
  EXPECT_EQ(state.loopStart, 0);
  EXPECT_EQ(state.loopLength, 132300);
  // 132,300 frames of 4 bytes.
  EXPECT_EQ(state.totalBytes, 529200);

  plugin::SoundInfo unknown = k44k3s;
  // With no known length, the loop length and the total must both be 0 and not a number worked out
  // from the marker.
  unknown[3] = kUnknownLength;
  log = {};
  ASSERT_EQ(source.Open(std::make_unique<ScriptedPlugin>(log, unknown, 1000), "/m/a.spc", {}),
            plugin::OpenStatus::kOpened);
  EXPECT_EQ(log.opened, "/m/a.spc");
  EXPECT_EQ(log.positions, (std::vector<uint32_t>{0}));
  EXPECT_EQ(state.loopLength, 0);
  EXPECT_EQ(state.totalBytes, 0);

  EXPECT_EQ(source.Open(std::make_unique<ScriptedPlugin>(log, k44k3s, 1000, false, false), "/m/b.spc", {}),
            plugin::OpenStatus::kNotOpened);
}

TEST(PluginTargets, SubsongSuffixesAndQuietLimits) {
  struct Case {
    std::string target, file;
    std::optional<uint32_t> subsong;
  };
  // A suffix counts only with exactly four digits and a file name before it, and only the last
  // "::" is looked at. Otherwise the whole target stays the file name.
  for (const Case& c : {Case{"/a/b.nsf::0005", "/a/b.nsf", 5}, Case{"/a/b.nsf::12", "/a/b.nsf::12", std::nullopt},
                        Case{"/a/b.nsf::00x5", "/a/b.nsf::00x5", std::nullopt},
                        Case{"::0001", "::0001", std::nullopt}, Case{"/a/b::c.nsf::0100", "/a/b::c.nsf", 100}}) {
    SCOPED_TRACE(c.target);
    const SubsongTarget s = SplitSubsong(c.target);
    EXPECT_EQ(s.file, c.file);
    EXPECT_EQ(s.subsong, c.subsong);
  }
  // 3 minutes at 44.1 kHz: 7,938,000 frames, 79 reads; unknown or short: 20; long: 80.
  EXPECT_EQ(QuietReadLimit(7938000), 79);
  EXPECT_EQ(QuietReadLimit(0), 20);
  EXPECT_EQ(QuietReadLimit(100000000), 80);
}

TEST_F(PluginSourceTest, ReadsCarryThePlugInsUnitsIntoAnUnbrokenStream) {
  ASSERT_EQ(source.Open(std::make_unique<ScriptedPlugin>(log, k44k3s, 132300), "/m/x.kpi", {}),
            plugin::OpenStatus::kOpened);
  std::vector<uint8_t> heard;
  // 1,500 is no multiple of 1,024, so each read ends inside a unit and the surplus has to open the
  // next read.
  std::vector<uint8_t> read(1500);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(source.Read(read.data(), 1500), 1500u);
    heard.insert(heard.end(), read.begin(), read.end());
  }
  for (size_t n = 0; n < heard.size() / 4; ++n) ASSERT_EQ(At(heard, 2 * n), static_cast<int16_t>(n)) << n;
  for (uint32_t asked : log.renders) EXPECT_EQ(asked, 1024u) << "a render unit of 0 asks for 1,024 bytes";

  plugin::SoundInfo unit = k44k3s;
  unit[5] = 300;
  log = {};
  ASSERT_EQ(source.Open(std::make_unique<ScriptedPlugin>(log, unit, 132300), "/m/x.kpi", {}),
            plugin::OpenStatus::kOpened);
  source.Read(read.data(), 1500);
  for (uint32_t asked : log.renders) EXPECT_EQ(asked, 600u) << "twice the render unit";
}

TEST_F(PluginSourceTest, ReadsAllocateNothing) {
  auto plugin = std::make_unique<ScriptedPlugin>(log, k44k3s, 132300);
  plugin->logRenders = false;
  ASSERT_EQ(source.Open(std::move(plugin), "/m/x.kpi", {}), plugin::OpenStatus::kOpened);
  std::vector<uint8_t> read(PluginSource::kMaxReadBytes);
  // The plug-in and the buffer are made before counting starts, and it stops before the check, so
  // only the reads are counted.
  countingAllocations = true;
  for (const uint32_t bytes : {1500u, 4096u, PluginSource::kMaxReadBytes, 7u * 1024, 100u})
    source.Read(read.data(), bytes);
  countingAllocations = false;
  EXPECT_EQ(allocations, 0) << "a read on the feeder allocated";
}

TEST_F(PluginSourceTest, ANearSilentTrackEndsAfterTheLimitAndAPlayedOutOneAtItsEnd) {
  plugin::SoundInfo unknown = k44k3s;
  unknown[3] = kUnknownLength;
  // 100 reads of 4,096 bytes take 102,400 of the 1,000,000 frames, so the plug-in cannot run out
  // and only the quiet limit can end the loop early.
  ASSERT_EQ(source.Open(std::make_unique<ScriptedPlugin>(log, unknown, 1000000, true), "/m/q.kpi", {}),
            plugin::OpenStatus::kOpened);
  std::vector<uint8_t> read(4096);
  int delivered = 0;
  while (delivered < 100 && source.Read(read.data(), 4096) == 4096) ++delivered;
  EXPECT_EQ(delivered, 20) << "the limit for an unknown length";

  // A track that ends within a fill: all it rendered is heard, its tail
  // included, the rest of the regions is silence and the track ends (it
  // never loops).
  log = {};
  ASSERT_EQ(source.Open(std::make_unique<ScriptedPlugin>(log, k44k3s, 3000), "/m/r.kpi", {}),
            plugin::OpenStatus::kOpened);
  // The filler is neither ramp nor silence at the places checked, so bytes that Fill leaves
  // unwritten show up.
  std::vector<uint8_t> ring(16384, 0xAB);
  state.position = 0;
  flags.endOfTrack = 0;
  // Writes 8,192 bytes from offset 8,192, then 4,096 from the start of the ring. Frames 0 to 2,047
  // fill the first region, the remaining 952 take 3,808 bytes of the second, and its last 288
  // bytes are silence.
  source.Fill(ring.data(), 8192, 8192, 4096);
  for (size_t n = 0; n < 2048; ++n) ASSERT_EQ(At(ring, 4096 + 2 * n), static_cast<int16_t>(n)) << n;
  for (size_t n = 2048; n < 3000; ++n) ASSERT_EQ(At(ring, 2 * (n - 2048)), static_cast<int16_t>(n)) << n;
  EXPECT_TRUE(
      std::all_of(ring.begin() + 4 * (3000 - 2048), ring.begin() + 4096, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(flags.endOfTrack.load(), 1);
  // The position counts the silence as well: 3,072 frames, though only 3,000 were rendered.
  EXPECT_EQ(state.position.load(), (8192 + 4096) / 4);
}

TEST(PluginGains, SpcThenKpiEachInSinglePrecisionAndClipped) {
  struct Case {
    const char* target;
    PluginGains gains;
    int16_t in, out;
  };
  // The first gain is the SPC one and applies to .spc names in either case; the second applies to
  // every file. 1,000 becomes 3,000, then 6,000, while 20,000 is held at 32,767 after each step.
  const Case cases[] = {
      {"/m/A.SPC", {4, 2}, 1000, 6000},      // ×3 for 4, then ×2
      {"/m/A.SPC", {4, 2}, 20000, 32767},    // clipped at each step
      {"/m/A.SPC", {4, 2}, -20000, -32766},  // -32,767 and below become -32,766
      {"/m/a.spc", {16, 1}, 100, 500},       // ×5 for 16
      {"/m/a.spc", {3, 1}, 100, 100},        // a value the SPC gain does not know
      {"/m/a.nsf", {4, 1}, 100, 100},        // not an SPC file
      {"/m/a.nsf", {1, 3}, -7, -21},         // kpiGain for every plug-in file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.in));
    uint8_t pcm[2];
    std::memcpy(pcm, &c.in, 2);
    ApplyPluginGains(pcm, 2, c.target, c.gains);
    int16_t out = 0;
    std::memcpy(&out, pcm, 2);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(PluginSourceTest, ASeekMovesThePlugInOnlyWhenItCanSeek) {
  ASSERT_EQ(source.Open(std::make_unique<ScriptedPlugin>(log, k44k3s, 132300), "/m/x.kpi", {}),
            plugin::OpenStatus::kOpened);
  std::vector<uint8_t> read(1500);
  source.Read(read.data(), 1500);  // leaves bytes in the carry
  log.positions.clear();
  // Seek takes frames while the plug-in is told milliseconds, so 44,100 becomes 1,000.
  source.Seek(44100);  // one second
  EXPECT_EQ(state.position.load(), 44100);
  EXPECT_EQ(log.positions, (std::vector<uint32_t>{1000}));
  ASSERT_EQ(source.Read(read.data(), 4), 4u);
  // The expected value is 44,100 - 32,768 = 11,332; bytes left in the carry would give about 375,
  // the frame where the first read ended.
  EXPECT_EQ(At(read, 0), static_cast<int16_t>(44100 & 0x7FFF)) << "nothing from before the seek";

  plugin::SoundInfo fixed = k44k3s;
  // With this field at 0 the engine's position still moves, but the plug-in is not told.
  fixed[4] = 0;
  ASSERT_EQ(source.Open(std::make_unique<ScriptedPlugin>(log, fixed, 132300), "/m/y.kpi", {}),
            plugin::OpenStatus::kOpened);
  log.positions.clear();
  source.Seek(22050);
  EXPECT_EQ(state.position.load(), 22050);
  EXPECT_TRUE(log.positions.empty());
  // Opening y.kpi may already have closed the plug-in before it, which shares this log; after the
  // reset only source.Close can set the flag.
  log.closed = false;
  source.Close();
  EXPECT_TRUE(log.closed) << "the stop closes the plug-in";
  EXPECT_EQ(source.Read(read.data(), 4), 0u) << "closed: nothing";
}

}  // namespace
}  // namespace miravo::engine
