// The store's one road to the reading service's library calls.
#include "Accounts/AccountRedirectPolicy.h"
#include "Core/Cancellation.h"
#include "Library/CaptureRejection.h"
#include "Core/CoreFailure.h"
#include "Library/LibraryStore.h"
#include "Library/ServiceFailure.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
// Sends one library call with the bearer token and turns its outcome into a reply or an exception.
// `send` checks the address and token, performs the transfer and returns whatever HTTP status
// arrived; without a status it throws CoreFailure. `request` then interprets the status: it marks
// an expired session, retries an oversized capture without its snapshot, and throws
// CaptureRejection or ServiceFailure for refusals. Both are coroutines of the store and hold a
// QPointer across the wait, because the store may be destroyed before the answer comes.
const QString signInFirst = u"请先登录澜筑"_s;

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// `prefix` must already contain the opening full-width bracket, since only the closing one is
// added: status 500 after "请求失败（HTTP " gives "请求失败（HTTP 500）".
QString statusText(const QString &prefix, int status)
{
    return prefix + QString::number(status) + u"）"_s;
}
} // namespace

QCoro::Task<ServiceReply> LibraryStore::request(
    QString path, QString method, std::optional<QJsonObject> body, qint64 maxBodyBytes)
{
    QPointer<LibraryStore> self(this);
    const QUuid noted = m_epoch;
    ServiceReply reply = co_await send(path, method, body, maxBodyBytes);
    if (!self)
        throw Cancellation();
    // An answer that belongs to a library since left must not mark the new session as expired or
    // trigger a resend under its token.
    const bool sameLibrary = m_epoch == noted;

    if (reply.status == 401 && sameLibrary) {
        setSessionExpired(true);
        updateShareDestination();
    }
    // A page snapshot too large for the service: the link itself may still be welcome without it.
    if (reply.status == 413 && sameLibrary && path.startsWith("/v1/captures"_L1) && body
        && body->contains("snapshot"_L1)) {
        body->remove("snapshot"_L1);
        // Recurses at most once, because the key that led here is now gone. A second 413 on
        // "/v1/captures" therefore becomes a CaptureRejection below.
        co_return co_await request(path, method, body, maxBodyBytes);
    }
    if (path == "/v1/captures"_L1
        && (reply.status == 400 || reply.status == 409 || reply.status == 413 || reply.status == 422))
        throw CaptureRejection(
            ServiceReply::errorText(reply.body).value_or(statusText(u"链接无法收藏（HTTP "_s, reply.status)));
    // 304 and 409 are answers the caller must handle itself, such as a conflict when saving. For
    // "/v1/captures" a 409 has already been thrown as a rejection.
    if (reply.isSuccess() || reply.status == 304 || reply.status == 409)
        co_return reply;
    throw ServiceFailure(
        ServiceReply::errorText(reply.body).value_or(statusText(u"请求失败（HTTP "_s, reply.status)), reply.status);
}

QCoro::Task<ServiceReply> LibraryStore::send(
    QString path, QString method, std::optional<QJsonObject> body, qint64 maxBodyBytes)
{
    const QUrl url(m_serviceURL + path, QUrl::StrictMode);
    // With an empty service address only the path remains, which makes the URL relative, so a
    // store that is not configured ends here too.
    if (!url.isValid() || url.isRelative() || m_token.isEmpty())
        throw CoreFailure(signInFirst);
    // The token goes only to an address that passes the service-address check, whatever the
    // environment names, and never with characters that could end the header early.
    if (!validServiceURL(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString()))
        throw CoreFailure(u"服务地址无效：请使用 HTTPS 地址，本机服务可使用 HTTP"_s);
    if (hasControlCharacters(m_token))
        throw CoreFailure(u"访问令牌含有无效字符，请重新登录"_s);

    QNetworkRequest request(url);
    AccountRedirectPolicy::shared().apply(request);
    request.setTransferTimeout(m_requestTimeout);
    // Bypassing the cache in both directions keeps the status the service's own. Manual cookie
    // handling leaves the token as the only credential this code adds.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    QByteArray bytes;
    if (body) {
        bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json"_ba);
    }

    QPointer<LibraryStore> self(this);
    QNetworkReply *reply = body ? m_network->sendCustomRequest(request, method.toLatin1(), bytes)
                                : m_network->sendCustomRequest(request, method.toLatin1());
    bool tooLarge = false;
    // A negative limit means none. With a limit of 1000, a declared length of 1001 aborts as soon
    // as the headers arrive, while exactly 1000 passes. A missing length reads as 0, so the
    // received count below catches that case.
    if (maxBodyBytes >= 0) {
        const auto limit = [reply, maxBodyBytes, &tooLarge](qint64 size) {
            if (size > maxBodyBytes && !tooLarge) {
                // Set before abort(), which can emit the reply's signals at once; a nested call
                // then finds the flag set and does not abort again.
                tooLarge = true;
                reply->abort();
            }
        };
        connect(reply, &QNetworkReply::metaDataChanged, reply,
            [reply, limit] { limit(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
        connect(reply, &QNetworkReply::downloadProgress, reply, [limit](qint64 received, qint64) { limit(received); });
    }
    co_await reply;
    // Releases the reply on each exit below, by return or throw. It uses deleteLater because the
    // coroutine may be resumed from the reply's own signal, where deleting the sender directly is
    // not allowed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    if (!self)
        throw Cancellation();

    if (tooLarge)
        throw CoreFailure(u"服务返回的数据过大"_s);
    // The status comes first: Qt flags every 4xx and 5xx as an error as well.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 leaves here as an ordinary reply with its body, from which `request` takes the
    // service's error text.
    if (status.isValid())
        co_return ServiceReply {reply->readAll(), status.toInt()};
    // Nothing here aborts a reply, so a cancelled one is the transfer time-out: a failure the user
    // sees, never a silent cancellation.
    const QNetworkReply::NetworkError error = reply->error();
    throw CoreFailure(ServiceReply::transportFailureText(error, error == QNetworkReply::OperationCanceledError));
}
