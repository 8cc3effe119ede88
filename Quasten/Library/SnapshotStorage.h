#pragma once

#include "Library/Snapshot.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Cache;
class LibraryStore;
class LibraryStorePrivate;
struct StoredArticleSizes;

// The store's stored snapshot: the whole library as the cache holds it, rewritten whole on every
// change, with the copy of it kept in memory that small changes build on.
class SnapshotStorage
{
public:
    // What the storage keeps of one library. LibraryState holds it, so a switch of library drops
    // the copy in memory with the rest of the old library.
    struct State {
        // The snapshot as it is or will be on disk once the background writes land; none when unknown.
        std::optional<Snapshot> storedSnapshot;
        // The lengths of the articles' texts in it as this program encodes them, where known.
        std::shared_ptr<const StoredArticleSizes> storedSizes;
        // Where each id first stands in the stored copy's articles, and the list it was made of.
        QHash<QString, qsizetype> storedIndex;
        const Article *storedIndexOf = nullptr;
    };

    // Where the last write of the stored library spent its time, in milliseconds: reading and
    // decoding the stored copy (none while the store holds it), changing it, encoding the articles
    // whose length is not known, writing (the other articles are encoded again as they are written).
    struct WriteTimes {
        double read = 0, decode = 0, change = 0, encode = 0, write = 0;
    };

    // Called on the main thread once the snapshot is encoded: brings it up to date with what changed
    // on this device meanwhile; true when it did change it.
    using CatchUp = std::function<bool(Snapshot &)>;

    // The cache entry that holds the snapshot.
    static inline const QString key = QStringLiteral("snapshot");

    // `store` must outlive this object.
    explicit SnapshotStorage(LibraryStorePrivate &store);
    SnapshotStorage(const SnapshotStorage &) = delete;
    SnapshotStorage &operator=(const SnapshotStorage &) = delete;

    // The snapshot as the cache holds it: the copy in memory, else read from the cache (throwing
    // what Cache::get throws). None when nothing is stored.
    std::optional<Snapshot> stored();
    // The copy in memory alone; none when the next change has to read the disk.
    const std::optional<Snapshot> &storedCopy() const;
    // The copy's article of this id and version, looked for at `hint` first; none when the copy is
    // not in memory or holds no such article.
    std::optional<Article> storedArticle(const QString &id, const QString &versionId, qsizetype hint = -1) const;
    // The stored snapshot with `change` made to it; none without one, or when `change` answers
    // false (it found nothing to change).
    std::optional<Snapshot> changed(const std::function<bool(Snapshot &)> &change);
    // The snapshot the cache holds, its articles decoded side by side off the calling thread: the
    // whole library is the longest decode there is. Throws what Cache::get throws.
    static std::optional<Snapshot> read(Cache &cache);
    // Forgets the copy kept in memory, so that the next change starts from what the disk holds. A
    // failed write does this itself; whoever puts another snapshot on disk behind the store (a test
    // standing for a failed write) calls it afterwards (LibraryStore::dropStoredSnapshotCopy).
    void dropStoredCopy();
    // Writes `snapshot` at once and keeps it as the stored copy. Throws CoreFailure.
    void storeNow(Snapshot snapshot);
    // Writes `versions` (keys and their JSON text) and then `snapshot` in one transaction, encoded
    // and written off the main thread; returns once they are on disk. `encoded`, when given, is the
    // snapshot's JSON text already (a whole library stored as the service sent it). `backing` is
    // what the versions' texts may be raw views into; it is held until they are written.
    // `catchUp` runs when this device changed something or stored another snapshot meanwhile.
    // `onStored` runs the moment the snapshot becomes the one later changes build on, before the
    // disk write: what it publishes is then never missing from a snapshot another write catches up
    // from. Throws CoreFailure when the write fails, Cancellation when the store goes; writes nothing
    // when the library changes before the write begins.
    QCoro::Task<> store(Snapshot snapshot, QList<std::pair<QString, QByteArray>> versions = {}, CatchUp catchUp = {},
        std::function<void()> onStored = {}, std::optional<QByteArray> encoded = {}, QByteArray backing = {});

    // The store published a change of its articles or positions.
    void notePublishedChange() { ++m_publishedChanges; }
    quint64 publishedChanges() const { return m_publishedChanges; }
    quint64 snapshotsStored() const { return m_snapshotsStored; }
    // LibraryStore::lastSnapshotWrite.
    const WriteTimes &lastWrite() const { return m_lastSnapshotWrite; }

private:
    // The open library's state.
    State &state() const;

    LibraryStore &m_store;
    // The store's private part: its published state with the setters, and the other parts.
    LibraryStorePrivate *const d;
    // Counts changes of the published articles and positions, so a long write can tell whether
    // this device changed something while it encoded.
    quint64 m_publishedChanges = 0;
    // Counts the snapshots stored, so a long write can tell whether another one went before it.
    quint64 m_snapshotsStored = 0;
    // The times of the write being prepared, and of the last one done.
    WriteTimes m_snapshotWork;
    WriteTimes m_lastSnapshotWrite;
};
