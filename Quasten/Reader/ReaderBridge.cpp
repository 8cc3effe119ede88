/*
 * Queues each page message with its own copy of the map; destroying the bridge first drops the
 * message, as does an empty receiver.
 */
#include "Reader/ReaderBridge.h"

ReaderBridge::ReaderBridge(std::function<void(const QVariantMap &)> receiver, QObject *parent)
    : QObject(parent)
    , m_receiver(std::move(receiver))
{
}

void ReaderBridge::postMessage(const QVariantMap &message)
{
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            if (m_receiver)
                m_receiver(message);
        },
        Qt::QueuedConnection);
}
