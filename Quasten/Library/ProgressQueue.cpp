// The reading-progress queue: positions and finished marks until the service acknowledges them.
//
// Each article has at most one queued write, persisted under "pending" and published at once. The
// service settles conflicts: its record wins on 409. Besides the queue, two in-memory records per
// article tell reading sessions which revision to build on: `resolved`, the highest revision any
// answer reported, and `successfulRevisions`, the unbroken run this device's own writes produced.
#include "Library/ProgressQueue.h"

#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/DecodingError.h"
#include "Core/UserFacingError.h"
#include "Library/Cache.h"
#include "Library/LibraryGuard.h"
#include "Library/LibraryState.h"
#include "Library/LibraryStore.h"
#include "Library/LibraryStorePrivate.h"
#include "Library/ServiceFailure.h"
#include "Library/ServicePaths.h"
#include "Library/ServiceRequests.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// The service's answer to a progress write: its record after the write, or on 409 the one that won.
struct Ack {
    ReadingProgress progress;
};
} // namespace

template<>
struct JsonCodec<Ack> {
    static Ack read(JsonReader &in)
    {
        static const auto members = std::tuple {Json::member("progress"_L1, &Ack::progress)};
        return Json::readRecord(in, members);
    }
};

namespace {
const QString pendingKey = u"pending"_s;

// Statuses that no later attempt of the same write can change. 401 waits for a new sign-in, 408 and
// 429 for a calmer service, and 409 is an answer (the service's record wins).
bool permanentRefusal(int status)
{
    return status >= 400 && status <= 499 && status != 401 && status != 408 && status != 409 && status != 429;
}

std::optional<QJsonObject> progressBody(const Pending &operation)
{
    return QJsonObject {
        {u"operationId"_s, operation.operationId},
        {u"versionId"_s, operation.progress.versionId},
        {u"blockId"_s, operation.progress.blockId},
        {u"offset"_s, operation.progress.offset},
        {u"finished"_s, operation.progress.finished},
        {u"baseRevision"_s, operation.progress.revision},
    };
}

QString refusedText(const QString &reason)
{
    return u"阅读进度未能同步，已放弃这次记录："_s + reason;
}
} // namespace

ProgressQueue::ProgressQueue(LibraryStorePrivate &store, ServiceRequests &requests)
    : m_store(*store.q)
    , d(&store)
    , m_requests(requests)
{
}

ProgressQueue::State &ProgressQueue::state() const
{
    return d->m_library->progress;
}

QCoro::Task<std::optional<ReadingProgress>> ProgressQueue::save(
    Article article, QString blockID, qint64 offset, bool finished, std::optional<qint64> baseRevision)
{
    const bool knownBlock = std::any_of(article.blocks.cbegin(), article.blocks.cend(),
        [&blockID](const ArticleBlock &block) { return block.id == blockID; });
    if (!knownBlock || !m_store.cache())
        co_return std::nullopt;
    const QUuid scope = m_store.epoch();

    qint64 base
        = baseRevision.value_or(d->m_progress.contains(article.id) ? d->m_progress.value(article.id).revision : 0);
    // A base inside this device's own run of accepted revisions moves to its end: those revisions
    // are this device's writes, which the caller may simply not have heard of yet.
    if (const auto chain = state().successfulRevisions.constFind(article.id);
        chain != state().successfulRevisions.constEnd() && chain->revisions && base >= chain->revisions->first)
        base = std::max(base, chain->revisions->second);
    // A queued write not yet acknowledged is what this one replaces: it builds on the same base.
    if (const auto queued = state().pending.constFind(article.id); queued != state().pending.constEnd())
        base = queued->progress.revision;

    const ReadingProgress record {article.id, article.versionId, blockID, std::max<qint64>(offset, 0), finished,
        QDateTime::currentDateTimeUtc().toString(Qt::ISODate), base};

    if (d->m_isGuest) {
        // The sample library keeps positions on this device only, in its snapshot.
        try {
            std::optional<Snapshot> snapshot = snapshotWithProgress(record);
            if (!snapshot)
                co_return std::nullopt;
            d->snapshots.storeNow(std::move(*snapshot));
        } catch (const std::exception &error) {
            d->setStatusMessage(UserFacingError::textOf(error));
            co_return std::nullopt;
        }
        publishProgress(article.id, record);
        co_return record;
    }

    state().pending.insert(article.id, Pending {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), record});
    // Published before the first wait: reading sessions read it back right after calling.
    publishProgress(article.id, record);
    const LibraryGuard guard(&m_store);
    try {
        co_await persistPendingOffThread();
    } catch (const Cancellation &) {
        co_return std::nullopt;
    } catch (const std::exception &error) {
        // Still queued in memory: the next refresh sends it.
        if (guard.holds())
            d->setStatusMessage(UserFacingError::textOf(error));
        co_return std::nullopt;
    }

    try {
        co_return co_await flush(article.id, scope);
    } catch (const Cancellation &) {
        co_return std::nullopt;
    } catch (const std::exception &error) {
        if (guard.holds())
            d->setStatusMessage(UserFacingError::textOf(error));
        co_return std::nullopt;
    }
}

std::optional<qint64> ProgressQueue::pendingFinishBase(const QString &articleId) const
{
    const auto queued = state().pending.constFind(articleId);
    if (queued == state().pending.constEnd() || !queued->progress.finished)
        return std::nullopt;
    return queued->progress.revision;
}

std::optional<qint64> ProgressQueue::resolvedRevision(const QString &articleId) const
{
    const auto found = state().resolved.constFind(articleId);
    if (found == state().resolved.constEnd())
        return std::nullopt;
    return *found;
}

QCoro::Task<std::optional<ReadingProgress>> ProgressQueue::flush(QString articleId, QUuid scope)
{
    if (m_store.epoch() != scope || state().inFlight.contains(articleId) || !m_store.cache())
        co_return std::nullopt;
    state().inFlight.insert(articleId);
    const LibraryGuard guard(&m_store);
    const LibraryGuard::Exit release = guard.atExit([this, articleId] { state().inFlight.remove(articleId); });

    std::optional<ReadingProgress> result;
    while (guard.holds() && state().pending.contains(articleId)) {
        const Pending operation = state().pending.value(articleId);
        const std::optional<QJsonObject> body = progressBody(operation);
        const QString path = ServicePaths::progress(articleId);
        std::optional<ServiceReply> reply;
        std::optional<QString> refusal;
        try {
            reply = co_await m_requests.request(path, u"PUT"_s, body);
        } catch (const ServiceFailure &failure) {
            // A refusal no later attempt can change is given up below; everything else (a lost
            // connection, an expired session, a busy service) keeps the write queued.
            if (!permanentRefusal(failure.status()) || !guard.holds())
                throw;
            refusal = failure.text();
        }
        if (guard.storeGone())
            throw Cancellation();
        if (!guard.holds())
            co_return std::nullopt;
        if (refusal) {
            dropProgress(articleId, operation.operationId, *refusal);
            continue;
        }

        // An answer that does not decode keeps the write queued, a success included: Qt 6.4 reads a
        // broken chunk-size line as the end of the body, so a record cut short looks just like it,
        // and the service may not have taken the write at all. The write goes again under the same
        // operation id, which the service applies once.
        const Ack ack = Json::decode<Ack>(reply->body);
        const qint64 acknowledged = ack.progress.revision;
        const qint64 base = operation.progress.revision;

        if (reply->status == 200) {
            State::RevisionChain &chain = state().successfulRevisions[articleId];
            if (acknowledged == base + 1) {
                if (chain.revisions && chain.revisions->second == base)
                    chain.revisions->second = acknowledged;
                else
                    chain.revisions = std::pair {base, acknowledged};
            }
        }
        state().resolved.insert(articleId, std::max(state().resolved.value(articleId, 0), acknowledged));

        const auto queued = state().pending.find(articleId);
        if (reply->status == 409 || (queued != state().pending.end() && queued->operationId == operation.operationId)) {
            state().pending.remove(articleId);
            publishProgress(articleId, ack.progress);
        } else if (queued != state().pending.end()) {
            // A newer save replaced this write while it travelled: it goes next, on top of the
            // service's new revision. The published position is already the newer one.
            queued->progress.revision = acknowledged;
        }

        // The queue forgets the write only once the stored library holds its result.
        if (std::optional<Snapshot> snapshot = snapshotWithProgress(ack.progress)) {
            // Another snapshot stored meanwhile (a note, another position) is what this one goes on.
            SnapshotStorage::CatchUp onTop = [this, record = ack.progress](Snapshot &encoded) {
                std::optional<Snapshot> latest = snapshotWithProgress(record);
                if (latest)
                    encoded = std::move(*latest);
                return latest.has_value();
            };
            QList<std::pair<QString, QByteArray>> noVersions;
            co_await d->snapshots.store(std::move(*snapshot), std::move(noVersions), std::move(onTop));
            if (guard.storeGone())
                throw Cancellation();
            if (!guard.holds())
                co_return std::nullopt;
        }
        co_await persistPendingOffThread();
        if (guard.storeGone())
            throw Cancellation();
        if (!guard.holds())
            co_return std::nullopt;
        result = ack.progress;
    }
    co_return result;
}

void ProgressQueue::dropProgress(const QString &articleId, const QString &operationId, const QString &reason)
{
    m_dropNotice = refusedText(reason);
    ++m_drops;
    d->setStatusMessage(m_dropNotice);
    forgetProgress(articleId, operationId);
}

void ProgressQueue::forgetProgress(const QString &articleId, const QString &operationId)
{
    // Only that write goes; a newer save queued meanwhile is still sent.
    const auto queued = state().pending.constFind(articleId);
    if (queued != state().pending.constEnd() && queued->operationId == operationId) {
        state().pending.remove(articleId);
        persistPending();
    }
}

void ProgressQueue::publishProgress(const QString &articleId, const ReadingProgress &record)
{
    // In place: one position must not copy and compare the positions of the whole library.
    const auto current = d->m_progress.constFind(articleId);
    if (current != d->m_progress.constEnd() && *current == record)
        return;
    d->m_progress.insert(articleId, record);
    d->snapshots.notePublishedChange();
    emit m_store.progressChanged();
}

std::optional<Snapshot> ProgressQueue::snapshotWithProgress(const ReadingProgress &record)
{
    return d->snapshots.changed([&record](Snapshot &snapshot) {
        snapshot.progress.removeIf(
            [&record](const ReadingProgress &entry) { return entry.articleId == record.articleId; });
        snapshot.progress.append(record);
        return true;
    });
}

QCoro::Task<> ProgressQueue::persistPendingOffThread()
{
    Cache *const cache = m_store.cache();
    if (!cache)
        co_return;
    const LibraryGuard guard(&m_store);
    QFuture<std::optional<QString>> written = cache->storeInBackground({{pendingKey, Json::encode(state().pending)}});
    const std::optional<QString> failure = co_await written;
    if (guard.storeGone())
        throw Cancellation();
    if (failure && guard.holds())
        throw CoreFailure(*failure);
}

void ProgressQueue::persistPending()
{
    if (m_store.cache())
        m_store.cache()->put(pendingKey, state().pending);
}
