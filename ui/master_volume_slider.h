// Slider 1007 and its label 1008: the desktop's master volume.
//
// The first backend that reports a volume takes the slider: range 0 … 100000
// (the volume × 100000), label "%3.1f%%" of position ÷ 1000. A backend that
// cannot reach its output hands over to the next one; when none is left the
// slider keeps the fallback range 0 … 1000 and its label shows position ÷ 10.
// A backend that is lost after it worked puts the slider back on the
// fallback range and the list is tried again a second later.
//
// The status tick sends a position the user has chosen to the desktop while
// a track plays; a change made elsewhere (the desktop's mixer, a media key)
// moves the slider, except while the user holds it.
//
// UI thread only. The backends' events are posted to this object, so they
// are handled here, never on a backend's thread.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "platform/master_volume.h"

class QLabel;
class QSlider;

namespace miravo::ui {

class MasterVolumeSlider : public QObject {
 public:
  using Backend = std::function<std::unique_ptr<platform::MasterVolume>(platform::MasterVolumeEvents)>;

  static constexpr int kDesktopRange = 100000;
  static constexpr int kFallbackRange = 1000;

  // Sets the fallback range, full volume; no backend yet.
  MasterVolumeSlider(QSlider& slider, QLabel& label);
  ~MasterVolumeSlider() override;

  // PulseAudio's default sink, then ALSA's "default" mixer.
  static std::vector<Backend> DesktopBackends();
  // Drops the current backend and tries `backends` in order, from the first.
  void UseBackends(std::vector<Backend> backends);

  // The status tick: the label, and while `playing` a position chosen by the
  // user goes to the desktop.
  void Tick(bool playing);

  // A backend has reported a volume and drives the slider.
  bool onDesktop() const { return onDesktop_; }
  // The backend being tried or in use; nullptr when none is left.
  const char* backendName() const { return backend_ ? backend_->Name() : nullptr; }

 private:
  void OpenNext();
  void OnChanged(uint64_t generation, double volume, uint64_t requests);
  void OnUnavailable(uint64_t generation);
  void UseFallbackRange();

  QSlider& slider_;
  QLabel& label_;
  std::vector<Backend> backends_;
  size_t next_ = 0;  // the backend to try after the current one
  std::unique_ptr<platform::MasterVolume> backend_;
  uint64_t generation_ = 0;  // events of a replaced backend are dropped
  bool onDesktop_ = false;
  int desktopPosition_ = 0;  // what the desktop has, or was last asked for
  uint64_t requests_ = 0;    // SetVolume calls to the current backend
  int labelPosition_ = -1;   // what the label shows (in the range of labelOnDesktop_)
  bool labelOnDesktop_ = false;
};

}  // namespace miravo::ui
