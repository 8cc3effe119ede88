// The store's one road to the reading service's library calls.
#include "Library/ServiceRequests.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/TransportFailure.h"
#include "Library/CaptureRejection.h"
#include "Library/LibraryGuard.h"
#include "Library/LibrarySession.h"
#include "Library/LibraryStore.h"
#include "Library/LibraryStorePrivate.h"
#include "Library/ServiceFailure.h"

#include <QJsonDocument>
#include <QUrl>

#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
const QString signInFirst = u"请先登录澜筑"_s;
constexpr qint64 mebibyte = qint64(1) << 20;

// The largest library answer taken in: an eighth of the machine's memory, read once, and never less
// than 256 MiB. A library in memory takes a few times its JSON text while it is received, decoded,
// stored and published, so one within this bound still fits beside everything else; a fixed bound
// would refuse large libraries on machines that hold them with ease.
qint64 libraryBodyLimit()
{
    static const qint64 limit = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        const qint64 physical = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
        return std::max(256 * mebibyte, physical / 8);
    }();
    return limit;
}

QString statusText(const QString &prefix, int status)
{
    return prefix + QString::number(status) + u"）"_s;
}
} // namespace

ServiceRequests::ServiceRequests(LibraryStorePrivate &store, QNetworkAccessManager *network)
    : m_store(*store.q)
    , d(&store)
    , m_network(network)
    , m_http(network)
{
}

HttpClient::Limits ServiceRequests::limits(qint64 maxBodyBytes, std::chrono::milliseconds deadline) const
{
    return HttpClient::Limits {
        std::chrono::milliseconds(m_timeout), m_deadline ? std::min(deadline, *m_deadline) : deadline, maxBodyBytes};
}

QCoro::Task<ServiceReply> ServiceRequests::send(HttpClient::Call call) const
{
    return m_http.send(std::move(call));
}

QCoro::Task<ServiceReply> ServiceRequests::request(QString path, QString method, std::optional<QJsonObject> body)
{
    const LibraryGuard guard(&m_store);
    ServiceReply reply = co_await sendLibraryCall(path, method, body);
    if (guard.storeGone())
        throw Cancellation();
    const bool sameLibrary = guard.holds();

    if (reply.outcome == ServiceReply::Outcome::Expired && sameLibrary) {
        d->setSessionExpired(true);
        d->session.updateShareDestination();
    }
    // A page snapshot too large for the service: the link itself may still be welcome without it.
    if (reply.status == 413 && sameLibrary && path.startsWith("/v1/captures"_L1) && body
        && body->contains("snapshot"_L1)) {
        body->remove("snapshot"_L1);
        co_return co_await request(path, method, body);
    }
    if (path == "/v1/captures"_L1
        && (reply.status == 400 || reply.status == 409 || reply.status == 413 || reply.status == 422))
        throw CaptureRejection(
            ServiceReply::errorText(reply.body).value_or(statusText(u"链接无法收藏（HTTP "_s, reply.status)));
    if (reply.outcome == ServiceReply::Outcome::Success || reply.status == 304 || reply.status == 409)
        co_return reply;
    throw ServiceFailure(
        ServiceReply::errorText(reply.body).value_or(statusText(u"请求失败（HTTP "_s, reply.status)), reply.status);
}

QCoro::Task<ServiceReply> ServiceRequests::sendLibraryCall(
    QString path, QString method, std::optional<QJsonObject> body)
{
    const QString token = m_store.token();
    const QUrl url(m_store.serviceURL() + path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || token.isEmpty())
        throw CoreFailure(signInFirst);
    // The token goes only to an address that passes the service-address check, whatever the
    // environment names, and never with characters that could end the header early.
    if (!LibrarySession::validServiceURL(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString()))
        throw CoreFailure(u"服务地址无效：请使用 HTTPS 地址，本机服务可使用 HTTP"_s);
    if (!HttpClient::usableToken(token))
        throw CoreFailure(u"访问令牌含有无效字符，请重新登录"_s);

    HttpClient::Call call;
    call.url = url;
    call.method = method.toLatin1();
    call.token = token;
    if (body)
        call.json = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    // What each call can carry back: the whole library is the one large answer, a picture keeps
    // its own bound, one article version is one article, and everything else one small record.
    // Ids are percent-encoded into their segments, so "/versions/" is always the route's own.
    if (path.startsWith("/v1/library"_L1) || path.startsWith("/v1/sync"_L1))
        call.limits = limits(libraryBodyLimit(), 10min);
    else if (path.startsWith("/v1/assets/"_L1))
        call.limits = limits(LibraryStore::pictureSizeLimit, 5min);
    else if (path.startsWith("/v1/articles/"_L1) && path.contains("/versions/"_L1))
        call.limits = limits(32 * mebibyte, 5min);
    else
        call.limits = limits(4 * mebibyte, 2min);

    // Bound to the library open now: a switch or sign-out cuts the transfer at once.
    call.cancel = d->m_library->calls;

    const LibraryGuard guard(&m_store);
    ServiceReply reply = co_await m_http.send(std::move(call));
    if (guard.storeGone())
        throw Cancellation();
    if (!reply.answered())
        throw TransportFailure(reply);
    co_return reply;
}
