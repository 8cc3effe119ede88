// The stored snapshot: the whole library as the cache holds it, rewritten whole on every change.
//
// The store keeps the stored copy in memory, so a small change (a reading position, a note) builds on
// it instead of reading and decoding the whole library again. Large writes are encoded on worker
// threads and written on the cache's writer thread, so typing and scrolling go on meanwhile.
#include "Library/Cache.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/Json.h"
#include "Library/LibraryDocument.h"
#include "Library/LibraryGuard.h"
#include "Library/LibraryStore.h"
#include "Core/ReleaseOnWorker.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

std::optional<Snapshot> LibraryStore::storedSnapshot()
{
    if (m_library->storedSnapshot || !m_library->cache)
        return m_library->storedSnapshot;
    m_library->storedSnapshot = readSnapshot(*m_library->cache);
    return m_library->storedSnapshot;
}

std::optional<Snapshot> LibraryStore::readSnapshot(Cache &cache)
{
    const std::optional<QByteArray> stored = cache.readLarge(snapshotKey);
    if (!stored)
        return std::nullopt;
    return LibraryDocument<Snapshot>::decode(*stored).value;
}

void LibraryStore::dropStoredSnapshotCopy()
{
    m_library->storedSnapshot.reset();
}

void LibraryStore::storeSnapshotNow(Snapshot snapshot)
{
    if (!m_library->cache)
        return;
    m_library->cache->put(snapshotKey, snapshot);
    m_library->storedSnapshot = std::move(snapshot);
    ++m_snapshotsStored;
}

QCoro::Task<> LibraryStore::storeSnapshot(Snapshot snapshot, QList<std::pair<QString, QByteArray>> versions,
    SnapshotCatchUp catchUp, std::function<void()> onStored, std::optional<QByteArray> encoded, QByteArray backing)
{
    Cache *const cache = m_library->cache.get();
    if (!cache)
        co_return;
    const LibraryGuard guard(this);
    quint64 changesBefore = m_publishedChanges;
    quint64 storedBefore = m_snapshotsStored;

    QByteArray encodedSnapshot;
    if (encoded) {
        encodedSnapshot = std::move(*encoded);
    } else {
        // Futures are awaited from variables: GCC 12 destroys a lambda's captures twice when the
        // lambda is a temporary inside co_await.
        QFuture<QByteArray> snapshotFuture = QtConcurrent::run([snapshot] { return Json::encode(snapshot); });
        encodedSnapshot = co_await snapshotFuture;
    }
    QList<std::pair<QString, QByteArray>> entries = std::move(versions);
    if (guard.storeGone())
        throw Cancellation();
    if (!guard.holds() || m_library->cache.get() != cache)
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
        if (attempt >= 2) {
            encodedSnapshot = Json::encode(snapshot);
            break;
        }
        QFuture<QByteArray> again = QtConcurrent::run([snapshot] { return Json::encode(snapshot); });
        encodedSnapshot = co_await again;
        if (guard.storeGone())
            throw Cancellation();
        if (!guard.holds() || m_library->cache.get() != cache)
            co_return;
    }
    entries.append({snapshotKey, std::move(encodedSnapshot)});
    // What later changes build on from now, though the write is still on its way: a write asked
    // for after this one lands after it.
    releaseOnWorker(std::exchange(m_library->storedSnapshot, std::move(snapshot)));
    ++m_snapshotsStored;
    if (onStored)
        onStored();
    QFuture<std::optional<QString>> written = cache->storeInBackground(std::move(entries), std::move(backing));
    const std::optional<QString> failure = co_await written;
    if (guard.storeGone())
        throw Cancellation();
    if (failure) {
        // The disk still holds the earlier snapshot; it is read again when next needed. (After a
        // switch the open library's cache may sit at the same address: the epoch tells them apart.)
        if (guard.holds())
            dropStoredSnapshotCopy();
        throw CoreFailure(*failure);
    }
}
