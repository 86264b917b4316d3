// A kpi plug-in rendered through its host (a process of its own, a socket
// pair, the copies) against the same plug-in called in this process, read as
// the feeder reads it (16 KiB at a time in the plug-in's 1,024-byte units).
// Prints both costs per second of sound, their ratio, and the longest single
// wait on the host against one fill period, for a plug-in that costs next to
// nothing (a bare sine) and for one that costs what a chip emulator does
// (the sine with 16 overtones, some 1 % of a core).
//   miravo-bench-plugin-host [SECONDS]
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/plugin_host.h"
#include "engine/plugin_protocol.h"
#include "engine/plugin_source.h"
#include "tools/kpi_host/kpi_record.h"

namespace {

using Clock = std::chrono::steady_clock;
using miravo::engine::PluginConnection;
namespace plugin = miravo::engine::plugin;

// The plug-in in this process, as the player would call it without a host.
class InProcess final : public PluginConnection {
 public:
  explicit InProcess(const miravo::kpi::Record* record) : record_(record) {}
  plugin::OpenResult Open(const std::string& path, const plugin::SoundInfo& requested) override {
    plugin::SoundInfo info = requested;
    record_->initialise();
    handle_ = record_->open(path.c_str(), info.data());
    return {handle_ ? plugin::OpenStatus::kOpened : plugin::OpenStatus::kNotOpened, info};
  }
  size_t Render(uint8_t* out, uint32_t atLeast, uint32_t unit) override {
    return plugin::RenderInUnits([&](uint8_t* at, uint32_t n) { return record_->render(handle_, at, n); }, out,
                                 atLeast, unit);
  }
  void SetPosition(uint32_t ms) override { record_->setPosition(handle_, ms); }
  void Close() override {
    record_->close(handle_);
    record_->finalise();
  }

 private:
  const miravo::kpi::Record* record_;
  void* handle_ = nullptr;
};

struct Run {
  double seconds = 0;    // wall time for all the reads
  double worstWait = 0;  // the longest single read
};

// Reads `soundSeconds` of the sine (48 kHz stereo: 192,000 bytes a second),
// starting it again whenever it ends.
std::optional<Run> Read(PluginConnection& connection, const char* file, double soundSeconds) {
  constexpr uint32_t kRead = 16384, kUnit = 1024;
  std::vector<uint8_t> buffer(kRead + kUnit);
  if (connection.Open(file, miravo::engine::kRequestedSoundInfo).status != plugin::OpenStatus::kOpened)
    return std::nullopt;
  connection.SetPosition(0);
  const auto total = static_cast<uint64_t>(soundSeconds * 192000);
  Run run;
  const auto t0 = Clock::now();
  for (uint64_t done = 0; done < total;) {
    const auto r0 = Clock::now();
    const size_t got = connection.Render(buffer.data(), kRead, kUnit);
    run.worstWait = std::max(run.worstWait, std::chrono::duration<double>(Clock::now() - r0).count());
    done += got;
    if (got < kRead) connection.SetPosition(0);  // the sub-song ended: again from its start
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  connection.Close();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const double soundSeconds = argc > 1 ? std::atof(argv[1]) : 600.0;
  void* library = dlopen(MIRAVO_BENCH_KPI, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());  // NOLINT(concurrency-mt-unsafe): one thread
    return 1;
  }
  using GetModule = const miravo::kpi::Record* (*)();
  GetModule get = nullptr;
  void* symbol = dlsym(library, "kmp_GetTestModule");
  std::memcpy(&get, &symbol, sizeof get);
  InProcess inProcessPlugin(get());

  const miravo::engine::HostedPlugin::Waits waits;
  const double fillPeriod = std::chrono::duration<double>(waits.render).count();
  std::printf("%.0f s of sound, read 16 KiB at a time in 1,024-byte renders\n", soundSeconds);
  for (const char* file : {"bench-sine.mtk", "bench-sine-o16.mtk"}) {
    std::string error;
    auto host = miravo::engine::PluginHost::Start(MIRAVO_KPI_HOST, MIRAVO_BENCH_KPI, &error);
    if (!host) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    miravo::engine::HostedPlugin hosted(std::move(host), waits);
    // One short run first, so that neither pays for the first touch.
    Read(inProcessPlugin, file, 5);
    const std::optional<Run> direct = Read(inProcessPlugin, file, soundSeconds);
    const std::optional<Run> viaHost = Read(hosted, file, soundSeconds);
    if (!direct || !viaHost) {
      std::fprintf(stderr, "the plug-in did not open %s\n", file);
      return 1;
    }
    const Run& inProcess = *direct;
    const Run& throughHost = *viaHost;
    std::printf("%s\n", file);
    std::printf("  in process:       %8.3f ms per second of sound\n", 1000 * inProcess.seconds / soundSeconds);
    std::printf("  through the host: %8.3f ms per second of sound\n", 1000 * throughHost.seconds / soundSeconds);
    std::printf("  longest wait on the host: %.3f ms, %.4f of one fill period (%.0f ms)\n",
                1000 * throughHost.worstWait, throughHost.worstWait / fillPeriod, 1000 * fillPeriod);
    std::printf("  host / in process: %.3f\n", throughHost.seconds / inProcess.seconds);
  }
  return 0;
}
