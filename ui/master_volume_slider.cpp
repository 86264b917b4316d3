#include "ui/master_volume_slider.h"

#include <QLabel>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace miravo::ui {

namespace {

constexpr int kRetryAfterLossMs = 1000;

}  // namespace

MasterVolumeSlider::MasterVolumeSlider(QSlider& slider, QLabel& label) : slider_(slider), label_(label) {
  slider_.setRange(0, kFallbackRange);
  slider_.setValue(kFallbackRange);
}

MasterVolumeSlider::~MasterVolumeSlider() { backend_.reset(); }

std::vector<MasterVolumeSlider::Backend> MasterVolumeSlider::DesktopBackends() {
  return {
      [](platform::MasterVolumeEvents events) { return platform::OpenPulseMasterVolume(std::move(events)); },
      [](platform::MasterVolumeEvents events) { return platform::OpenAlsaMasterVolume(std::move(events)); },
  };
}

void MasterVolumeSlider::UseBackends(std::vector<Backend> backends) {
  backend_.reset();
  if (onDesktop_) UseFallbackRange();
  backends_ = std::move(backends);
  next_ = 0;
  OpenNext();
}

void MasterVolumeSlider::OpenNext() {
  backend_.reset();
  ++generation_;
  requests_ = 0;
  if (next_ >= backends_.size()) return;  // none left: the fallback range stays
  const uint64_t generation = generation_;
  platform::MasterVolumeEvents events;
  // Posted to this object: handled on the UI thread, and dropped with it.
  events.changed = [this, generation](double volume, uint64_t requests) {
    QMetaObject::invokeMethod(
        this, [this, generation, volume, requests] { OnChanged(generation, volume, requests); },
        Qt::QueuedConnection);
  };
  events.unavailable = [this, generation] {
    QMetaObject::invokeMethod(
        this, [this, generation] { OnUnavailable(generation); }, Qt::QueuedConnection);
  };
  backend_ = backends_[next_++](std::move(events));
}

void MasterVolumeSlider::OnChanged(uint64_t generation, double volume, uint64_t requests) {
  if (generation != generation_ || !backend_) return;
  if (requests < requests_) return;  // older than what the user asked for last
  const int position = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * kDesktopRange));
  desktopPosition_ = position;
  if (!onDesktop_) {
    onDesktop_ = true;
    slider_.setRange(0, kDesktopRange);
    slider_.setValue(position);
    return;
  }
  // While the user holds the slider it stays theirs; the tick sends it.
  if (!slider_.isSliderDown()) slider_.setValue(position);
}

void MasterVolumeSlider::OnUnavailable(uint64_t generation) {
  if (generation != generation_) return;
  const bool wasOnDesktop = onDesktop_;
  backend_.reset();
  if (!wasOnDesktop) return OpenNext();
  UseFallbackRange();
  // It worked before: the server may be restarting. Start over in a moment.
  ++generation_;
  const uint64_t lostGeneration = generation_;
  QTimer::singleShot(kRetryAfterLossMs, this, [this, lostGeneration] {
    if (generation_ != lostGeneration || backend_) return;  // replaced meanwhile
    next_ = 0;
    OpenNext();
  });
}

void MasterVolumeSlider::UseFallbackRange() {
  onDesktop_ = false;
  const int position = slider_.value();
  slider_.setRange(0, kFallbackRange);
  slider_.setValue(position * kFallbackRange / kDesktopRange);  // the same percentage
}

void MasterVolumeSlider::Tick(bool playing) {
  const int position = slider_.value();
  // The text only when the position changed, not at every tick.
  if (position != labelPosition_ || onDesktop_ != labelOnDesktop_) {
    labelPosition_ = position;
    labelOnDesktop_ = onDesktop_;
    const double percent = onDesktop_ ? position / 1000.0 : position / 10.0;
    label_.setText(QString::asprintf("%3.1f%%", percent));
  }
  if (playing && onDesktop_ && backend_ && position != desktopPosition_) {
    ++requests_;
    desktopPosition_ = position;
    backend_->SetVolume(double(position) / kDesktopRange);
  }
}

}  // namespace miravo::ui
