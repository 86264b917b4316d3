/*
 * Broadcasts playback progress over D-Bus for the launcher icon. Refresh reads the engine state,
 * turns it into a fraction through Progress and decides whether a signal is due; Send emits it and
 * records what was sent, which the next Refresh and the destructor compare against.
 */
#include "ui/launcher_entry.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

#include "engine/playback_control.h"
#include "ui/track_clock.h"

namespace miravo::ui {

LauncherEntry::LauncherEntry(const engine::PlaybackEngine& engine, QDBusConnection bus)
    : engine_(engine), bus_(std::move(bus)) {}

LauncherEntry::~LauncherEntry() {
  if (shown_) Send(false, shownProgress_);
}

std::optional<double> LauncherEntry::Progress(const engine::EngineState& state) {
  if (state.playing != 1) return std::nullopt;
  return ClockOf(state).Progress(state.position.load());
}

void LauncherEntry::Refresh() {
  if (!bus_.isConnected()) return;
  const auto& state = engine_.state;
  if (state.dragging != 0) return;  // the bar waits for the seek bar, as the window does
  const std::optional<double> progress = Progress(state);
  if (!progress) {
    // Hiding skips the step and interval limits, so the bar goes at the first refresh without
    // progress.
    if (shown_) Send(false, shownProgress_);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // Both limits must be passed. In a 300 s track one step takes 3 s, so the step governs; in a 10
  // s track it takes 0.1 s, so the interval does. The absolute difference lets a backward seek
  // count.
  if (shown_ && (std::abs(*progress - shownProgress_) < kProgressStep || now - sentAt_ < kMinInterval)) return;
  Send(true, *progress);
}

void LauncherEntry::Send(bool visible, double progress) {
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                   QString::fromLatin1(kInterface), QStringLiteral("Update"));
  QVariantMap properties;
  properties[QStringLiteral("progress")] = progress;
  properties[QStringLiteral("progress-visible")] = visible;
  signal << QString::fromLatin1(kAppUri) << properties;
  bus_.send(signal);
  shown_ = visible;
  shownProgress_ = progress;
  sentAt_ = std::chrono::steady_clock::now();
}

}  // namespace miravo::ui
