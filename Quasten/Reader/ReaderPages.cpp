#include "Reader/ReaderPages.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

using namespace Qt::StringLiterals;

QUrl ReaderPages::publish(const QString &html)
{
    ++m_loads;
    m_current = QUrl(QString(scheme) + "://doc/"_L1 + QString::number(m_loads));
    m_html = html.toUtf8();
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
    body->setData(m_html);
    body->open(QIODevice::ReadOnly);
    job->reply("text/html", body);
}
