/*
 * Answers HTTP requests for tests from in-memory state, or as a scripted knob dictates. Each
 * request enters through serve(), which logs it, wraps the responder in a Held, takes at most one
 * knob, and then either writes raw bytes to the socket or fills in a reply from the knob or from
 * answer(). That reply goes out at once, goes out by timer, or waits in m_held until release(). A
 * knob has to be added before the request it is meant for arrives.
 */
#include "FakeReadingService.h"
#include "FakeAccounts.h"
#include "Library/ServicePaths.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

} // namespace

// One answer on its way back: the responder stays with it while the answer is held or delayed. The
// socket may go away meanwhile (the client timed out or aborted); then nothing is written.
struct FakeReadingService::Held {
    QHttpServerResponder responder;
    QPointer<QTcpSocket> socket;
    Request request;
    FakeReply reply;

    bool deliver()
    {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return false;
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        for (const auto &[name, value] : std::as_const(reply.headers))
            responder.writeHeader(name, value);
        // The reply is written piece by piece, so its length is given here; the client needs it to
        // find the end of the body on a connection that stays open.
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder.writeBody(reply.body);
        return true;
    }
};

// An empty result can also mean a header sent with no value; hasHeader() tells the two apart.
QByteArray FakeReadingService::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool FakeReadingService::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QJsonObject FakeReadingService::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QByteArray FakeReadingService::Request::route() const
{
    const qsizetype query = path.indexOf('?');
    return query < 0 ? path : path.left(query);
}

FakeReadingService::FakeReadingService(QString token, QObject *parent)
    : QObject(parent)
    , m_server(std::make_unique<QHttpServer>())
    , m_token(std::move(token))
{
    // No routes are registered: every request reaches one handler that dispatches by path itself,
    // so knobs, logging and the token check apply to all of them alike.
    m_server->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        serve(request, std::move(responder));
    });
}

FakeReadingService::~FakeReadingService()
{
    m_held.clear();
    m_open.clear();
}

bool FakeReadingService::listen(quint16 port, const QHostAddress &address)
{
    m_port = m_server->listen(address, port);
    return m_port != 0;
}

QString FakeReadingService::url() const
{
    return u"http://127.0.0.1:%1"_s.arg(m_port);
}

void FakeReadingService::addKnob(const Knob &knob)
{
    m_knobs.append(knob);
}

int FakeReadingService::heldCount() const
{
    return int(m_held.size());
}

QList<FakeReadingService::Request> FakeReadingService::heldRequests() const
{
    QList<Request> result;
    for (const auto &held : m_held)
        result.append(held->request);
    return result;
}

bool FakeReadingService::release(int index)
{
    if (index < 0 || index >= m_held.size())
        return false;
    // Taken out before delivery, so the entry is gone even when the client has left and deliver()
    // fails; releaseAll() relies on this to end.
    const std::shared_ptr<Held> held = m_held.takeAt(index);
    return held->deliver();
}

void FakeReadingService::releaseAll()
{
    while (!m_held.isEmpty())
        release(0);
}

QList<FakeReadingService::Request> FakeReadingService::requests(const QByteArray &method, const QByteArray &route) const
{
    QList<Request> result;
    for (const Request &request : m_requests)
        if (request.method == method && request.route() == route)
            result.append(request);
    return result;
}

// The first knob added wins, so a specific route has to be added before a wildcard that covers it.
// The pointer leads into m_knobs and holds only until that list changes.
FakeReadingService::Knob *FakeReadingService::knobFor(const Request &request)
{
    const QByteArray route = request.route();
    for (Knob &knob : m_knobs) {
        if (knob.times == 0)
            continue;
        if (!knob.method.isEmpty() && knob.method != request.method)
            continue;
        // "/v1/items*" covers both "/v1/items" and "/v1/items/7"; without the star the route must
        // be equal.
        const bool matches = knob.path.endsWith('*') ? route.startsWith(knob.path.chopped(1)) : route == knob.path;
        if (matches)
            return &knob;
    }
    return nullptr;
}

FakeReply FakeReadingService::answer(const Request &request)
{
    // Comes before the token check, so a client that has no token yet can reach the account calls.
    if (m_accounts && request.route().startsWith(ServicePaths::auth.latin1()))
        return m_accounts->handle(request);
    // An empty m_token accepts nobody; without that test a bare "Bearer " would match.
    const bool known = !m_token.isEmpty() && request.header("Authorization") == "Bearer " + m_token.toUtf8();
    if (!known && !(m_accounts && m_accounts->userOf(request.header("Authorization"))))
        return FakeReply::error(401, u"登录已失效，请重新登录"_s);
    const QUrl url(QString::fromUtf8(request.path));
    // Split the encoded path first, so an id holding an encoded "/" stays one segment.
    QStringList segments;
    // Empty parts are skipped: "/v1//sync/" gives "v1" and "sync", while "/v1/a%2Fb" gives "v1"
    // and "a/b".
    for (const QString &segment : url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts))
        segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    return m_library.handle(request.method, segments, QUrlQuery(url), request.body);
}

void FakeReadingService::serve(const QHttpServerRequest &incoming, QHttpServerResponder &&responder)
{
    Request request;
    request.method = methodName(incoming.method());
    request.path = incoming.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    if (request.path.isEmpty())
        request.path = "/";
    request.headers = incoming.headers();
    request.body = incoming.body();
    m_requests.append(request);

    // Shared, because a timer or a list may go on owning it after serve() returns.
    auto held = std::make_shared<Held>(Held {std::move(responder), nullptr, request, {}});
    held->socket = held->responder.socket();

    Knob knob;
    if (Knob *found = knobFor(request)) {
        // With `times` at 2 the knob serves two requests and is skipped from the third on; a
        // negative count is never lowered.
        if (found->times > 0)
            --found->times;
        // A copy, because a slot of requestArrived may add or clear knobs, and `found` would then
        // dangle.
        knob = *found;
    }

    // A knob added in a directly connected slot counts from the next request, but a change made to
    // the library there can already show in this answer.
    Q_EMIT requestArrived(request);

    if (knob.raw) {
        writeRaw(held, knob);
        return;
    }
    // Forced answers bypass answer(), so neither the token check nor the library sees the request.
    if (!knob.redirect.isEmpty()) {
        held->reply = FakeReply {knob.status.value_or(302), knob.body.value_or(QByteArray()), {{"Location", knob.redirect}}};
    } else if (knob.status || knob.body) {
        held->reply = FakeReply {knob.status.value_or(200), knob.body.value_or(QByteArray()), {}};
        if (knob.body && !knob.contentType.isEmpty())
            held->reply.headers.append({"Content-Type", knob.contentType});
    } else {
        // Worked out on arrival even when held or delayed, so the library acts now and the reply
        // does not reflect what happens before it is sent.
        held->reply = answer(request);
    }

    if (knob.hold) {
        // Listed before the signal, so a slot can release() it at once.
        m_held.append(held);
        Q_EMIT answerHeld();
    } else if (knob.delayMs > 0) {
        QTimer::singleShot(knob.delayMs, this, [held] { held->deliver(); });
    } else {
        held->deliver();
    }
}

void FakeReadingService::writeRaw(const std::shared_ptr<Held> &held, const Knob &knob)
{
    QTcpSocket *const socket = held->socket;
    if (!socket)
        return;
    socket->write(*knob.raw);
    // Hands the bytes to the system now, since abort() below discards what is still buffered.
    socket->flush();
    if (knob.dripMs > 0) {
        // A child of the socket, so the drip ends when the socket is deleted. Dripping takes
        // precedence over rawEnd.
        auto *const drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        drip->start(knob.dripMs);
        m_open.append(held);
        return;
    }
    switch (knob.rawEnd) {
    case RawEnd::Close:
        socket->disconnectFromHost();
        break;
    case RawEnd::Reset: {
        // Closing with a zero linger time sends a reset instead of the orderly close.
        const linger hard {1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        socket->abort();
        break;
    }
    case RawEnd::Stall:
        m_open.append(held);
        break;
    }
}
