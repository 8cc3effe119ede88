#pragma once

#include "Library/Article.h"
#include "Library/ReadingProgress.h"
#include "Library/Snapshot.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <optional>

class Cache;
class LibraryStore;
class LibraryStorePrivate;
class PictureFetcher;
class ProgressQueue;
class ServiceRequests;
class SnapshotStorage;

// The store's synchronisation: one pass brings the open library up to date with the reading
// service, and article versions other than the published ones are fetched and kept on demand.
class Synchronisation
{
public:
    // What synchronisation keeps of one library. LibraryState holds it, so a pass of the old library
    // cannot keep a new one from starting its own.
    struct State {
        // A pass runs.
        bool refreshing = false;
    };

    // All must outlive this object.
    Synchronisation(LibraryStorePrivate &store, ServiceRequests &requests, SnapshotStorage &snapshots,
        PictureFetcher &pictures, ProgressQueue &progress);
    Synchronisation(const Synchronisation &) = delete;
    Synchronisation &operator=(const Synchronisation &) = delete;

    // One pass; a call made while a pass runs returns at once. Never throws (LibraryStore::refresh).
    QCoro::Task<> refresh();
    // The article in that version: the published one, a stored version, or one fetched and stored.
    QCoro::Task<std::optional<Article>> article(QString id, QString versionID);

    // The cache key of one stored article version.
    static QString versionKey(const QString &id, const QString &versionID);
    // The stored version of that id and version id; none when missing, unreadable or another's.
    static std::optional<Article> storedVersion(Cache &cache, const QString &id, const QString &versionID);

private:
    using ProgressMap = QMap<QString, ReadingProgress>;

    // The open library's state.
    State &state() const;
    // Personal layers and reading positions changed on this device while a pass waited.
    // Both answer whether they changed `next`.
    bool reconcilePersonal(Snapshot &next) const;
    bool reconcileProgress(Snapshot &next, const ProgressMap &before) const;

    LibraryStore &m_store;
    // The store's private part: its published state with the setters, and the other parts.
    LibraryStorePrivate *const d;
    ServiceRequests &m_requests;
    SnapshotStorage &m_snapshots;
    PictureFetcher &m_pictures;
    ProgressQueue &m_progressQueue;
};
