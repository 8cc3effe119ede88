#include "DescriptorAttachment.h"

#include "UriList.h"

#include <QPointer>
#include <QSocketNotifier>

#include <QCoro/QCoroSignal>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr qsizetype chunk = 65536;
}

DescriptorAttachment::DescriptorAttachment(int descriptor, QObject *parent)
    : QObject(parent)
{
    m_descriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (m_descriptor >= 0)
        m_savedFlags = ::fcntl(m_descriptor, F_GETFL);
    if (m_savedFlags < 0 || ::fcntl(m_descriptor, F_SETFL, m_savedFlags | O_NONBLOCK) != 0) {
        m_failed = true;
        return;
    }
    m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &DescriptorAttachment::readAvailable);
}

DescriptorAttachment::~DescriptorAttachment()
{
    delete m_notifier;
    if (m_descriptor < 0)
        return;
    // The open file is shared with whoever started us: leave it blocking again if it was.
    if (m_savedFlags >= 0)
        ::fcntl(m_descriptor, F_SETFL, m_savedFlags);
    ::close(m_descriptor);
}

bool DescriptorAttachment::offers(Type type) const
{
    return type == Type::PlainText;
}

bool DescriptorAttachment::settled(qsizetype limit) const
{
    return m_failed || m_ended || m_data.size() >= limit;
}

QCoro::Task<std::optional<QByteArray>> DescriptorAttachment::load(Type type, qsizetype limit)
{
    if (type != Type::PlainText)
        co_return std::nullopt;
    QPointer<DescriptorAttachment> self(this);
    m_wanted = std::max(m_wanted, limit);
    readAvailable();
    while (!settled(limit)) {
        co_await qCoro(this, &DescriptorAttachment::progressed);
        if (!self)
            co_return std::nullopt;
    }
    if (m_failed)
        co_return std::nullopt;
    const QByteArray data = m_data.left(limit);
    // A whole URI list's text is its addresses: its comments are no links. One cut off at the
    // limit is too large all the same and handed on as it came.
    if (data.size() < limit) {
        const QByteArray utf8 = UriList::utf8(data);
        if (UriList::looksLikeOne(utf8))
            co_return UriList::addresses(utf8).join('\n');
    }
    co_return data;
}

void DescriptorAttachment::readAvailable()
{
    if (m_failed || m_ended)
        return;
    bool changed = false;
    while (m_data.size() < m_wanted) {
        const qsizetype room = std::min(chunk, m_wanted - m_data.size());
        const qsizetype filled = m_data.size();
        m_data.resize(filled + room);
        const ssize_t got = ::read(m_descriptor, m_data.data() + filled, size_t(room));
        m_data.truncate(filled + std::max<qsizetype>(got, 0));
        if (got > 0) {
            changed = true;
            continue;
        }
        if (got == 0) {
            m_ended = true;
            changed = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_failed = true;
            changed = true;
        }
        break;
    }
    // Listen for more only while a load still waits for it.
    m_notifier->setEnabled(!settled(m_wanted));
    if (changed)
        emit progressed();
}
