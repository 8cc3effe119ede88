#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QVariantMap>

// The desktop's notification service, stood in for on a message bus of its own: a private
// dbus-daemon started for the test, so that tests running side by side never meet on one bus name.
// Programs started with `address()` as DBUS_SESSION_BUS_ADDRESS notify here.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString application;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    FakeNotifications();
    ~FakeNotifications() override;

    // The bus is up and the service registered on it.
    bool isReady() const { return m_ready; }
    QString address() const { return m_address; }
    const QList<Notification> &received() const { return m_received; }

public Q_SLOTS:
    uint Notify(const QString &application, uint replaces, const QString &icon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    QStringList GetCapabilities() const { return {}; }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_connectionName;
    bool m_ready = false;
    QList<Notification> m_received;
};
