// Synchronisation: one pass brings the library up to date with the reading service.
#include "Library/Synchronisation.h"

#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/Json.h"
#include "Core/ReleaseOnWorker.h"
#include "Core/UserFacingError.h"
#include "Library/Cache.h"
#include "Library/CaptureRejection.h"
#include "Library/LibraryDelta.h"
#include "Library/LibraryDocument.h"
#include "Library/LibraryGuard.h"
#include "Library/LibraryState.h"
#include "Library/LibraryStore.h"
#include "Library/LibraryStorePrivate.h"
#include "Library/PictureFetcher.h"
#include "Library/PictureReferences.h"
#include "Library/ProgressQueue.h"
#include "Library/Publication.h"
#include "Library/ServiceFailure.h"
#include "Library/ServicePaths.h"
#include "Library/ServiceRequests.h"
#include "Library/SnapshotStorage.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
const QString sessionExpiredText = u"设备会话已过期，请重新登录。"_s;

// The service was reached and answered this one request with an error status. A lost connection, a
// time-out or a refused session is something else: it would fail every following request too.
bool answeredWithError(const std::exception &error, bool sessionExpired)
{
    const auto *failure = dynamic_cast<const ServiceFailure *>(&error);
    return failure && failure->status() != 401 && !sessionExpired;
}

// The library's answer decoded off the main thread: the whole library is the one large parse, far
// too long a stall for the main thread. Throws what decoding threw.
template<class Record>
QCoro::Task<LibraryDocument<Record>> decodedOffThread(QByteArray body)
{
    using Result = std::pair<std::optional<LibraryDocument<Record>>, std::exception_ptr>;
    QFuture<Result> decoding = QtConcurrent::run([body = std::move(body)] {
        try {
            return Result {LibraryDocument<Record>::decode(body), nullptr};
        } catch (...) {
            return Result {std::nullopt, std::current_exception()};
        }
    });
    Result result = co_await decoding;
    if (result.second)
        std::rethrow_exception(result.second);
    co_return std::move(*result.first);
}
} // namespace

Synchronisation::Synchronisation(LibraryStorePrivate &store, ServiceRequests &requests, SnapshotStorage &snapshots,
    PictureFetcher &pictures, ProgressQueue &progress)
    : m_store(*store.q)
    , d(&store)
    , m_requests(requests)
    , m_snapshots(snapshots)
    , m_pictures(pictures)
    , m_progressQueue(progress)
{
}

Synchronisation::State &Synchronisation::state() const
{
    return d->m_library->sync;
}

QString Synchronisation::versionKey(const QString &id, const QString &versionID)
{
    return u"version:"_s + id + u':' + versionID;
}

std::optional<Article> Synchronisation::storedVersion(Cache &cache, const QString &id, const QString &versionID)
{
    std::optional<Article> stored;
    try {
        stored = cache.get<Article>(versionKey(id, versionID));
    } catch (const std::exception &) {
        // A stored version holds nothing but what the service keeps: one that cannot be read is
        // fetched again and written over.
        return std::nullopt;
    }
    // Ids may hold ":", so "a:b" in version "c" and "a" in version "b:c" share one key: an entry is
    // only this version when it says so itself.
    if (stored && (stored->id != id || stored->versionId != versionID))
        return std::nullopt;
    return stored;
}

bool Synchronisation::reconcilePersonal(Snapshot &next) const
{
    // The first of a repeated id stands for it.
    QHash<QString, Personal> local;
    for (const Article &article : d->m_articles)
        if (article.personal && !local.contains(article.id))
            local.insert(article.id, *article.personal);
    if (local.isEmpty())
        return false;
    bool changed = false;
    for (Article &article : next.articles) {
        const auto it = local.constFind(article.id);
        if (it == local.constEnd())
            continue;
        if (!article.personal) {
            if (it->revision > 0) {
                article.personal = *it;
                changed = true;
            }
        } else if (article.personal->revision < it->revision) {
            article.personal = *it;
            changed = true;
        }
    }
    return changed;
}

bool Synchronisation::reconcileProgress(Snapshot &next, const ProgressMap &before) const
{
    bool changed = false;
    std::optional<QHash<QString, qsizetype>> firstEntry;
    for (auto it = d->m_progress.constBegin(); it != d->m_progress.constEnd(); ++it) {
        if (d->m_library->progress.pending.contains(it.key()))
            continue;
        const auto old = before.constFind(it.key());
        if (old != before.constEnd() && *old == *it)
            continue;
        if (!firstEntry) {
            firstEntry.emplace();
            for (qsizetype i = 0; i < next.progress.size(); ++i)
                firstEntry->insert(next.progress.at(i).articleId, firstEntry->value(next.progress.at(i).articleId, i));
        }
        const auto index = firstEntry->constFind(it.key());
        if (index != firstEntry->constEnd()) {
            ReadingProgress &incoming = next.progress[*index];
            if (incoming.revision < it->revision) {
                incoming = *it;
                changed = true;
            }
        } else if (it->revision > 0) {
            firstEntry->insert(it.key(), next.progress.size());
            next.progress.append(*it);
            changed = true;
        }
    }
    return changed;
}

QCoro::Task<> Synchronisation::refresh()
{
    if (d->m_token.isEmpty() || d->m_isGuest || d->m_sessionExpired || state().refreshing)
        co_return;
    // A library that could not be opened (held by another program, a read-only folder, a full
    // disk) is tried again by every pass, so it opens once the cause is gone.
    if (!m_store.cache()) {
        d->session.openCache();
        if (!m_store.cache())
            co_return;
    }

    const LibraryGuard guard(&m_store);
    const QUuid scope = guard.epoch();
    Cache *const cache = m_store.cache();
    QString note;
    state().refreshing = true;
    // Every way out clears the flag, unless the library changed meanwhile: the switch dropped it
    // with the old library, and a pass of the new library may be running.
    const LibraryGuard::Exit passEnd = guard.atExit([this] { state().refreshing = false; });
    auto changed = [&guard] { return !guard.holds(); };
    // A progress write given up while the pass ran showed its notice at once; the pass's own
    // closing message keeps it rather than hiding it.
    const quint64 dropsBefore = m_progressQueue.drops();
    // So does the first pass keep what opening the library had to say.
    const QString openNotice = std::exchange(d->m_library->openNotice, QString());
    auto closing = [&](const QString &text) {
        QStringList parts;
        for (const QString &part : {openNotice, text})
            if (!part.isEmpty() && !parts.contains(part))
                parts.append(part);
        if (m_progressQueue.drops() != dropsBefore && !parts.contains(m_progressQueue.dropNotice()))
            parts.append(m_progressQueue.dropNotice());
        return parts.join(u"；"_s);
    };

    note = d->captures.drainShareInbox();

    // A session that expires during the pass ends it, and its message replaces whatever an earlier
    // pass left on screen.
    auto endExpired = [&](const QString &failure) {
        d->setStatusMessage(closing(failure.isEmpty() ? sessionExpiredText : failure));
    };
    QString sendingStopped;
    const QList<QString> links = d->m_captureIDs.keys();
    for (const QString &link : links) {
        if (changed())
            co_return;
        if (d->m_sessionExpired)
            break;
        // Accepted or refused meanwhile by another send.
        if (!d->m_captureIDs.contains(link))
            continue;
        try {
            co_await d->captures.send(link, scope);
        } catch (const CaptureRejection &rejection) {
            if (changed())
                co_return;
            note = rejection.text();
            continue;
        } catch (const std::exception &error) {
            if (changed())
                co_return;
            // One link the service keeps answering with an error must not hold up the links
            // behind it; a lost connection or an expired session would fail them all.
            if (answeredWithError(error, d->m_sessionExpired))
                continue;
            sendingStopped = UserFacingError::textOf(error);
            break;
        }
    }
    if (changed())
        co_return;
    if (d->m_sessionExpired) {
        endExpired(sendingStopped);
        co_return;
    }

    try {
        const QList<QString> queued = d->m_library->progress.pending.keys();
        for (const QString &id : queued) {
            co_await m_progressQueue.flush(id, scope);
            if (guard.storeGone())
                co_return;
        }
        if (changed())
            co_return;

        const ProgressMap before = d->m_progress;
        const bool whole = d->m_library->revision < 0;
        const QString path = whole ? QString(ServicePaths::library) : ServicePaths::syncAfter(d->m_library->revision);
        ServiceReply reply = co_await m_requests.request(path, u"GET"_s, std::nullopt);
        if (changed())
            co_return;
        if (reply.status == 304) {
            m_pictures.fetchMissing(cache, scope);
            d->setStatusMessage(closing(note));
            co_return;
        }

        Snapshot next;
        QList<Article> received;
        // Each received article's text as the service sent it, for its version entry: views into
        // `receivedSource`, which the write holds on to.
        QByteArray receivedSource;
        QList<QByteArrayView> receivedJson;
        // A whole library that nothing on this device changes is stored as the service sent it,
        // without encoding it again.
        bool asSent = false;
        // Whether what the search finds may change. The search's revision rises only with the
        // publication itself, in the same turn and told right after it: raised before, a search
        // made meanwhile would go over the articles still shown under the new revision, and
        // nothing would search again once they changed.
        bool searchable = false;
        if (whole) {
            LibraryDocument<Snapshot> answer = co_await decodedOffThread<Snapshot>(reply.body);
            if (changed())
                co_return;
            searchable = true;
            next = std::move(answer.value);
            receivedSource = std::move(answer.source);
            receivedJson = std::move(answer.articleJson);
            received = next.articles;
            asSent = true;
        } else {
            LibraryDocument<LibraryDelta> answer = co_await decodedOffThread<LibraryDelta>(reply.body);
            if (changed())
                co_return;
            const LibraryDelta delta = std::move(answer.value);
            receivedSource = std::move(answer.source);
            receivedJson = std::move(answer.articleJson);
            const std::optional<Snapshot> cached = m_snapshots.stored();
            if (!cached || cached->revision != d->m_library->revision) {
                d->m_library->revision = -1;
                throw CoreFailure(u"本地书库需要重新同步"_s);
            }
            if (delta.reset)
                m_pictures.forgetAllMissing();
            searchable = delta.reset || !delta.articles.isEmpty() || !delta.topics.isEmpty()
                || !delta.removed.articles.isEmpty() || !delta.removed.topics.isEmpty();
            for (const QString &id : delta.removed.articles)
                m_pictures.forgetMissing(id);
            // Merged and sorted off the main thread: for thousands of articles a stall of its own.
            // What this device changes meanwhile is caught up with before the write, as always.
            QFuture<Snapshot> applying
                = QtConcurrent::run([delta, stored = *cached] { return delta.applying(stored); });
            next = co_await applying;
            if (changed())
                co_return;
            received = delta.articles;
        }

        for (const Article &article : std::as_const(received)) {
            if (article.status != ArticleStatus::Failed || !article.deviceFallback)
                continue;
            QJsonObject body = co_await d->captures.captureBody(article.discoveryURL, scope, true);
            if (changed())
                co_return;
            if (d->m_sessionExpired) {
                endExpired(QString());
                co_return;
            }
            body.insert(u"deviceFallback"_s, *article.deviceFallback);
            const bool carriesPage = body.contains("snapshot"_L1);
            const std::optional<QJsonObject> payload = body;
            try {
                co_await m_requests.request(ServicePaths::captureRetry(article.id), u"POST"_s, payload);
            } catch (const Cancellation &) {
                throw;
            } catch (const std::exception &error) {
                if (changed())
                    co_return;
                // A retry the service refuses (the article is gone, the page is unacceptable) would
                // be asked again by every later pass, and none would ever store anything: the
                // refusal is noted and the article is kept as the service sent it.
                if (!answeredWithError(error, d->m_sessionExpired))
                    throw;
                note = UserFacingError::textOf(error);
                continue;
            }
            if (changed())
                co_return;
            asSent = false;
            for (Article &stored : next.articles) {
                if (stored.id == article.id) {
                    stored.deviceFallback.reset();
                    if (carriesPage)
                        stored.status = ArticleStatus::Pending;
                    break;
                }
            }
        }

        // Each received article's version entry, listed off the main thread: a whole library's worth of
        // keys is a stall of its own.
        QFuture<QList<std::pair<QString, QByteArray>>> listing = QtConcurrent::run([received, receivedJson] {
            QList<std::pair<QString, QByteArray>> entries;
            for (qsizetype i = 0; i < received.size(); ++i) {
                const Article &article = received.at(i);
                if (article.versionId.isEmpty())
                    continue;
                const QByteArrayView json = receivedJson.at(i);
                entries.append(
                    {versionKey(article.id, article.versionId), QByteArray::fromRawData(json.data(), json.size())});
            }
            return entries;
        });
        QList<std::pair<QString, QByteArray>> versions = co_await listing;
        if (changed())
            co_return;
        const bool personalKept = reconcilePersonal(next);
        const bool progressKept = reconcileProgress(next, before);
        std::optional<QByteArray> encoded;
        if (asSent && !personalKept && !progressKept)
            encoded = reply.body;

        SnapshotStorage::CatchUp catchUp = [this, before](Snapshot &encoded) {
            reconcilePersonal(encoded);
            reconcileProgress(encoded, before);
            return true;
        };
        // What the library publishes is worked out while it is written: for thousands of articles it
        // is a stall of its own. It is used only if nothing it rests on moved meanwhile.
        const QString pictureRoot = cache->root();
        const auto prepare = [this, pictureRoot](const Snapshot &library) {
            return QtConcurrent::run([pictureRoot, library, published = d->m_articles] {
                return Publication::of(library, PictureFolder::listed(pictureRoot), published);
            });
        };
        m_pictures.noteLandings();
        const auto stopNoting = qScopeGuard([this, &changed] {
            if (!changed())
                m_pictures.stopNotingLandings();
        });
        QFuture<Publication> preparing = prepare(next);
        // Landed pictures do not count as changes of the library: their articles are shown again
        // once it is published.
        quint64 changesBefore = m_snapshots.publishedChanges();
        // This pass's own write is the one snapshot stored meanwhile that changes nothing.
        quint64 storedBefore = m_snapshots.snapshotsStored() + 1;
        std::function<void()> nothingOnStored;
        co_await m_snapshots.store(next, std::move(versions), std::move(catchUp), std::move(nothingOnStored),
            std::move(encoded), receivedSource);
        // The answer's text is written: the last hold on it goes on a worker, since giving back a
        // whole library's text at once is a stall of its own.
        releaseOnWorker(std::pair(std::exchange(reply.body, {}), std::exchange(receivedSource, {})));
        if (changed())
            co_return;
        Publication prepared = co_await preparing;
        // The future holds on to what it made: a publication worked out again below would
        // otherwise live beside this one until the pass ends.
        preparing = {};
        if (changed())
            co_return;
        // Positions saved while the library was written are in the stored copy: after that, the
        // library is worked out afresh, off the main thread a few times, and then on it, so that a
        // steady stream of changes cannot hold the pass back for ever. Pictures that landed
        // meanwhile are shown again article by article.
        for (int attempt = 0;; ++attempt) {
            const Snapshot stored = m_snapshots.storedCopy() ? *m_snapshots.storedCopy() : next;
            if (m_snapshots.publishedChanges() == changesBefore && m_snapshots.snapshotsStored() == storedBefore) {
                d->publish(stored, std::move(prepared));
                if (searchable)
                    d->raiseSearchRevision();
                m_pictures.showNotedLandings();
                break;
            }
            if (attempt >= 2) {
                d->apply(stored, PictureFolder::listed(pictureRoot));
                if (searchable)
                    d->raiseSearchRevision();
                break;
            }
            changesBefore = m_snapshots.publishedChanges();
            storedBefore = m_snapshots.snapshotsStored();
            // Let go of first, on a worker: thousands of articles freed at once are a stall, and held
            // they would live beside the next one.
            releaseOnWorker(std::exchange(prepared, {}));
            QFuture<Publication> again = prepare(stored);
            prepared = co_await again;
            if (changed())
                co_return;
        }

        m_pictures.fetchMissing(cache, scope);
        m_pictures.fetch(received, cache, scope);
        d->setStatusMessage(closing(note));
    } catch (const Cancellation &) {
        co_return;
    } catch (const std::exception &error) {
        if (changed())
            co_return;
        d->setStatusMessage(closing(UserFacingError::textOf(error)));
    }
}

QCoro::Task<std::optional<Article>> Synchronisation::article(QString id, QString versionID)
{
    if (!m_store.cache())
        co_return std::nullopt;
    for (const Article &article : std::as_const(d->m_articles))
        if (article.id == id && article.versionId == versionID)
            co_return article;
    if (const std::optional<Article> stored = storedVersion(*m_store.cache(), id, versionID)) {
        m_pictures.fetch({*stored}, m_store.cache(), m_store.epoch());
        co_return PictureReferences::cachedPaths(*stored, m_store.cache());
    }

    const LibraryGuard guard(&m_store);
    const QUuid scope = guard.epoch();
    try {
        const ServiceReply reply
            = co_await m_requests.request(ServicePaths::version(id, versionID), u"GET"_s, std::nullopt);
        if (!guard.holds())
            co_return std::nullopt;
        const Article fetched = Json::decode<Article>(reply.body);
        m_pictures.fetch({fetched}, m_store.cache(), scope);
        if (!guard.holds())
            co_return std::nullopt;
        m_store.cache()->put(versionKey(id, versionID), fetched);
        co_return PictureReferences::cachedPaths(fetched, m_store.cache());
    } catch (const Cancellation &) {
        co_return std::nullopt;
    } catch (const std::exception &error) {
        if (guard.holds())
            d->setStatusMessage(UserFacingError::textOf(error));
        co_return std::nullopt;
    }
}
