#include "Reader/ReaderPages.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

using namespace Qt::StringLiterals;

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
    auto *body = new QBuffer(job);
    QByteArray bytes;
    const QByteArray middle = m_middle ? m_middle() : QByteArray();
    bytes.reserve(m_head.size() + middle.size() + m_tail.size());
    bytes += m_head;
    bytes += middle;
    bytes += m_tail;
    body->setData(bytes);
    body->open(QIODevice::ReadOnly);
    job->reply("text/html", body);
}
