#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

// Serves the one reader page a web view shows, at "reading-page://doc/<n>" with n counting the
// loads. The engine's own way to show a generated page (setHtml) goes through a data: address and
// fails above about 2 MB; a long article is larger than that. Every other address of the scheme,
// an earlier page's included, is not found.
class ReaderPages : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    static constexpr QLatin1StringView scheme {"reading-page"};

    // Makes `html` the page and returns its new address.
    QUrl publish(const QString &html);
    const QUrl &current() const { return m_current; }
    // How many times the page was asked for.
    int requestCount() const { return m_requests; }

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QUrl m_current;
    QByteArray m_html;
    quint64 m_loads = 0;
    int m_requests = 0;
};
