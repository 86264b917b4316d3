// The desktop's media controls: an MPRIS player on the session bus
// (org.mpris.MediaPlayer2.miravo) whose Play, Pause, Stop and Previous act as
// the window's own buttons do, with the track's title, length and position
// (a game track's game as album, its row as track number); Seek and
// SetPosition move the track as the seek bar does. While multi-game play
// runs, Next moves it on, and Shuffle is its order (random or fixed).
//
// UI thread only. Without a session bus nothing is registered and the window
// works as before.
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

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
  // A track of the engine's own sources with a known length plays.
  bool CanSeek() const;
  QDBusObjectPath TrackId() const;

  // Seek: by an offset from the current position; SetPosition: to a position
  // of the track `track`. Both as the desktop asks, followed by Seeked.
  void SeekBy(qlonglong offsetMicroseconds);
  void SetPosition(const QDBusObjectPath& track, qlonglong positionMicroseconds);
  // Tells the desktop that the position jumped (any seek, also the window's).
  void NotifySeeked();

  // Multi-game play, as the root plugs it in; empty members: there is no
  // next track and the order is fixed.
  struct Sequence {
    std::function<bool()> running;
    std::function<void()> next;
    std::function<bool()> randomOrder;
    std::function<void(bool random)> setRandomOrder;
  };
  bool CanGoNext() const;
  void Next();
  bool Shuffle() const;
  void SetShuffle(bool shuffle);

  // A medium of the media graph (a video, or a game's movie playing alone),
  // as the root plugs it in: its length and position in seconds. Empty
  // members, or `active` false: the engine's own track is what plays.
  struct MediaClock {
    std::function<bool()> active;
    std::function<double()> length;
    std::function<double()> position;
  };

  engine::PlaybackEngine& engine;
  // The cover of what plays, as a URL ("mpris:artUrl"); empty or absent:
  // none.
  std::function<QString()> artUrl;
  std::function<void()> raise;
  std::function<void()> quit;
  Sequence sequence;
  MediaClock media;

 private:
  QDBusConnection bus_;
  bool registered_ = false;
  QString lastStatus_;
  QVariantMap lastMetadata_;
  bool lastCanSeek_ = false;

  bool MediaPlays() const { return media.active && media.length && media.position && media.active(); }
  double LengthSeconds() const;
  double PositionSeconds() const;
  bool lastCanGoNext_ = false;
  bool lastShuffle_ = false;

  void SeekToSeconds(double seconds);
  void SendSeeked(qlonglong positionMicroseconds);
};

}  // namespace miravo::ui
