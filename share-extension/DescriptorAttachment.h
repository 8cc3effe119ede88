#pragma once

#include "Share/SharedAttachment.h"

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// Plain text read from an open descriptor (standard input) without ever blocking: the descriptor is
// made non-blocking and read as the event loop reports data, so "关闭" ends the program at once
// while a writer still holds the pipe open. A blocking read on a pool thread could not do that:
// the pool is joined at exit. Reading goes on to the end of the input or to the limit a load asks
// for, whichever comes first, as with a file: what is too large as a file is too large here. A URI
// list gives its address lines only.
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
};
