// A D-Bus daemon of the test's own, for the length of one test: the desktop
// integration talks to it instead of the user's session bus.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>

namespace miravo::test {

class PrivateBus {
 public:
  PrivateBus() {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(3000) || !daemon_.waitForReadyRead(3000)) return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished(3000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool up() const { return !address_.isEmpty(); }
  // For clients run as programs (DBUS_SESSION_BUS_ADDRESS).
  const QString& address() const { return address_; }
  // A connection of its own under `name`, closed with the bus.
  QDBusConnection Connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace miravo::test
