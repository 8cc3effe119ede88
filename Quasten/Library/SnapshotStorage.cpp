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

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

// The JSON text of each article of the library last encoded, by id, beside the article it is the
// text of: a change of one article (a note, a pass bringing a few) then encodes that one alone. A
// text is taken only for an article equal to the one it was made of.
struct StoredArticleTexts {
    QHash<QString, std::pair<Article, QByteArray>> byId;
};

namespace {
// Enough to keep every thread of the pool busy between the waits for a whole batch, few enough
// that their texts are a small part of the library's.
constexpr qsizetype articlesPerBatch = 256;

double elapsed(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The library's text in the pieces it is made of: the document's head, each article's text with
// the commas between them, the document's tail. The cache writes them where they belong in the
// stored value, so the whole text is never put together in memory.
struct EncodedLibrary {
    QList<QByteArray> pieces;
    std::shared_ptr<const StoredArticleTexts> texts;

    QByteArray joined() const
    {
        qsizetype size = 0;
        for (const QByteArray &piece : pieces)
            size += piece.size();
        QByteArray text;
        text.reserve(size);
        for (const QByteArray &piece : pieces)
            text.append(piece);
        return text;
    }
};

// The library's JSON text, exactly as Json::encode writes it: the document around the articles is
// encoded with no articles, and their texts are set into its empty array. The texts of articles
// `known` holds are taken as they are; the others are encoded side by side on the global thread
// pool, a batch at a time.
EncodedLibrary encodedSideBySide(const Snapshot &snapshot, const std::shared_ptr<const StoredArticleTexts> &known)
{
    const QByteArray around = Json::encode(Snapshot {snapshot.revision, {}, snapshot.topics, snapshot.progress});
    const std::optional<JsonArrayMember> slot = JsonArrayMember::find(around, "articles");
    if (!slot || slot->end - slot->begin != 2)
        return {{Json::encode(snapshot)}, known};

    // The known texts go on (shared, not copied) unless most of the library is gone from them.
    auto texts = known && known->byId.size() <= 2 * snapshot.articles.size() + 64
        ? std::make_shared<StoredArticleTexts>(*known)
        : std::make_shared<StoredArticleTexts>();
    QList<QByteArray> articleTexts(snapshot.articles.size());
    QList<qsizetype> unknown;
    for (qsizetype i = 0; i < snapshot.articles.size(); ++i) {
        const Article &article = snapshot.articles.at(i);
        const auto found = texts->byId.constFind(article.id);
        if (found != texts->byId.constEnd() && found->first == article)
            articleTexts[i] = found->second;
        else
            unknown.append(i);
    }
    const auto encodeOne = [&snapshot](qsizetype i) { return Json::encode(snapshot.articles.at(i)); };
    for (qsizetype first = 0; first < unknown.size(); first += articlesPerBatch) {
        const QList<qsizetype> indices = unknown.mid(first, articlesPerBatch);
        const QList<QByteArray> batch = indices.size() == 1
            ? QList<QByteArray> {encodeOne(indices.first())}
            : QtConcurrent::blockingMapped<QList<QByteArray>>(indices, encodeOne);
        for (qsizetype j = 0; j < indices.size(); ++j) {
            const qsizetype i = indices.at(j);
            articleTexts[i] = batch.at(j);
            texts->byId.insert(snapshot.articles.at(i).id, {snapshot.articles.at(i), batch.at(j)});
        }
    }

    static const QByteArray comma(",");
    QList<QByteArray> pieces;
    pieces.reserve(2 * articleTexts.size() + 1);
    pieces.append(around.first(slot->begin + 1));
    for (qsizetype i = 0; i < articleTexts.size(); ++i) {
        if (i > 0)
            pieces.append(comma);
        pieces.append(std::move(articleTexts[i]));
    }
    pieces.append(around.sliced(slot->end - 1));
    return {std::move(pieces), std::move(texts)};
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
    EncodedLibrary encoded = encodedSideBySide(snapshot, state().storedTexts);
    m_store.cache()->write(key, encoded.joined());
    releaseOnWorker(std::exchange(state().storedTexts, std::move(encoded.texts)));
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

    QList<QByteArray> encodedSnapshot;
    // The texts of the articles as encoded here; none for a library stored as the service sent it,
    // whose texts may be written otherwise than this program writes them.
    std::shared_ptr<const StoredArticleTexts> texts;
    if (encoded) {
        encodedSnapshot = {std::move(*encoded)};
    } else {
        // Futures are awaited from variables: GCC 12 destroys a lambda's captures twice when the
        // lambda is a temporary inside co_await.
        QElapsedTimer encoding;
        encoding.start();
        QFuture<EncodedLibrary> snapshotFuture
            = QtConcurrent::run([snapshot, known = state().storedTexts] { return encodedSideBySide(snapshot, known); });
        EncodedLibrary done = co_await snapshotFuture;
        encodedSnapshot = std::move(done.pieces);
        texts = std::move(done.texts);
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
        const std::shared_ptr<const StoredArticleTexts> known = texts ? texts : state().storedTexts;
        if (attempt >= 2) {
            EncodedLibrary done = encodedSideBySide(snapshot, known);
            encodedSnapshot = std::move(done.pieces);
            texts = std::move(done.texts);
            break;
        }
        QFuture<EncodedLibrary> again
            = QtConcurrent::run([snapshot, known] { return encodedSideBySide(snapshot, known); });
        EncodedLibrary done = co_await again;
        encodedSnapshot = std::move(done.pieces);
        texts = std::move(done.texts);
        if (guard.storeGone())
            throw Cancellation();
        if (!guard.holds() || m_store.cache() != cache)
            co_return;
    }
    // What later changes build on from now, though the write is still on its way: a write asked
    // for after this one lands after it.
    releaseOnWorker(std::exchange(state().storedSnapshot, std::move(snapshot)));
    releaseOnWorker(std::exchange(state().storedTexts, std::move(texts)));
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
