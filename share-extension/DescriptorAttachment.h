#pragma once

#include "Share/SharedAttachment.h"

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// Plain text read from an open descriptor (standard input) without ever blocking: the descriptor is
// made non-blocking and read as the event loop reports data, so "关闭" ends the program at once
// while a writer still holds the pipe open. A blocking read on a pool thread could not do that:
// the pool is joined at exit. Reading stops at the limit a load asks for, or as soon as the text read
// so far holds a whole first link (SharedLink::settles); the rest is never read.
class DescriptorAttachment : public QObject, public SharedAttachment
{
    Q_OBJECT

public:
    // Reads from a duplicate of `descriptor`; the caller keeps its own. Its flags, shared with the
    // duplicate, are put back when the attachment goes.
    explicit DescriptorAttachment(int descriptor, QObject *parent = nullptr);
    ~DescriptorAttachment() override;

    bool offers(Type type) const override;
    QCoro::Task<std::optional<QByteArray>> load(Type type, qsizetype limit) override;

signals:
    // More data came, the end was reached, or reading failed.
    void progressed();

private:
    void readAvailable();
    bool settled(qsizetype limit) const;

    int m_descriptor = -1;
    int m_savedFlags = -1;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_data;
    qsizetype m_wanted = 0;
    bool m_ended = false;
    bool m_failed = false;
    bool m_linkSettled = false;
};
