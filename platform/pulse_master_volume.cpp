// The master volume on PulseAudio (and PipeWire's pulse server): the volume
// of the server's default sink, through libpulse's threaded main loop.
//
// All libpulse work runs on the loop's thread: the context is even created
// there, since making one may look up the X11 display. The caller's thread
// only takes the loop's lock for a moment to send a new volume; it never
// waits for an answer from the server.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "platform/master_volume.h"

namespace miravo::platform {

namespace {

class PulseMasterVolume final : public MasterVolume {
 public:
  PulseMasterVolume(MasterVolumeEvents events, std::string server)
      : events_(std::move(events)), server_(std::move(server)) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
      Unavailable();
      return;
    }
    // The loop has no thread yet: scheduling the connection needs no lock.
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(loop_), &PulseMasterVolume::ConnectInLoop, this);
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
      Unavailable();
    }
  }

  ~PulseMasterVolume() override {
    if (!loop_) return;
    // Joins the loop's thread; it only ever waits in poll, so this is quick.
    pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }

  const char* Name() const override { return "pulseaudio"; }

  void SetVolume(double volume) override {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    ++requests_;
    if (ready_ && sinkIndex_ != PA_INVALID_INDEX && pa_cvolume_valid(&sinkVolume_)) {
      const double clamped = std::clamp(volume, 0.0, 1.0);
      pa_cvolume target = sinkVolume_;
      pa_cvolume_scale(&target, static_cast<pa_volume_t>(std::lround(clamped * PA_VOLUME_NORM)));
      Drop(pa_context_set_sink_volume_by_index(context_, sinkIndex_, &target, nullptr, nullptr));
      sinkVolume_ = target;
      QuerySink(sinkIndex_);  // reports the volume with this request counted
    }
    pa_threaded_mainloop_unlock(loop_);
  }

 private:
  static void Drop(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
  }

  static void ConnectInLoop(pa_mainloop_api* api, void* self) {
    auto* me = static_cast<PulseMasterVolume*>(self);
    me->context_ = pa_context_new(api, "Miravo");
    if (!me->context_) {
      me->Unavailable();
      return;
    }
    pa_context_set_state_callback(me->context_, &PulseMasterVolume::OnState, me);
    const char* server = me->server_.empty() ? nullptr : me->server_.c_str();
    if (pa_context_connect(me->context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) me->Unavailable();
  }

  static void OnState(pa_context* context, void* self) {
    auto* me = static_cast<PulseMasterVolume*>(self);
    switch (pa_context_get_state(context)) {
      case PA_CONTEXT_READY:
        me->ready_ = true;
        pa_context_set_subscribe_callback(context, &PulseMasterVolume::OnEvent, me);
        Drop(pa_context_subscribe(
            context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        me->QueryServer();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        me->ready_ = false;
        me->Unavailable();
        break;
      default: break;
    }
  }

  static void OnEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self) {
    auto* me = static_cast<PulseMasterVolume*>(self);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      me->QueryServer();  // the default sink may have changed
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
      if (index == me->sinkIndex_ && kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        me->sinkIndex_ = PA_INVALID_INDEX;
        me->QueryServer();
      } else if (index == me->sinkIndex_) {
        me->QuerySink(index);
      } else if (me->sinkIndex_ == PA_INVALID_INDEX && kind == PA_SUBSCRIPTION_EVENT_NEW) {
        me->QueryServer();
      }
    }
  }

  void QueryServer() { Drop(pa_context_get_server_info(context_, &PulseMasterVolume::OnServerInfo, this)); }

  static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self) {
    auto* me = static_cast<PulseMasterVolume*>(self);
    if (!info || !info->default_sink_name || !*info->default_sink_name) return;  // no output yet
    me->Track(
        pa_context_get_sink_info_by_name(context, info->default_sink_name, &PulseMasterVolume::OnSinkInfo, me));
  }

  // Every query remembers how many requests had been sent before it: the
  // server answers in order, so its answer includes exactly those.
  void QuerySink(uint32_t index) {
    Track(pa_context_get_sink_info_by_index(context_, index, &PulseMasterVolume::OnSinkInfo, this));
  }
  void Track(pa_operation* query) {
    if (!query) return;  // not sent: no answer will come
    pendingQueries_.push_back(requests_);
    pa_operation_unref(query);
  }

  static void OnSinkInfo(pa_context*, const pa_sink_info* info, int last, void* self) {
    auto* me = static_cast<PulseMasterVolume*>(self);
    const uint64_t included = me->pendingQueries_.empty() ? me->requests_ : me->pendingQueries_.front();
    if (last != 0) {  // end of the list, or the query failed
      if (!me->pendingQueries_.empty()) me->pendingQueries_.pop_front();
      return;
    }
    if (!info) return;
    me->sinkIndex_ = info->index;
    me->sinkVolume_ = info->volume;
    const double volume = std::min(1.0, double(pa_cvolume_max(&info->volume)) / PA_VOLUME_NORM);
    if (volume == me->reportedVolume_ && included == me->reportedRequests_) return;
    me->reportedVolume_ = volume;
    me->reportedRequests_ = included;
    if (me->events_.changed) me->events_.changed(volume, included);
  }

  void Unavailable() {
    if (gone_) return;
    gone_ = true;
    if (events_.unavailable) events_.unavailable();
  }

  MasterVolumeEvents events_;
  const std::string server_;
  pa_threaded_mainloop* loop_ = nullptr;
  // Below: touched only by the loop's thread or under the loop's lock.
  pa_context* context_ = nullptr;
  bool ready_ = false;
  bool gone_ = false;
  uint32_t sinkIndex_ = PA_INVALID_INDEX;
  pa_cvolume sinkVolume_{};
  uint64_t requests_ = 0;                // SetVolume calls so far
  std::deque<uint64_t> pendingQueries_;  // requests included by each sink query in flight
  double reportedVolume_ = -1;
  uint64_t reportedRequests_ = 0;
};

}  // namespace

std::unique_ptr<MasterVolume> OpenPulseMasterVolume(MasterVolumeEvents events, std::string server) {
  return std::make_unique<PulseMasterVolume>(std::move(events), std::move(server));
}

}  // namespace miravo::platform
