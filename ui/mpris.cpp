/*
 * Publishes the player on D-Bus as an MPRIS media player, so that desktop controls can show and
 * drive it. Two adaptors turn bus calls and property reads into calls on MprisService, which takes
 * its answers from the playback engine or, while a medium plays, from the media callbacks. Seeks
 * from the bus are checked with CanSeek, then SeekToSeconds moves the engine and announces where
 * it landed. Refresh compares the current state with what was last sent and signals the
 * differences.
 */
#include "ui/mpris.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

#include <algorithm>

#include "engine/playback_control.h"
#include "games/game_registry.h"
#include "ui/track_clock.h"
#include "ui/qt_text.h"

namespace miravo::ui {

namespace {

// org.mpris.MediaPlayer2: who we are.
class RootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  // The service is also the QObject parent: it deletes the adaptor, so service_ stays valid for
  // the adaptor's life.
  explicit RootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}
  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Miravo"); }
  QString DesktopEntry() const { return QStringLiteral("miravo"); }
  QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
  QStringList SupportedMimeTypes() const { return {QStringLiteral("audio/ogg")}; }

 public slots:
  // Raise and Quit call the constructor's callbacks without a check, so the owner must pass
  // callable ones; an empty std::function would throw.
  void Raise() { service_->raise(); }
  void Quit() { service_->quit(); }

 private:
  MprisService* service_;
};

// org.mpris.MediaPlayer2.Player: the transport, as the window's buttons.
class PlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(QString LoopStatus READ LoopStatus)
  Q_PROPERTY(double Rate READ Rate)
  Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double MinimumRate READ Rate)
  Q_PROPERTY(double MaximumRate READ Rate)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ Yes)
  Q_PROPERTY(bool CanPlay READ Yes)
  Q_PROPERTY(bool CanPause READ Yes)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ Yes)

 public:
  explicit PlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}
  QString PlaybackStatus() const { return service_->PlaybackStatus(); }
  QString LoopStatus() const { return QStringLiteral("None"); }
  // Also read for MinimumRate and MaximumRate, which tells clients that the speed is fixed.
  double Rate() const { return 1.0; }
  bool Shuffle() const { return service_->Shuffle(); }
  void SetShuffle(bool shuffle) { service_->SetShuffle(shuffle); }
  bool CanGoNext() const { return service_->CanGoNext(); }
  QVariantMap Metadata() const { return service_->Metadata(); }
  double Volume() const { return 1.0; }
  qlonglong Position() const { return service_->PositionMicroseconds(); }
  bool CanSeek() const { return service_->CanSeek(); }
  // Answers CanGoPrevious, CanPlay, CanPause and CanControl, which therefore stay true whatever
  // the engine is doing.
  bool Yes() const { return true; }

 public slots:
  void Next() { service_->Next(); }
  void Previous() { service_->engine.Replay(); }  // the "再演奏" button
  // The engine call is a toggle; without the test a second Pause would resume the track.
  void Pause() {
    if (!service_->engine.paused()) service_->engine.TogglePause();
  }
  void PlayPause() { service_->engine.TogglePause(); }
  void Stop() { service_->engine.StopPlayback(); }  // multi-game play keeps running
  // Resumes a paused track, leaves a running one alone, and starts over through Replay when
  // nothing plays.
  void Play() {
    auto& engine = service_->engine;
    if (engine.state.playing == 1) {
      if (engine.paused()) engine.TogglePause();
    } else {
      engine.Replay();
    }
  }
  void Seek(qlonglong offset) { service_->SeekBy(offset); }
  void SetPosition(const QDBusObjectPath& track, qlonglong position) { service_->SetPosition(track, position); }
  void OpenUri(const QString&) {}

 private:
  MprisService* service_;
};

}  // namespace

MprisService::MprisService(engine::PlaybackEngine& engine, std::function<void()> raise, std::function<void()> quit,
                           QDBusConnection bus, QObject* parent)
    : QObject(parent), engine(engine), raise(std::move(raise)), quit(std::move(quit)), bus_(std::move(bus)) {
  // The adaptors must exist before registerObject, which exports those attached to the object. The
  // parent passed here owns them.
  new RootAdaptor(this);
  new PlayerAdaptor(this);
  // Without a bus the object still exists, but registered_ stays false and no signal is sent.
  if (!bus_.isConnected()) return;
  // The object is registered before the name, so a client that sees the name appear finds the
  // object already there.
  registered_ = bus_.registerObject(kObjectPath, this) && bus_.registerService(kServiceName);
}

MprisService::~MprisService() {
  if (registered_) {
    // Reverse order of the constructor: the name goes before the object it leads to.
    bus_.unregisterService(kServiceName);
    bus_.unregisterObject(kObjectPath);
  }
}

// The engine's playing stays 1 during a pause, so paused() is asked only after that test.
QString MprisService::PlaybackStatus() const {
  if (engine.state.playing != 1) return QStringLiteral("Stopped");
  return engine.paused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

// Refresh compares this whole map with the last one sent, so nothing that moves with the position
// belongs in it; otherwise each call would send a signal.
QVariantMap MprisService::Metadata() const {
  const auto& s = engine.state;
  QVariantMap map;
  map[QStringLiteral("mpris:trackid")] = QVariant::fromValue(TrackId());
  // A game track is known by its row's title (the user's title file
  // included), its game and its place in the song list.
  const games::GameInfo* game = engine::IsGameKind(s.CurrentKind) ? games::FindGame(s.CurrentKind) : nullptr;
  // The tag's title is used only for a track that is not a game's and has one; otherwise the play
  // title stands in.
  const std::u16string& title = game || s.TagTitle.empty() ? s.PlayTitle : s.TagTitle;
  map[QStringLiteral("xesam:title")] = Q(title);
  if (!s.TagArtist.empty()) map[QStringLiteral("xesam:artist")] = QStringList{Q(s.TagArtist)};
  if (game) {
    map[QStringLiteral("xesam:album")] = Q(game->gameName);
    // Rows count from 0, track numbers from 1: row 0 is track 1.
    map[QStringLiteral("xesam:trackNumber")] = s.lastRow + 1;
  } else if (!s.TagAlbum.empty()) {
    map[QStringLiteral("xesam:album")] = Q(s.TagAlbum);
  }
  // An unknown or zero length is left out rather than sent as 0. The unit is microseconds: 12.5 s
  // becomes 12500000.
  if (const double length = LengthSeconds(); length > 0) {
    map[QStringLiteral("mpris:length")] = qlonglong(length * 1e6);
  }
  if (artUrl) {
    if (const QString url = artUrl(); !url.isEmpty()) map[QStringLiteral("mpris:artUrl")] = url;
  }
  return map;
}

double MprisService::LengthSeconds() const {
  return MediaPlays() ? media.length() : ClockOf(engine.state).LengthSeconds();
}

double MprisService::PositionSeconds() const {
  return MediaPlays() ? media.position() : ClockOf(engine.state).PositionSeconds(engine.state.position.load());
}

// Built from the engine's play serial, so serial 7 ends in "track/7". SetPosition compares against
// it to recognise a request meant for an earlier track.
QDBusObjectPath MprisService::TrackId() const {
  return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/miravo/track/%1").arg(engine.playSerial()));
}

qlonglong MprisService::PositionMicroseconds() const { return qlonglong(PositionSeconds() * 1e6); }

bool MprisService::CanSeek() const {
  // Not while a start runs (the engine pumps events then, and a call could arrive).
  const auto& s = engine.state;
  // A paused track still passes, as playing stays 1. The length must be known because SeekBy and
  // SetPosition use it as their upper limit.
  return s.playing == 1 && s.StatusEnabled == 1 && (engine.SourceOpen() || MediaPlays()) && LengthSeconds() > 0;
}

void MprisService::SeekBy(qlonglong offsetMicroseconds) {
  if (!CanSeek()) return;
  const double target = PositionSeconds() + double(offsetMicroseconds) / 1e6;
  if (target > LengthSeconds()) return;  // past the end would be "next", and there is no next
  // A jump back beyond the start lands on it: from 10 s, an offset of -15000000 gives -5 s and is
  // raised to 0.
  SeekToSeconds(std::max(0.0, target));
}

void MprisService::SetPosition(const QDBusObjectPath& track, qlonglong positionMicroseconds) {
  // A position for another track (stale), before the start or past the end is ignored.
  if (!CanSeek() || track != TrackId() || positionMicroseconds < 0) return;
  const double target = double(positionMicroseconds) / 1e6;
  // The exact end is still accepted; only a position beyond it is dropped.
  if (target > LengthSeconds()) return;
  SeekToSeconds(target);
}

// Expects a position the callers have already limited to the track. SeekTo counts in hundredths
// for a medium and in the clock's seek units otherwise, so each branch converts for itself.
void MprisService::SeekToSeconds(double seconds) {
  if (MediaPlays()) {
    // A medium's seek bar counts hundredths of a second.
    const auto hundredths = static_cast<int64_t>(seconds * 100.0);
    engine.SeekTo(hundredths);
    // Reports the truncated position, not the one asked for: 12.345 s becomes 1234 hundredths and
    // is announced as 12340000 microseconds.
    SendSeeked(qlonglong(hundredths) * 10000);
    return;
  }
  // The seek bar's own path: the engine holds its feeder while it moves.
  const TrackClock clock = ClockOf(engine.state);
  // The same clock turns seconds into units and back, so the announced position includes the
  // rounding to a whole unit.
  const int64_t units = clock.SeekUnitsAt(seconds);
  engine.SeekTo(units);
  // Where the seek landed; the feeder may already have delivered more.
  SendSeeked(qlonglong(clock.SeekUnitSeconds() * double(units) * 1e6));
}

// An unset callback counts as no sequence running, so Next then does nothing.
bool MprisService::CanGoNext() const { return sequence.running && sequence.running(); }

void MprisService::Next() {
  if (CanGoNext() && sequence.next) sequence.next();
}

bool MprisService::Shuffle() const { return sequence.randomOrder && sequence.randomOrder(); }

void MprisService::SetShuffle(bool shuffle) {
  if (sequence.setRandomOrder) sequence.setRandomOrder(shuffle);
  // Announces the new order at once. Shuffle() is read back for this, so a setter that changed
  // nothing causes no signal.
  Refresh();
}

// Reads the position at the time of the call, so the seek must already have been made.
void MprisService::NotifySeeked() { SendSeeked(PositionMicroseconds()); }

void MprisService::SendSeeked(qlonglong positionMicroseconds) {
  if (!registered_) return;
  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                                   QStringLiteral("Seeked"));
  signal << positionMicroseconds;
  bus_.send(signal);
}

// Position is not among the compared properties: MPRIS clients count it forward themselves and are
// corrected by Seeked.
void MprisService::Refresh() {
  if (!registered_) return;
  QVariantMap changed;
  const QString status = PlaybackStatus();
  // One statement both queues the value and remembers it as sent, so the next call stays quiet
  // until it changes again.
  if (status != lastStatus_) changed[QStringLiteral("PlaybackStatus")] = lastStatus_ = status;
  const QVariantMap metadata = Metadata();
  // The map holds the track id, so playing the same song again under a new serial counts as a
  // change.
  if (metadata != lastMetadata_) changed[QStringLiteral("Metadata")] = lastMetadata_ = metadata;
  if (const bool canSeek = CanSeek(); canSeek != lastCanSeek_)
    changed[QStringLiteral("CanSeek")] = lastCanSeek_ = canSeek;
  if (const bool canGoNext = CanGoNext(); canGoNext != lastCanGoNext_)
    changed[QStringLiteral("CanGoNext")] = lastCanGoNext_ = canGoNext;
  if (const bool shuffle = Shuffle(); shuffle != lastShuffle_)
    changed[QStringLiteral("Shuffle")] = lastShuffle_ = shuffle;
  if (changed.isEmpty()) return;
  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  // The arguments PropertiesChanged requires, in order: the interface, the changed values, and the
  // names changed without a value, none here.
  signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList{};
  bus_.send(signal);
}

}  // namespace miravo::ui

#include "mpris.moc"
