#pragma once

#include "Library/Article.h"
#include "Library/Pending.h"
#include "Library/ReadingProgress.h"
#include "Library/Snapshot.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

class LibraryStore;
class LibraryStorePrivate;
class ServiceRequests;

// The store's reading-progress queue: positions and finished marks until the service acknowledges
// them, and what reading sessions need to know of the revisions the answers reported.
class ProgressQueue
{
public:
    // What the queue keeps of one library. LibraryState holds it, so a switch of library drops the
    // queue and the revisions learnt with the rest of the old library.
    struct State {
        // Acknowledged progress revisions of one article.
        struct RevisionChain {
            std::optional<std::pair<qint64, qint64>> revisions;
        };

        // Reading positions queued until the service acknowledges them, by article id.
        QMap<QString, Pending> pending;
        // Articles whose queued position is being sent.
        QSet<QString> inFlight;
        // Highest revision any answer reported, by article id.
        QMap<QString, qint64> resolved;
        // The unbroken run of revisions this device's own writes produced, by article id.
        QMap<QString, RevisionChain> successfulRevisions;
    };

    // Both must outlive this object.
    ProgressQueue(LibraryStorePrivate &store, ServiceRequests &requests);
    ProgressQueue(const ProgressQueue &) = delete;
    ProgressQueue &operator=(const ProgressQueue &) = delete;

    // LibraryStore::saveProgress, pendingFinishBase and resolvedRevision.
    QCoro::Task<std::optional<ReadingProgress>> save(
        Article article, QString blockID, qint64 offset, bool finished, std::optional<qint64> baseRevision);
    std::optional<qint64> pendingFinishBase(const QString &articleId) const;
    std::optional<qint64> resolvedRevision(const QString &articleId) const;

    // Sends the article's queued write, and each that replaces it meanwhile, until none is left; the
    // service's record after the last one. None when another send of it runs, nothing was queued or
    // the library changed. Throws what a request throws, and Cancellation when the store went.
    QCoro::Task<std::optional<ReadingProgress>> flush(QString articleId, QUuid scope);

    // The notice of the last dropped write, and how many were dropped since the store began: a pass
    // that saw a drop while it ran keeps the notice in its own closing message.
    const QString &dropNotice() const { return m_dropNotice; }
    quint64 drops() const { return m_drops; }

private:
    // The open library's state.
    State &state() const;
    // Gives up a queued write that the service will never accept, so it stops blocking later passes.
    void dropProgress(const QString &articleId, const QString &operationId, const QString &reason);
    // Forgets a queued write that the service took, so the write is not sent twice.
    void forgetProgress(const QString &articleId, const QString &operationId);
    void publishProgress(const QString &articleId, const ReadingProgress &record);
    // The stored snapshot with the article's one record replaced by `record`; none without a
    // snapshot.
    std::optional<Snapshot> snapshotWithProgress(const ReadingProgress &record);
    void persistPending();
    // The same on the cache's writer thread: a sync on the main thread may have to wait for the
    // disk to take in a large write of the library first. Throws CoreFailure.
    QCoro::Task<> persistPendingOffThread();

    LibraryStore &m_store;
    // The store's private part: its published state with the setters, and the other parts.
    LibraryStorePrivate *const d;
    ServiceRequests &m_requests;
    QString m_dropNotice;
    quint64 m_drops = 0;
};
