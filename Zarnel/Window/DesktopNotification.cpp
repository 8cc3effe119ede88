/*
 * Sends one blocking D-Bus call to the session bus and reports success only when a normal reply
 * comes back, so an error or a timeout gives false.
 */
#include "Window/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {
// The process ends right after: the call waits for the answer, but not for long.
constexpr int answerTimeoutMs = 3000;
} // namespace

bool DesktopNotification::show(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, u"Notify"_s);
    const QVariantMap hints {{u"desktop-entry"_s, u"zarnel"_s}, {u"urgency"_s, QVariant::fromValue(uchar(1))}};
    // The 0 replaces no earlier notification, and the -1 leaves the display time to the service.
    call << u"澜筑"_s << uint(0) << u"org.zarnel.Zarnel"_s << summary << body << QStringList() << hints << -1;
    const QDBusMessage answer = bus.call(call, QDBus::Block, answerTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage;
}
