// The desktop's media controls: an MPRIS player on the session bus
// (org.mpris.MediaPlayer2.miravo) whose Play, Pause, Stop and Previous act as
// the window's own buttons do, with the track's title and position.
//
// UI thread only. Without a session bus nothing is registered and the window
// works as before.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace miravo::engine {
class PlaybackEngine;
}

namespace miravo::ui {

class MprisService : public QObject {
  Q_OBJECT

 public:
  static constexpr char kServiceName[] = "org.mpris.MediaPlayer2.miravo";
  static constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";

  // `raise` and `quit` act on the main window.
  MprisService(engine::PlaybackEngine& engine, std::function<void()> raise, std::function<void()> quit,
               QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~MprisService() override;

  bool registered() const { return registered_; }
  // Called by the status tick: tells the desktop what changed since last time.
  void Refresh();

  // What the properties read.
  QString PlaybackStatus() const;
  QVariantMap Metadata() const;
  qlonglong PositionMicroseconds() const;

  engine::PlaybackEngine& engine;
  std::function<void()> raise;
  std::function<void()> quit;

 private:
  QDBusConnection bus_;
  bool registered_ = false;
  QString lastStatus_;
  QVariantMap lastMetadata_;
};

}  // namespace miravo::ui
