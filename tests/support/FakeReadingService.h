#pragma once

#include "FakeLibrary.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

class FakeAccounts;
class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

// The reading service for tests and trials: the library calls over real HTTP on 127.0.0.1, with
// real state (FakeLibrary), the bearer token checked on every call, every request logged, and
// per-route knobs that force a status or body, answer with a redirect, delay or hold the answer, or
// write raw bytes straight onto the socket and then close, reset, stall or drip.
//
// Nothing here is printed: the log is kept in memory for the test to read.
class FakeReadingService : public QObject
{
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        // As it arrived, percent-encoding and query included ("/v1/sync?after=3").
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The first header of that name, compared case-insensitively; empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
        QJsonObject json() const;
        // The path without its query.
        QByteArray route() const;
    };

    // How a raw answer ends once its bytes are written.
    enum class RawEnd {
        Close, // an orderly close
        Reset, // a TCP reset
        Stall, // the connection stays open and nothing more comes
    };

    // What to do with requests of one route instead of (or on top of) the real answer.
    struct Knob {
        QByteArray method;          // empty: any method
        QByteArray path;            // encoded path without query; a final "*" matches a prefix
        std::optional<int> status;  // forced status; the body is then `body` (or empty)
        std::optional<QByteArray> body; // forced body (status 200 unless `status` is set)
        QByteArray contentType = "application/json";
        QByteArray redirect;        // a Location; the status is 302 unless `status` is set
        std::optional<QByteArray> raw; // written to the socket as is, then `rawEnd`
        RawEnd rawEnd = RawEnd::Close;
        int dripMs = 0;             // after `raw`, one blank every dripMs until the client goes away
        bool hold = false;          // the answer waits until release()
        int delayMs = 0;            // the answer is sent this much later
        int times = -1;             // how many requests it applies to; -1: all
    };

    explicit FakeReadingService(QString token = QStringLiteral("test-token"), QObject *parent = nullptr);
    ~FakeReadingService() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>", the service address to configure.
    QString url() const;

    QString token() const { return m_token; }
    void setToken(const QString &token) { m_token = token; }

    // The account calls under "/v1/auth/" go to `accounts` (which must outlive the service), and
    // the tokens it issues are good for the library calls too. Without it they are not served.
    void setAccounts(FakeAccounts *accounts) { m_accounts = accounts; }

    FakeLibrary &library() { return m_library; }
    const FakeLibrary &library() const { return m_library; }

    void addKnob(const Knob &knob);
    void clearKnobs() { m_knobs.clear(); }

    // Held answers, oldest first.
    int heldCount() const;
    QList<Request> heldRequests() const;
    // Sends the oldest held answer (or the one at `index`); false when none is held or the client
    // has gone away meanwhile.
    bool release(int index = 0);
    void releaseAll();

    const QList<Request> &requests() const { return m_requests; }
    // Logged requests of one method and route (path without query).
    QList<Request> requests(const QByteArray &method, const QByteArray &route) const;
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestArrived(const FakeReadingService::Request &request);
    void answerHeld();

private:
    struct Held;

    void serve(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    FakeReply answer(const Request &request);
    void writeRaw(const std::shared_ptr<Held> &held, const Knob &knob);
    Knob *knobFor(const Request &request);

    std::unique_ptr<QHttpServer> m_server;
    QString m_token;
    quint16 m_port = 0;
    FakeLibrary m_library;
    FakeAccounts *m_accounts = nullptr;
    QList<Knob> m_knobs;
    QList<Request> m_requests;
    QList<std::shared_ptr<Held>> m_held;
    // Raw answers whose connection stays open (stalled or dripping) until the client goes away.
    QList<std::shared_ptr<Held>> m_open;
};
