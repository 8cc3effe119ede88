#pragma once

#include "Core/CancelToken.h"
#include "Library/Article.h"
#include "Library/LibraryStore.h"
#include "Library/ReadingProgress.h"
#include "Window/LibraryScope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

class LibraryStore;
class TaskClock;

// One open reader's position and revision bookkeeping. The trail entry, the reader and every save
// task share it; the tasks may outlive the window that opened it, so they hold the session and a
// guarded pointer to the store, never the window. Every operation first checks that the store still
// serves the library the session was opened in and otherwise does nothing.
class ReadingSession : public QObject, public std::enable_shared_from_this<ReadingSession>
{
    Q_OBJECT
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)

public:
    // The pause after the last reported position before it is saved.
    static constexpr std::chrono::milliseconds saveDelay {380};

    static std::shared_ptr<ReadingSession> create(Article article, std::optional<ReadingProgress> progress,
        std::optional<qint64> pendingFinishBase, LibraryScope scope);

    const QUuid &id() const { return m_id; }
    const Article &article() const { return m_article; }
    const LibraryScope &scope() const { return m_scope; }
    bool finished() const { return m_finished; }
    const std::optional<QString> &blockID() const { return m_blockID; }
    qint64 offset() const { return m_offset; }
    qint64 baseRevision() const { return m_baseRevision; }
    qint64 actionRevision() const { return m_actionRevision; }
    const std::optional<qint64> &finishingFromRevision() const { return m_finishingFromRevision; }
    bool dirty() const { return m_dirty; }
    bool hasPendingSave() const { return m_pendingSave.has_value(); }

    // The store still has the library open that this session was opened in: the same address and
    // token, and no other library opened since (leaving the sample library keeps both).
    bool scopeMatches(const LibraryStore *store) const;
    // Whether `finish` can act: not finished and the article has text.
    bool canFinish() const { return !m_finished && !m_article.blocks.isEmpty(); }

    // A position the reader reported; saved `saveDelay` after the last report.
    void update(LibraryStore *store, TaskClock &clock, const QString &blockID, qint64 offset);
    // Hands a waiting position to the store now.
    void flush(LibraryStore *store);
    // Starts one save of a position through the store.
    void save(LibraryStore *store, const QString &blockID, qint64 offset, bool finished, qint64 actionRevision);
    // Marks the article finished and saves its end position.
    void finish(LibraryStore *store);
    // Settles a finished mark set here against the store's progress for the article.
    void resolveFinish(LibraryStore *store, const std::optional<ReadingProgress> &progress);

Q_SIGNALS:
    void finishedChanged(bool finished);

private:
    ReadingSession(Article article, std::optional<ReadingProgress> progress,
        std::optional<qint64> pendingFinishBase, LibraryScope scope);

    void setFinished(bool finished);
    void cancelPendingSave();
    qint64 resolved(const LibraryStore *store) const;

    // Both catch everything: nobody awaits them.
    static QCoro::Task<> debounce(std::shared_ptr<ReadingSession> session, QPointer<LibraryStore> store,
        TaskClock *clock, CancelToken cancel);
    static QCoro::Task<> runSave(std::shared_ptr<ReadingSession> session, QPointer<LibraryStore> store,
        QString blockID, qint64 offset, bool finished, qint64 actionRevision);

    QUuid m_id;
    Article m_article;
    LibraryScope m_scope;
    bool m_finished = false;
    std::optional<QString> m_blockID;
    qint64 m_offset = 0;
    qint64 m_baseRevision = 0;
    qint64 m_actionRevision = 0;
    std::optional<qint64> m_finishingFromRevision;
    bool m_dirty = false;
    std::optional<CancelToken> m_pendingSave;
};
