// The desktop's media controls over a private session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QTest>

#include "engine/playback_control.h"
#include "platform/manual_sound_device.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/recording_window.h"
#include "tests/ui/private_bus.h"
#include "ui/mpris.h"

namespace miravo::ui {
namespace {

using namespace std::chrono_literals;

using test::PrivateBus;

// Calls without blocking the thread that serves the call (a QDBusInterface
// would introspect with a blocking call first).
QVariant Call(QDBusConnection& bus, const char* interface, const QString& method, const QVariantList& args = {}) {
  QDBusMessage message = QDBusMessage::createMethodCall(MprisService::kServiceName, MprisService::kObjectPath,
                                                        QString::fromLatin1(interface), method);
  message.setArguments(args);
  QDBusPendingCall call = bus.asyncCall(message, 3000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return call.isFinished(); }, 3000)) << method.toStdString();
  EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
  const QDBusMessage reply = call.reply();
  return reply.arguments().isEmpty() ? QVariant() : reply.arguments().front();
}

TEST(Mpris, DesktopControlsActAsTheWindowButtons) {
  PrivateBus bus;
  if (!bus.up()) GTEST_SKIP() << "no dbus-daemon on this machine";
  platform::ManualSoundDevice device;
  test::RecordingWindow window;
  engine::PlaybackEngine engine(device, window, engine::FeederTiming{2ms, 0ms});
  engine.stream().OpenAudioDevice(44100);
  int raised = 0, quitted = 0;
  MprisService service(engine, [&] { ++raised; }, [&] { ++quitted; }, bus.Connect(QStringLiteral("service")));
  ASSERT_TRUE(service.registered());

  const auto f = test::MakeOggFixture("mpris.ogg", 44100, 2, 44100, {"TITLE=月の光", "LOOPSTART=0", "LOOPLENGTH=44100"});
  engine.state.PlayTarget = std::u16string(f.path.begin(), f.path.end());
  engine.state.RequestedKind = engine::kind::kOggFile;
  engine.StartPlayback();
  ASSERT_EQ(engine.state.playing, 1);

  QDBusConnection client = bus.Connect(QStringLiteral("client"));
  const char* player = "org.mpris.MediaPlayer2.Player";
  const char* root = "org.mpris.MediaPlayer2";
  auto property = [&](const char* name) {
    return Call(client, "org.freedesktop.DBus.Properties", QStringLiteral("Get"),
                {QString::fromLatin1(player), QString::fromLatin1(name)})
        .value<QDBusVariant>()
        .variant();
  };

  EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Playing"));
  Call(client, player, QStringLiteral("PlayPause"));
  EXPECT_TRUE(engine.paused());
  EXPECT_EQ(window.pauseCaption, u"再開");
  EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Paused"));
  Call(client, player, QStringLiteral("Play"));
  EXPECT_FALSE(engine.paused());
  Call(client, player, QStringLiteral("Stop"));
  EXPECT_EQ(engine.state.playing, 0);
  EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Stopped"));
  Call(client, player, QStringLiteral("Previous"));  // replay
  EXPECT_EQ(engine.state.playing, 1);
  Call(client, root, QStringLiteral("Raise"));
  Call(client, root, QStringLiteral("Quit"));
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(quitted, 1);
  engine.StopPlayback();
}

}  // namespace
}  // namespace miravo::ui
