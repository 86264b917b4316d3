// Progress on the program's launcher icon: the Unity launcher API that docks
// and task managers (Plasma, Dash to Dock, Plank, ...) listen to. While a
// track plays the icon shows how far it has got; the bar disappears when
// playback stops and when the window closes.
//
// The signal com.canonical.Unity.LauncherEntry.Update carries the desktop
// file's URI and {"progress": 0 … 1, "progress-visible": bool}. It is sent
// only when something shows: the bar appears or goes, or it has moved by a
// visible step and a quarter second has passed since the last one.
//
// UI thread only. Without a session bus nothing is sent.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <chrono>
#include <optional>

namespace miravo::engine {
class PlaybackEngine;
struct EngineState;
}  // namespace miravo::engine

namespace miravo::ui {

class LauncherEntry : public QObject {
 public:
  static constexpr char kAppUri[] = "application://miravo.desktop";
  static constexpr char kObjectPath[] = "/org/miravo/LauncherEntry";
  static constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";
  // The bar is redrawn when it has moved this much, at most this often.
  static constexpr double kProgressStep = 0.01;
  static constexpr std::chrono::milliseconds kMinInterval{250};

  explicit LauncherEntry(const engine::PlaybackEngine& engine,
                         QDBusConnection bus = QDBusConnection::sessionBus());
  // Takes the bar away when it shows.
  ~LauncherEntry() override;

  // Called by the status tick.
  void Refresh();

  // How far the current track has got, 0 … 1 (its position of its length,
  // as the status line shows them); nothing when no track plays.
  static std::optional<double> Progress(const engine::EngineState& state);

 private:
  void Send(bool visible, double progress);

  const engine::PlaybackEngine& engine_;
  QDBusConnection bus_;
  bool shown_ = false;
  double shownProgress_ = 0.0;
  std::chrono::steady_clock::time_point sentAt_{};
};

}  // namespace miravo::ui
