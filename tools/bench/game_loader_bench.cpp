// The game-track loader's two speed goals, as ratios:
//  - from StartPlayback of a 10-minute MS-ADPCM track to the feeder's start,
//    against the time needed to decode the whole track (goal < 0.02: playback
//    starts once the first part is in memory);
//  - loading a PCM WAV track against reading the same bytes with one fread
//    (goal >= 0.8).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/ms_adpcm.h"
#include "engine/playback_control.h"
#include "games/game_track_loader.h"
#include "platform/manual_sound_device.h"
#include "tools/bench/quiet_window.h"
#include "tools/testdata/game_wav_writer.h"
#include "tools/testdata/ms_adpcm_encoder.h"
#include "tools/testdata/tone.h"

namespace {

using namespace miravo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The temporary stream closes at the end of the statement, so the bytes are flushed before a
// caller opens or measures the file.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / "miravo-bench-loader";
  // A run that returned early leaves its tree behind, and creating the symlink below would throw
  // if the link already existed.
  fs::remove_all(root);
  const fs::path prefix = root / "prefix";
  fs::create_directories(prefix / "dosdevices");
  fs::create_directories(prefix / "drive_c" / "FALCOM");
  // A relative link target is resolved from the link's own folder, dosdevices, so "c:" leads to
  // prefix/drive_c.
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
  // Answers for WINEPREFIX alone and reports other names as unset, so the result does not depend
  // on the user's real environment.
  const platform::EnvironmentLookup env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "WINEPREFIX") return prefix.string();
    return std::nullopt;
  };
  settings::SettingsRecord settings = settings::DefaultSettings();
  games::GameTrackLoader loader(settings, env);

  // A 10-minute MS-ADPCM track of XANADU NEXT.
  const size_t frames = size_t{10} * 60 * 44100;
  const auto tone = testdata::Tone(330, frames, 2, 44100, 0.3);
  const auto dec = testdata::EncodeMsAdpcmStream(tone);
  WriteFile(prefix / "drive_c/FALCOM/X_NEXT/data/bgm/XANA001.dec", dec.bytes);

  // The vector zero-fills its memory here, before the clock starts, so the first touch of these
  // pages is not charged to the decode.
  std::vector<uint8_t> out(dec.decoded.size() * 2 + 65536);
  std::atomic<int32_t> ready{0}, abort{0};
  std::atomic<int64_t> published{0};
  auto t0 = Clock::now();
  // Baseline for the first ratio: one call on this thread that decodes the entire stream.
  engine::DecodeMsAdpcmStream(dec.bytes, out, engine::MsAdpcmForm::kA, 0, {&ready, &abort, &published});
  const double wholeDecode = Seconds(t0, Clock::now());

  bench::QuietWindow window;
  platform::ManualSoundDevice device;
  engine::PlaybackEngine player(device, window);
  player.stream().OpenAudioDevice(44100);
  // A fixed kPlay answer stands in for the preparation step, while the real loader is plugged in
  // as the next seam. Both seams and the target and kind in the state must be set before
  // StartPlayback.
  player.seams.prepareGameTrack = [](engine::EngineState&) {
    return engine::GameTrackPlan{engine::GameTrackStart::kPlay, {}};
  };
  player.seams.loadGameTrack = loader.AsSeam();
  player.state.PlayTarget = u"XANA001.dec";
  player.state.RequestedKind = 10;
  t0 = Clock::now();
  player.StartPlayback();
  const double toFeeder = Seconds(t0, Clock::now());
  // Read before StopPlayback, while the state still reflects the start; the result is checked only
  // after the WAV rounds.
  const bool started = player.state.playing == 1;
  player.StopPlayback();

  // A 5-minute PCM WAV of Brandish 4, loaded three times against fread.
  const auto wavPcm = testdata::Melody(3, size_t{5} * 60 * 44100, 2, 44100, 11025);
  const fs::path wav = prefix / "drive_c/FALCOM/BR4_WIN/wave/VT03DA.wav";
  WriteFile(wav, testdata::WavImage(wavPcm, testdata::WavImageSpec{}));
  // Each side keeps its fastest of three rounds, which drops rounds slowed by other activity. The
  // large initial value makes the first round always replace it.
  double bestLoad = 1e9, bestRead = 1e9;
  for (int round = 0; round < 3; ++round) {
    // A new track each round, so no load can reuse memory or PCM from the one before.
    engine::MemoryTrack track;
    std::atomic<int32_t> r{0}, a{0};
    t0 = Clock::now();
    loader.Load(17, u"VT03DA.wav", track, track.ProgressWith(r, a));
    bestLoad = std::min(bestLoad, Seconds(t0, Clock::now()));
    // The same bytes into fresh memory, as the loader gets them.
    const size_t size = fs::file_size(wav);
    // The file size is looked up before this point and the buffer is freed after the second clock
    // reading, so the span covers allocation, open, read and close.
    t0 = Clock::now();
    // malloc does not clear the block, so the baseline has no extra pass over the memory as a
    // vector would.
    std::unique_ptr<uint8_t, decltype(&std::free)> bytes(static_cast<uint8_t*>(std::malloc(size)), &std::free);
    FILE* f = std::fopen(wav.c_str(), "rb");
    // A failed open or allocation gives 0 bytes, which the size check below turns into an error
    // exit.
    const size_t got = f && bytes ? std::fread(bytes.get(), 1, size, f) : 0;
    if (f) std::fclose(f);
    bestRead = std::min(bestRead, Seconds(t0, Clock::now()));
    if (got != size || !track.HasPcm()) {
      std::fprintf(stderr, "the WAV track did not load\n");
      return 1;
    }
  }
  fs::remove_all(root);
  if (!started) {
    std::fprintf(stderr, "the ADPCM track did not start\n");
    return 1;
  }
  std::printf("10-minute MS-ADPCM: start to feeder %.4f s, whole decode %.3f s, ratio %.4f (goal < 0.02)\n",
              toFeeder, wholeDecode, toFeeder / wholeDecode);
  // The ratio is read time over load time, so higher is better: a 0.050 s load against a 0.045 s
  // read gives 0.9.
  std::printf("WAV track: load %.4f s, one fread %.4f s, speed ratio %.3f (goal >= 0.8)\n", bestLoad, bestRead,
              bestRead / bestLoad);
  // The goals are only printed; the exit status is 1 just for a track that did not load or start.
  return 0;
}
