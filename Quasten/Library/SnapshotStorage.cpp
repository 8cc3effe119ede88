// The stored snapshot: the whole library as the cache holds it, rewritten whole on every change.
//
// The store keeps the stored copy in memory, so a small change (a reading position, a note) builds on
// it instead of reading and decoding the whole library again. Large writes are encoded on worker
// threads and written on the cache's writer thread, so typing and scrolling go on meanwhile.
#include "Library/SnapshotStorage.h"

#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/Json.h"
#include "Core/JsonArrayMember.h"
#include "Core/ReleaseOnWorker.h"
#include "Library/Cache.h"
#include "Library/LibraryDocument.h"
#include "Library/LibraryGuard.h"
#include "Library/LibraryState.h"
#include "Library/LibraryStore.h"
#include "Library/LibraryStorePrivate.h"
#include "Library/ValueInPieces.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

// The length of each article's JSON text in the library last encoded, by id, beside the article it
// is the length of: the write of a library that changed in a few articles knows how long the whole
// text comes to after encoding those alone, and encodes the others only as it writes them. A length
// is taken only for an article equal to the one it was measured of.
struct StoredArticleSizes {
    QHash<QString, std::pair<Article, qsizetype>> byId;
};

namespace {
// Enough to keep every thread of the pool busy between the waits for a whole batch, few enough
// that their texts are a small part of the library's.
constexpr qsizetype articlesPerBatch = 256;
// The texts of articles encoded to learn their length that are kept for the write, rather than
// encoded again there: the few a change makes, never a whole library's worth.
constexpr qsizetype keptTextBytes = 4 << 20;

double elapsed(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The library's JSON text as it is to be written: the document's head, each article's text with
// the commas between them, the document's tail. Its length is known before it is written, and
// the texts not kept are encoded again as they are written, a batch ahead of the write: the whole
// text of a library is never in memory, only its length and the articles it is made of.
struct EncodedLibrary {
    Snapshot library;
    QByteArray head;
    QByteArray tail;
    // The length of each article's text, and the text itself where it is kept (empty otherwise:
    // no article's text is empty).
    QList<qsizetype> sizes;
    QList<QByteArray> texts;
    // The library's text whole, when it could not be cut into articles.
    std::optional<QByteArray> whole;
    std::shared_ptr<const StoredArticleSizes> known;

    ValueInPieces value() &&
    {
        if (whole)
            return ValueInPieces::of({std::move(*whole)});
        qint64 size = head.size() + tail.size() + std::max<qsizetype>(sizes.size() - 1, 0);
        for (const qsizetype length : std::as_const(sizes))
            size += length;
        auto plan = std::make_shared<const EncodedLibrary>(std::move(*this));
        return {size, [plan](const ValueInPieces::Put &put) { plan->produce(put); }};
    }

private:
    // The articles of batch `first` whose texts are to be encoded, started on the global pool.
    QFuture<QByteArray> encoding(qsizetype first, QList<qsizetype> &indices) const
    {
        indices.clear();
        for (qsizetype i = first; i < std::min(first + articlesPerBatch, sizes.size()); ++i)
            if (texts.at(i).isEmpty())
                indices.append(i);
        if (indices.isEmpty())
            return {};
        const QList<Article> &articles = library.articles;
        return QtConcurrent::mapped(indices, [&articles](qsizetype i) { return Json::encode(articles.at(i)); });
    }

    void produce(const ValueInPieces::Put &put) const
    {
        static const QByteArray comma(",");
        put(head);
        QList<qsizetype> indices, nextIndices;
        QFuture<QByteArray> batch = encoding(0, indices);
        QFuture<QByteArray> next;
        // A write that fails midway waits for the encoding under way, which reads this library.
        const auto settle = qScopeGuard([&batch, &next] {
            batch.waitForFinished();
            next.waitForFinished();
        });
        for (qsizetype first = 0; first < sizes.size(); first += articlesPerBatch) {
            // The next batch is encoded while this one is written.
            next = encoding(first + articlesPerBatch, nextIndices);
            const QList<QByteArray> made = indices.isEmpty() ? QList<QByteArray>() : batch.results();
            qsizetype j = 0;
            for (qsizetype i = first; i < std::min(first + articlesPerBatch, sizes.size()); ++i) {
                const QByteArray &text = texts.at(i).isEmpty() ? made.at(j++) : texts.at(i);
                // Encoding is a function of the article alone, so the length measured before is
                // the length now; the cache refuses a value that comes out otherwise.
                if (i > 0)
                    put(comma);
                put(text);
            }
            batch = std::exchange(next, {});
            std::swap(indices, nextIndices);
        }
        put(tail);
    }
};

// The library's JSON text, exactly as Json::encode writes it: the document around the articles is
// encoded with no articles, and their texts are set into its empty array. The lengths of articles
// `known` holds are taken as they are; the others are encoded side by side on the global thread
// pool, a batch at a time, and their texts kept while they are few.
EncodedLibrary encodedSideBySide(const Snapshot &snapshot, const std::shared_ptr<const StoredArticleSizes> &known)
{
    EncodedLibrary encoded;
    const QByteArray around = Json::encode(Snapshot {snapshot.revision, {}, snapshot.topics, snapshot.progress});
    const std::optional<JsonArrayMember> slot = JsonArrayMember::find(around, "articles");
    if (!slot || slot->end - slot->begin != 2) {
        encoded.whole = Json::encode(snapshot);
        encoded.known = known;
        return encoded;
    }

    // The known lengths go on (shared, not copied) unless most of the library is gone from them.
    auto sizes = known && known->byId.size() <= 2 * snapshot.articles.size() + 64
        ? std::make_shared<StoredArticleSizes>(*known)
        : std::make_shared<StoredArticleSizes>();
    encoded.sizes.resize(snapshot.articles.size());
    encoded.texts.resize(snapshot.articles.size());
    QList<qsizetype> unknown;
    for (qsizetype i = 0; i < snapshot.articles.size(); ++i) {
        const Article &article = snapshot.articles.at(i);
        const auto found = sizes->byId.constFind(article.id);
        if (found != sizes->byId.constEnd() && found->first == article)
            encoded.sizes[i] = found->second;
        else
            unknown.append(i);
    }
    const auto encodeOne = [&snapshot](qsizetype i) { return Json::encode(snapshot.articles.at(i)); };
    qsizetype kept = 0;
    for (qsizetype first = 0; first < unknown.size(); first += articlesPerBatch) {
        const QList<qsizetype> indices = unknown.mid(first, articlesPerBatch);
        const QList<QByteArray> batch = indices.size() == 1
            ? QList<QByteArray> {encodeOne(indices.first())}
            : QtConcurrent::blockingMapped<QList<QByteArray>>(indices, encodeOne);
        for (qsizetype j = 0; j < indices.size(); ++j) {
            const qsizetype i = indices.at(j);
            const QByteArray &text = batch.at(j);
            encoded.sizes[i] = text.size();
            sizes->byId.insert(snapshot.articles.at(i).id, {snapshot.articles.at(i), text.size()});
            if (kept + text.size() <= keptTextBytes) {
                encoded.texts[i] = text;
                kept += text.size();
            }
        }
    }
    encoded.library = snapshot;
    encoded.head = around.first(slot->begin + 1);
    encoded.tail = around.sliced(slot->end - 1);
    encoded.known = std::move(sizes);
    return encoded;
}
} // namespace

SnapshotStorage::SnapshotStorage(LibraryStorePrivate &store)
    : m_store(*store.q)
    , d(&store)
{
}

SnapshotStorage::State &SnapshotStorage::state() const
{
    return d->m_library->snapshot;
}

const std::optional<Snapshot> &SnapshotStorage::storedCopy() const
{
    return state().storedSnapshot;
}

std::optional<Article> SnapshotStorage::storedArticle(const QString &id, const QString &versionId, qsizetype hint) const
{
    const std::optional<Snapshot> &library = state().storedSnapshot;
    if (!library)
        return std::nullopt;
    const QList<Article> &articles = library->articles;
    const auto holds = [&](qsizetype at) {
        return at >= 0 && at < articles.size() && articles.at(at).id == id && articles.at(at).versionId == versionId;
    };
    if (holds(hint))
        return articles.at(hint);
    // A delta sorts the library afresh, so the published and the stored list part ways until the
    // pass publishes: pictures landing meanwhile find their article through the index. The index
    // goes with the list it was made of; a list changed where it lies is caught by the check of
    // the article found, and indexed again.
    State &kept = state();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 || kept.storedIndexOf != articles.constData()) {
            kept.storedIndex.clear();
            kept.storedIndex.reserve(articles.size());
            // From the end, so that the first article of an id is the one kept.
            for (qsizetype i = articles.size() - 1; i >= 0; --i)
                kept.storedIndex.insert(articles.at(i).id, i);
            kept.storedIndexOf = articles.constData();
        }
        const auto found = kept.storedIndex.constFind(id);
        if (found == kept.storedIndex.constEnd())
            return std::nullopt;
        if (holds(*found))
            return articles.at(*found);
        if (articles.value(*found).id == id)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Snapshot> SnapshotStorage::stored()
{
    if (state().storedSnapshot || !m_store.cache())
        return state().storedSnapshot;
    QElapsedTimer timer;
    timer.start();
    const std::optional<QByteArray> stored = m_store.cache()->readLarge(key);
    m_snapshotWork.read += elapsed(timer);
    if (!stored)
        return std::nullopt;
    timer.restart();
    state().storedSnapshot = LibraryDocument<Snapshot>::decode(*stored).value;
    m_snapshotWork.decode += elapsed(timer);
    return state().storedSnapshot;
}

std::optional<Snapshot> SnapshotStorage::changed(const std::function<bool(Snapshot &)> &change)
{
    std::optional<Snapshot> snapshot = stored();
    QElapsedTimer timer;
    timer.start();
    if (snapshot && !change(*snapshot))
        snapshot.reset();
    m_snapshotWork.change += elapsed(timer);
    return snapshot;
}

std::optional<Snapshot> SnapshotStorage::read(Cache &cache)
{
    const std::optional<QByteArray> stored = cache.readLarge(key);
    if (!stored)
        return std::nullopt;
    return LibraryDocument<Snapshot>::decode(*stored).value;
}

void SnapshotStorage::dropStoredCopy()
{
    state().storedSnapshot.reset();
}

void SnapshotStorage::storeNow(Snapshot snapshot)
{
    if (!m_store.cache())
        return;
    EncodedLibrary encoded = encodedSideBySide(snapshot, state().storedSizes);
    std::shared_ptr<const StoredArticleSizes> sizes = encoded.known;
    m_store.cache()->write(key, std::move(encoded).value().joined());
    releaseOnWorker(std::exchange(state().storedSizes, std::move(sizes)));
    state().storedSnapshot = std::move(snapshot);
    ++m_snapshotsStored;
}

QCoro::Task<> SnapshotStorage::store(Snapshot snapshot, QList<std::pair<QString, QByteArray>> versions, CatchUp catchUp,
    std::function<void()> onStored, std::optional<QByteArray> encoded, QByteArray backing)
{
    Cache *const cache = m_store.cache();
    if (!cache)
        co_return;
    const LibraryGuard guard(&m_store);
    quint64 changesBefore = m_publishedChanges;
    quint64 storedBefore = m_snapshotsStored;

    ValueInPieces encodedSnapshot;
    // The lengths of the articles' texts as encoded here; none for a library stored as the service
    // sent it, whose texts may be written otherwise than this program writes them.
    std::shared_ptr<const StoredArticleSizes> sizes;
    if (encoded) {
        encodedSnapshot = ValueInPieces::of({std::move(*encoded)});
    } else {
        // Futures are awaited from variables: GCC 12 destroys a lambda's captures twice when the
        // lambda is a temporary inside co_await.
        QElapsedTimer encoding;
        encoding.start();
        QFuture<EncodedLibrary> snapshotFuture
            = QtConcurrent::run([snapshot, known = state().storedSizes] { return encodedSideBySide(snapshot, known); });
        EncodedLibrary done = co_await snapshotFuture;
        sizes = done.known;
        encodedSnapshot = std::move(done).value();
        // The part's own counters go with the store: nothing of it may be touched once it is gone.
        if (guard.storeGone())
            throw Cancellation();
        m_snapshotWork.encode += elapsed(encoding);
    }
    QList<std::pair<QString, QByteArray>> entries = std::move(versions);
    if (guard.storeGone())
        throw Cancellation();
    if (!guard.holds() || m_store.cache() != cache)
        co_return;

    // Positions or notes changed on this device, or another snapshot was stored, while the library
    // was encoded: the stored library must hold them too, or this write would take them back. The
    // caught-up library is encoded off the main thread again, a few times at most; after that, on
    // it, so that a steady stream of changes cannot hold the write back for ever.
    for (int attempt = 0; catchUp; ++attempt) {
        const bool changed = m_publishedChanges != changesBefore || m_snapshotsStored != storedBefore;
        if (!changed || !catchUp(snapshot))
            break;
        changesBefore = m_publishedChanges;
        storedBefore = m_snapshotsStored;
        const std::shared_ptr<const StoredArticleSizes> known = sizes ? sizes : state().storedSizes;
        if (attempt >= 2) {
            EncodedLibrary done = encodedSideBySide(snapshot, known);
            sizes = done.known;
            encodedSnapshot = std::move(done).value();
            break;
        }
        QFuture<EncodedLibrary> again
            = QtConcurrent::run([snapshot, known] { return encodedSideBySide(snapshot, known); });
        EncodedLibrary done = co_await again;
        sizes = done.known;
        encodedSnapshot = std::move(done).value();
        if (guard.storeGone())
            throw Cancellation();
        if (!guard.holds() || m_store.cache() != cache)
            co_return;
    }
    // What later changes build on from now, though the write is still on its way: a write asked
    // for after this one lands after it.
    releaseOnWorker(std::exchange(state().storedSnapshot, std::move(snapshot)));
    releaseOnWorker(std::exchange(state().storedSizes, std::move(sizes)));
    ++m_snapshotsStored;
    if (onStored)
        onStored();
    QElapsedTimer writing;
    writing.start();
    QFuture<std::optional<QString>> written
        = cache->storeInBackground(std::move(entries), key, std::move(encodedSnapshot), std::move(backing));
    const std::optional<QString> failure = co_await written;
    if (guard.storeGone())
        throw Cancellation();
    m_snapshotWork.write += elapsed(writing);
    m_lastSnapshotWrite = std::exchange(m_snapshotWork, {});
    if (failure) {
        // The disk still holds the earlier snapshot; it is read again when next needed. (After a
        // switch the open library's cache may sit at the same address: the epoch tells them apart.)
        if (guard.holds())
            dropStoredCopy();
        throw CoreFailure(*failure);
    }
}
