#pragma once

#include <QObject>
#include <QVariantMap>

#include <functional>

// The object the reader page's script reaches as "reader" on its web channel. Each message is
// handed on from the event loop, never from inside the channel's own delivery, so whatever the
// receiver does with the view (even destroying it) cannot pull the channel away under itself.
class ReaderBridge : public QObject
{
    Q_OBJECT

public:
    explicit ReaderBridge(std::function<void(const QVariantMap &)> receiver, QObject *parent = nullptr);

    Q_INVOKABLE void postMessage(const QVariantMap &message);

private:
    std::function<void(const QVariantMap &)> m_receiver;
};
