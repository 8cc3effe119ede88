/*
 * Starts a private bus, reads its address and registers this object there as the notification
 * service. If a step fails, isReady() stays false. Calls reach Notify through the event loop, so a
 * waiting test must keep it running.
 */
#include "FakeNotifications.h"

#include <QUuid>

using namespace Qt::StringLiterals;

FakeNotifications::FakeNotifications()
{
    m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    if (!m_daemon.waitForStarted(10000) || !m_daemon.waitForReadyRead(10000))
        return;
    // The daemon was told to print its address on standard output, so the first line is the
    // address.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_connectionName = u"fake-notifications-"_s + QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    m_ready = bus.isConnected() && bus.registerService(u"org.freedesktop.Notifications"_s)
        && bus.registerObject(u"/org/freedesktop/Notifications"_s, this, QDBusConnection::ExportAllSlots);
}

FakeNotifications::~FakeNotifications()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

uint FakeNotifications::Notify(const QString &application, uint, const QString &icon, const QString &summary,
    const QString &body, const QStringList &, const QVariantMap &hints, int)
{
    m_received.append(Notification {application, icon, summary, body, hints});
    // The list size serves as the id: 1, 2, 3, never 0.
    return uint(m_received.size());
}
