// The capture queue: links saved on this device, or left in the share inbox by the share helper,
// until the service accepts or refuses them.
#include "Library/CaptureQueue.h"

#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/DecodingError.h"
#include "Core/JsonReader.h"
#include "Core/TransportFailure.h"
#include "Core/UserFacingError.h"
#include "Library/Cache.h"
#include "Library/CaptureRejection.h"
#include "Library/LibraryGuard.h"
#include "Library/LibraryState.h"
#include "Library/LibraryStore.h"
#include "Library/LibraryStorePrivate.h"
#include "Library/ServicePaths.h"
#include "Library/ServiceRequests.h"
#include "Share/ShareInbox.h"
#include "Share/SharedLink.h"

#include <QJsonDocument>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString invalidLink = u"请输入有效的网页链接"_s;
const QString noCache = u"无法打开书库缓存"_s;
const QString signInFirst = u"请先登录澜筑"_s;
const QString receiptQueued = u"已存本机，正在获取正文"_s;
const QString receiptCloud = u"本机未取得完整正文，正在尝试云端采集"_s;
const QString receiptAccepted = u"书库已接收链接"_s;
const QString receiptWaiting = u"已存本机，等待同步"_s;

// Whether an answer to a capture is whole as far as its text can tell: none at all, or one JSON
// value. Qt 6.4 reads a broken chunk-size line as the end of the body, so what came before it
// arrives as a success; cut inside a value, it no longer parses. (Cut before the first byte, it
// looks like an empty answer and cannot be told apart.)
bool wholeDocument(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return true;
    try {
        JsonReader in(body);
        in.skipValue();
        in.finish();
        return true;
    } catch (const DecodingError &) {
        return false;
    }
}

// The refresh after an accepted capture runs on its own, after `capture` has returned.
QCoro::Task<> refreshLater(QPointer<LibraryStore> store, QUuid scope)
{
    try {
        if (store && store->epoch() == scope)
            co_await store->refresh();
    } catch (...) {
        // refresh reports its own failures; nothing may escape a task that nobody awaits.
    }
}

} // namespace

CaptureQueue::CaptureQueue(LibraryStorePrivate &store, ServiceRequests &requests)
    : m_store(*store.q)
    , d(&store)
    , m_requests(requests)
{
}

CaptureQueue::~CaptureQueue() = default;

CaptureQueue::State &CaptureQueue::state() const
{
    return d->m_library->captures;
}

void CaptureQueue::setPageCapture(std::unique_ptr<PageCapture> capture)
{
    m_pageCapture = std::move(capture);
}

void CaptureQueue::store(QMap<QString, QString> captureIDs)
{
    // The reason the library could not be opened is the reason the link cannot be kept.
    if (!d->m_library->cache)
        throw CoreFailure(d->m_library->openFailure.isEmpty() ? noCache : d->m_library->openFailure);
    d->m_library->cache->put(u"captures"_s, captureIDs);
    d->setCaptureIDs(std::move(captureIDs));
}

void CaptureQueue::enqueue(const QString &link)
{
    if (!SharedLink::acceptable(link))
        throw CoreFailure(invalidLink);

    // The link is kept exactly as given: it is the queue key, the "url" sent and what the receipt
    // looks up, so a duplicate keeps its first operation identifier.
    if (d->m_captureIDs.contains(link))
        return;
    QMap<QString, QString> queue = d->m_captureIDs;
    queue.insert(link, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    store(std::move(queue));
}

QString CaptureQueue::drainShareInbox()
{
    if (!d->m_cacheScope || d->session.cacheDirOverride())
        return {};
    const std::optional<ShareInbox> inbox = ShareInbox::shared();
    if (!inbox)
        return {};
    QString note;
    QStringList dropped;
    try {
        inbox->drain(
            *d->m_cacheScope, [this](const QString &link) { enqueue(link); },
            [&dropped](const QString &name) { dropped.append(name); });
    } catch (const std::exception &) {
        note = u"分享链接未能导入，请检查本机存储空间"_s;
    }
    // Files that held no link are gone; the user is told which, so nothing vanishes unseen.
    if (!dropped.isEmpty()) {
        const QString removed = u"已删除无法导入的分享文件：%1"_s.arg(dropped.join(u"、"_s));
        note = note.isEmpty() ? removed : note + u"；"_s + removed;
    }
    return note;
}

QCoro::Task<> CaptureQueue::send(QString link, QUuid scope)
{
    if (m_store.epoch() != scope)
        co_return;
    const auto entry = d->m_captureIDs.constFind(link);
    if (entry == d->m_captureIDs.constEnd())
        co_return;
    const QString operationId = *entry;
    if (state().sending.contains(operationId))
        co_return;
    state().sending.insert(operationId);

    const LibraryGuard guard(&m_store);
    const LibraryGuard::Exit busy = guard.atExit([this, operationId] { state().sending.remove(operationId); });

    QJsonObject body = co_await captureBody(link, scope, false);
    if (!guard.holds() || d->m_sessionExpired)
        co_return;
    body.insert("url"_L1, link);
    body.insert("operationId"_L1, operationId);
    body.insert("allowDeviceFallback"_L1, true);

    std::optional<CaptureRejection> refusal;
    try {
        const ServiceReply reply = co_await m_requests.request(ServicePaths::captures, u"POST"_s, body);
        if (guard.storeGone())
            throw Cancellation();
        // Taking the link off the queue rests on this answer: one that is not whole is no answer.
        if (!wholeDocument(reply.body)) {
            ServiceReply broken;
            broken.error = QNetworkReply::ProtocolFailure;
            throw TransportFailure(broken);
        }
    } catch (const CaptureRejection &rejection) {
        refusal = rejection;
    }
    if (guard.storeGone())
        throw Cancellation();

    // The entry may have gone with the library, or been sent and queued again meanwhile: only the
    // entry that was sent may leave the queue.
    if (!guard.holds() || d->m_captureIDs.value(link) != operationId)
        co_return;
    QMap<QString, QString> queue = d->m_captureIDs;
    queue.remove(link);
    store(std::move(queue));
    if (refusal)
        throw *refusal;
}

QCoro::Task<QJsonObject> CaptureQueue::captureBody(QString link, QUuid scope, bool retry)
{
    const bool supported = m_pageCapture && m_pageCapture->supports(link);
    if (!supported || m_store.epoch() != scope)
        co_return QJsonObject();

    const LibraryGuard guard(&m_store);
    std::optional<QString> target;
    try {
        QJsonObject plan {{"url"_L1, link}, {"retry"_L1, retry}};
        const ServiceReply reply = co_await m_requests.request(ServicePaths::capturePlan, u"POST"_s, std::move(plan));
        const QJsonDocument document = QJsonDocument::fromJson(reply.body);
        const QJsonValue value = document.object().value("target"_L1);
        if (document.isObject() && value.isString())
            target = value.toString();
    } catch (...) {
        // Without a plan the link is sent without page data.
        target.reset();
    }
    if (!target || !guard.holds() || !m_pageCapture)
        co_return QJsonObject();

    // The page is loaded for this library alone: a switch or sign-out stops it at once.
    const std::optional<QJsonObject> page = co_await m_pageCapture->snapshot(*target, d->m_library->calls);
    // The page goes back even after a library switch: the callers drop their own stale work.
    if (page) {
        QJsonObject body;
        body.insert("snapshot"_L1, *page);
        co_return body;
    }
    if (guard.holds())
        d->setCaptureReceipt(receiptCloud);
    co_return QJsonObject();
}

QCoro::Task<bool> CaptureQueue::capture(QString link)
{
    const LibraryGuard guard(&m_store);
    const QUuid scope = guard.epoch();
    std::optional<QString> failure;
    try {
        if (d->m_token.isEmpty() || d->m_sessionExpired)
            throw CoreFailure(signInFirst);
        // A library that could not be opened is tried again, as every pass does: the cause may be
        // gone, and if not, the link is refused with the cause as it is now.
        if (!d->m_library->cache)
            d->session.openCache();
        enqueue(link);
    } catch (const std::exception &error) {
        failure = UserFacingError::textOf(error);
    }

    if (!failure) {
        d->setCaptureReceipt(receiptQueued);
        try {
            co_await send(link, scope);
        } catch (const CaptureRejection &rejection) {
            failure = rejection.text();
        } catch (...) {
            // Not sent this time: the link stays queued for the next pass.
        }
        if (!guard.holds())
            co_return false;
    }

    if (failure) {
        if (guard.holds())
            d->setStatusMessage(*failure);
        co_return false;
    }

    if (d->m_captureIDs.contains(link)) {
        d->setCaptureReceipt(receiptWaiting);
    } else {
        d->setCaptureReceipt(receiptAccepted);
        LibraryStore *const store = &m_store;
        QTimer::singleShot(0, store, [store, scope] { refreshLater(QPointer<LibraryStore>(store), scope); });
    }
    co_return true;
}

QCoro::Task<> CaptureQueue::retry(QString articleId)
{
    const LibraryGuard guard(&m_store);
    const QUuid scope = guard.epoch();
    QJsonObject body;
    std::optional<QString> link;
    for (const Article &article : std::as_const(d->m_articles)) {
        if (article.id == articleId && article.status == ArticleStatus::Failed) {
            link = article.discoveryURL;
            break;
        }
    }
    if (link) {
        body = co_await captureBody(*link, scope, true);
        if (guard.storeGone())
            co_return;
    }
    if (!guard.holds() || d->m_sessionExpired)
        co_return;

    std::optional<QString> failure;
    bool gone = false;
    try {
        co_await m_requests.request(ServicePaths::captureRetry(articleId), u"POST"_s, std::move(body));
    } catch (const Cancellation &) {
        gone = true;
    } catch (const std::exception &error) {
        failure = UserFacingError::textOf(error);
    }
    if (gone || !guard.holds())
        co_return;
    if (failure) {
        d->setStatusMessage(*failure);
        co_return;
    }
    co_await m_store.refresh();
}
