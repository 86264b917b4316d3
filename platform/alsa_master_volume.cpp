// The master volume on an ALSA mixer, for desktops without a sound server.
//
// A worker thread opens the mixer, then waits in poll() on the mixer's
// descriptors and on a wake-up pipe: the mixer tells it about changes made
// elsewhere, the pipe about a new request or the end. Opening a card may
// block inside a driver or plug-in (ALSA's "default" can lead to a sound
// server); the worker's state is therefore shared, and a worker that does
// not end in time is left to finish on its own with its events silenced.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/master_volume.h"

namespace miravo::platform {

namespace {

constexpr long kMaxLinearDbRange = 2400;                   // as alsamixer: narrower dB scales stay linear
constexpr auto kStopWait = std::chrono::milliseconds(20);  // a worker that is not stuck ends at once

}  // namespace

double AlsaScalarFromDb(long db, long minDb, long maxDb) {
  if (maxDb <= minDb) return 1.0;
  double normalized = std::pow(10.0, double(db - maxDb) / 6000.0);
  if (minDb != SND_CTL_TLV_DB_GAIN_MUTE) {
    const double floor = std::pow(10.0, double(minDb - maxDb) / 6000.0);
    normalized = (normalized - floor) / (1.0 - floor);
  }
  return std::clamp(normalized, 0.0, 1.0);
}

long AlsaDbFromScalar(double volume, long minDb, long maxDb) {
  volume = std::clamp(volume, 0.0, 1.0);
  if (maxDb <= minDb) return maxDb;
  if (minDb != SND_CTL_TLV_DB_GAIN_MUTE) {
    const double floor = std::pow(10.0, double(minDb - maxDb) / 6000.0);
    volume = volume * (1.0 - floor) + floor;
  }
  if (volume <= 0.0) return minDb;
  return std::clamp(std::lround(6000.0 * std::log10(volume)) + maxDb, minDb, maxDb);
}

double AlsaScalarFromRaw(long raw, long min, long max) {
  if (max <= min) return 1.0;
  return std::clamp(double(raw - min) / double(max - min), 0.0, 1.0);
}

long AlsaRawFromScalar(double volume, long min, long max) {
  if (max <= min) return max;
  return min + std::lround(std::clamp(volume, 0.0, 1.0) * double(max - min));
}

namespace {

// One playback-volume element and the scale it is shown in.
class MixerElement {
 public:
  explicit MixerElement(snd_mixer_elem_t* elem) : elem_(elem) {
    snd_mixer_selem_get_playback_volume_range(elem_, &min_, &max_);
    useDb_ =
        snd_mixer_selem_get_playback_dB_range(elem_, &minDb_, &maxDb_) == 0 && maxDb_ - minDb_ > kMaxLinearDbRange;
  }

  // The loudest channel, as pa_cvolume_max does for PulseAudio.
  double Read() const {
    double loudest = 0.0;
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
      const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
      if (!snd_mixer_selem_has_playback_channel(elem_, channel)) continue;
      long value = 0;
      if (useDb_) {
        if (snd_mixer_selem_get_playback_dB(elem_, channel, &value) == 0)
          loudest = std::max(loudest, AlsaScalarFromDb(value, minDb_, maxDb_));
      } else if (snd_mixer_selem_get_playback_volume(elem_, channel, &value) == 0) {
        loudest = std::max(loudest, AlsaScalarFromRaw(value, min_, max_));
      }
    }
    return loudest;
  }

  // Moves every channel by the same factor so that the loudest lands on `volume`.
  void Write(double volume) {
    volume = std::clamp(volume, 0.0, 1.0);
    const double loudest = Read();
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
      const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
      if (!snd_mixer_selem_has_playback_channel(elem_, channel)) continue;
      double target = volume;
      if (loudest > 0.0) {
        long value = 0;
        double now = loudest;
        if (useDb_ ? snd_mixer_selem_get_playback_dB(elem_, channel, &value) == 0
                   : snd_mixer_selem_get_playback_volume(elem_, channel, &value) == 0) {
          now = useDb_ ? AlsaScalarFromDb(value, minDb_, maxDb_) : AlsaScalarFromRaw(value, min_, max_);
        }
        target = volume * now / loudest;
      }
      if (useDb_) {
        snd_mixer_selem_set_playback_dB(elem_, channel, AlsaDbFromScalar(target, minDb_, maxDb_), 0);
      } else {
        snd_mixer_selem_set_playback_volume(elem_, channel, AlsaRawFromScalar(target, min_, max_));
      }
    }
  }

 private:
  snd_mixer_elem_t* elem_;
  long min_ = 0, max_ = 0, minDb_ = 0, maxDb_ = 0;
  bool useDb_ = false;
};

snd_mixer_elem_t* FindPlaybackElement(snd_mixer_t* mixer) {
  snd_mixer_selem_id_t* id = nullptr;
  snd_mixer_selem_id_alloca(&id);
  snd_mixer_selem_id_set_name(id, "Master");
  snd_mixer_selem_id_set_index(id, 0);
  snd_mixer_elem_t* master = snd_mixer_find_selem(mixer, id);
  if (master && snd_mixer_selem_has_playback_volume(master)) return master;
  for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e)) {
    if (snd_mixer_selem_is_active(e) && snd_mixer_selem_has_playback_volume(e)) return e;
  }
  return nullptr;
}

// What the caller's thread and the worker share. It lives as long as either.
struct Shared {
  explicit Shared(MasterVolumeEvents e) : events(std::move(e)) {}
  ~Shared() {
    for (int fd : wake)
      if (fd >= 0) close(fd);
  }

  void Report(double volume, uint64_t requests) {
    std::lock_guard lock(eventsMutex);
    if (!silenced && events.changed) events.changed(volume, requests);
  }
  void Unavailable() {
    std::lock_guard lock(eventsMutex);
    if (!silenced && events.unavailable) events.unavailable();
    silenced = true;
  }
  void Wake() {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake[1], &byte, 1);  // a full pipe already wakes
  }

  MasterVolumeEvents events;
  std::mutex eventsMutex;
  bool silenced = false;  // under eventsMutex

  std::mutex mutex;
  std::condition_variable finishedChanged;
  bool stop = false;
  bool finished = false;
  std::optional<double> request;  // the newest one not yet applied
  uint64_t requests = 0;          // SetVolume calls so far

  int wake[2] = {-1, -1};
};

int OnElementEvent(snd_mixer_elem_t* elem, unsigned int mask) {
  if (mask == SND_CTL_EVENT_MASK_REMOVE) *static_cast<bool*>(snd_mixer_elem_get_callback_private(elem)) = true;
  return 0;
}

// libasound prints its own diagnostics to stderr (a machine without a card
// gets "Invalid CTL default" at every attempt); the backend reports failures
// by falling back, so those lines only add noise.
void QuietAlsaDiagnostics(const char*, int, const char*, int, const char*, ...) {}

void Work(Shared& shared, const std::string& card) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(&QuietAlsaDiagnostics); });
  snd_mixer_t* mixer = nullptr;
  if (snd_mixer_open(&mixer, 0) < 0) return shared.Unavailable();
  auto close_mixer = [&] { snd_mixer_close(mixer); };
  if (snd_mixer_attach(mixer, card.c_str()) < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
      snd_mixer_load(mixer) < 0) {
    close_mixer();
    return shared.Unavailable();
  }
  snd_mixer_elem_t* elem = FindPlaybackElement(mixer);
  if (!elem) {
    close_mixer();
    return shared.Unavailable();
  }
  bool removed = false;
  snd_mixer_elem_set_callback(elem, &OnElementEvent);
  snd_mixer_elem_set_callback_private(elem, &removed);
  MixerElement element(elem);

  uint64_t included = 0;
  double reported = -1;
  uint64_t reportedRequests = 0;
  bool lost = false;
  std::vector<pollfd> fds;
  for (;;) {
    if (!removed) {
      const double volume = element.Read();
      if (volume != reported || included != reportedRequests) {
        reported = volume;
        reportedRequests = included;
        shared.Report(volume, included);
      }
    }
    if (removed || lost) break;

    const int count = snd_mixer_poll_descriptors_count(mixer);
    fds.assign(static_cast<size_t>(std::max(count, 0)) + 1, pollfd{});
    const int filled = count > 0 ? snd_mixer_poll_descriptors(mixer, fds.data(), static_cast<unsigned>(count)) : 0;
    fds[filled] = pollfd{shared.wake[0], POLLIN, 0};
    if (poll(fds.data(), static_cast<nfds_t>(filled) + 1, -1) < 0 && errno != EINTR) {
      lost = true;
      continue;
    }
    if (fds[filled].revents & POLLIN) {
      char drain[64];
      while (read(shared.wake[0], drain, sizeof drain) > 0) {
      }
    }
    std::optional<double> request;
    {
      std::lock_guard lock(shared.mutex);
      if (shared.stop) break;
      request.swap(shared.request);
      included = shared.requests;
    }
    if (filled > 0) {
      unsigned short revents = 0;
      snd_mixer_poll_descriptors_revents(mixer, fds.data(), static_cast<unsigned>(filled), &revents);
      if (revents & (POLLERR | POLLHUP | POLLNVAL)) {  // NOLINT(bugprone-branch-clone): two ways to lose the mixer
        lost = true;
      } else if ((revents & POLLIN) && snd_mixer_handle_events(mixer) < 0) {
        lost = true;
      }
    }
    if (request && !removed && !lost) element.Write(*request);
  }
  if (removed || lost) shared.Unavailable();
  close_mixer();
}

class AlsaMasterVolume final : public MasterVolume {
 public:
  AlsaMasterVolume(MasterVolumeEvents events, std::string card)
      : shared_(std::make_shared<Shared>(std::move(events))) {
    if (pipe2(shared_->wake, O_NONBLOCK | O_CLOEXEC) < 0) {
      shared_->Unavailable();
      return;
    }
    worker_ = std::thread([shared = shared_, card = std::move(card)] {
      Work(*shared, card);
      std::lock_guard lock(shared->mutex);
      shared->finished = true;
      shared->finishedChanged.notify_all();
    });
  }

  ~AlsaMasterVolume() override {
    {
      std::lock_guard lock(shared_->eventsMutex);
      shared_->silenced = true;
    }
    if (!worker_.joinable()) return;
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->Wake();
    if (shared_->finishedChanged.wait_for(lock, kStopWait, [&] { return shared_->finished; })) {
      lock.unlock();
      worker_.join();
    } else {
      worker_.detach();  // stuck in the driver: it ends by itself, holding its own share
    }
  }

  const char* Name() const override { return "alsa"; }

  void SetVolume(double volume) override {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->request = volume;
      ++shared_->requests;
    }
    if (worker_.joinable()) shared_->Wake();
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace

std::unique_ptr<MasterVolume> OpenAlsaMasterVolume(MasterVolumeEvents events, std::string card) {
  return std::make_unique<AlsaMasterVolume>(std::move(events), std::move(card));
}

}  // namespace miravo::platform
