#include "Reader/ReaderPages.h"

#include <QIODevice>
#include <QWebEngineUrlRequestJob>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The page's pieces read one after the other, as one. Joining them would copy the whole page, tens
// of megabytes for a long part, on the main thread where the engine asks for it; the engine reads a
// little at a time.
class JoinedPage : public QIODevice
{
public:
    JoinedPage(QList<QByteArray> pieces, QObject *parent)
        : QIODevice(parent)
        , m_pieces(std::move(pieces))
    {
        for (const QByteArray &piece : m_pieces)
            m_size += piece.size();
    }

    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 at = pos();
        qint64 read = 0;
        for (const QByteArray &piece : m_pieces) {
            if (read == maxSize)
                break;
            if (at >= piece.size()) {
                at -= piece.size();
                continue;
            }
            const qint64 count = std::min<qint64>(piece.size() - at, maxSize - read);
            std::memcpy(data + read, piece.constData() + at, size_t(count));
            read += count;
            at = 0;
        }
        return read;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QList<QByteArray> m_pieces;
    qint64 m_size = 0;
};

} // namespace

QUrl ReaderPages::publish(QByteArray head, std::function<QByteArray()> middle, QByteArray tail)
{
    ++m_loads;
    m_current = QUrl(QString(scheme) + "://doc/"_L1 + QString::number(m_loads));
    m_head = std::move(head);
    m_middle = std::move(middle);
    m_tail = std::move(tail);
    return m_current;
}

void ReaderPages::requestStarted(QWebEngineUrlRequestJob *job)
{
    ++m_requests;
    if (m_current.isEmpty() || job->requestUrl() != m_current) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *body = new JoinedPage({m_head, m_middle ? m_middle() : QByteArray(), m_tail}, job);
    body->open(QIODevice::ReadOnly);
    job->reply("text/html", body);
}
