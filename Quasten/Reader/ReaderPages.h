#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <functional>

// Serves the one reader page a web view shows, at "reading-page://doc/<n>" with n counting the
// loads. The engine's own way to show a generated page (setHtml) goes through a data: address and
// fails above about 2 MB; a long article is larger than that. Every other address of the scheme,
// an earlier page's included, is not found.
//
// The page comes in two pieces made off the main thread, and the few bytes between them (where
// the page opens) are asked for when the engine asks for the page. The engine reads the three one
// after the other; they are never joined.
class ReaderPages : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    static constexpr QLatin1StringView scheme {"reading-page"};

    // Makes head + middle() + tail the page and returns its new address.
    QUrl publish(QByteArray head, std::function<QByteArray()> middle, QByteArray tail);
    const QUrl &current() const { return m_current; }
    // How many times the page was asked for.
    int requestCount() const { return m_requests; }

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QUrl m_current;
    QByteArray m_head;
    std::function<QByteArray()> m_middle;
    QByteArray m_tail;
    quint64 m_loads = 0;
    int m_requests = 0;
};
