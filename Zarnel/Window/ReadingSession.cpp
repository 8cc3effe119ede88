/*
 * Keeps the reading position and finished mark of one article and saves them through the
 * LibraryStore. update() records a position and starts a delayed save that a newer report
 * replaces; flush() writes the latest position at once. finish() skips the delay and sets the mark
 * before the store has answered. resolveFinish() later takes the mark from the stored progress,
 * once its revision has passed the one the finish started from.
 */
#include "Window/ReadingSession.h"

#include "Core/TaskClock.h"
#include "Core/UnicodeText.h"
#include "Library/LibraryStore.h"

#include <algorithm>

std::shared_ptr<ReadingSession> ReadingSession::create(Article article, std::optional<ReadingProgress> progress,
    std::optional<qint64> pendingFinishBase, LibraryScope scope)
{
    // The constructor is private so that every session lives in a shared_ptr (its tasks take one).
    return std::shared_ptr<ReadingSession>(
        new ReadingSession(std::move(article), std::move(progress), pendingFinishBase, std::move(scope)));
}

ReadingSession::ReadingSession(Article article, std::optional<ReadingProgress> progress,
    std::optional<qint64> pendingFinishBase, LibraryScope scope)
    : m_id(QUuid::createUuid())
    , m_article(std::move(article))
    , m_scope(std::move(scope))
{
    // Block and offset are taken over only for the same article version; otherwise the session
    // starts unfinished and without a position.
    if (progress && progress->versionId == m_article.versionId) {
        m_finished = progress->finished;
        m_blockID = progress->blockId;
        m_offset = progress->offset;
    }
    // Another version's progress still tells which revision the next save rests on.
    if (progress) {
        m_baseRevision = progress->revision;
        m_actionRevision = progress->revision;
    }
    if (m_finished)
        m_finishingFromRevision = pendingFinishBase;
}

bool ReadingSession::scopeMatches(const LibraryStore *store) const
{
    return store && LibraryScope::of(*store) == m_scope;
}

qint64 ReadingSession::resolved(const LibraryStore *store) const
{
    return store->resolvedRevision(m_article.id).value_or(0);
}

void ReadingSession::setFinished(bool finished)
{
    if (m_finished == finished)
        return;
    m_finished = finished;
    Q_EMIT finishedChanged(finished);
}

void ReadingSession::cancelPendingSave()
{
    if (m_pendingSave)
        m_pendingSave->cancel();
    m_pendingSave.reset();
}

void ReadingSession::update(LibraryStore *store, TaskClock &clock, const QString &blockID, qint64 offset)
{
    // Once finished, later positions are ignored, so scrolling on cannot save the article as
    // unfinished.
    if (!scopeMatches(store) || m_finished)
        return;
    m_blockID = blockID;
    m_offset = offset;
    // Fixed at the time of the report, not of the save: with a base of 4 and a store at 6 it is 6,
    // and a revision arriving during the delay does not raise it.
    m_actionRevision = std::max(m_baseRevision, resolved(store));
    m_dirty = true;
    cancelPendingSave();
    CancelToken cancel;
    m_pendingSave = cancel;
    debounce(shared_from_this(), QPointer<LibraryStore>(store), &clock, cancel);
}

QCoro::Task<> ReadingSession::debounce(
    std::shared_ptr<ReadingSession> session, QPointer<LibraryStore> store, TaskClock *clock, CancelToken cancel)
{
    try {
        co_await clock->sleep(saveDelay, cancel);
    } catch (...) {
        // Cancelled by a newer report or a flush: that one takes over.
        co_return;
    }
    // Covers a cancel that comes after the sleep has ended but before this line runs.
    if (cancel.isCancelled())
        co_return;
    session->flush(store);
}

void ReadingSession::flush(LibraryStore *store)
{
    cancelPendingSave();
    if (!m_dirty)
        return;
    // A position of another library is kept, not written there.
    if (!scopeMatches(store) || !m_blockID)
        return;
    // Cleared before the save starts, so a position reported while it runs sets the flag again and
    // gets its own save.
    m_dirty = false;
    save(store, *m_blockID, m_offset, m_finished, m_actionRevision);
}

void ReadingSession::save(
    LibraryStore *store, const QString &blockID, qint64 offset, bool finished, qint64 actionRevision)
{
    runSave(shared_from_this(), QPointer<LibraryStore>(store), blockID, offset, finished, actionRevision);
}

// Arguments are taken by value because the coroutine outlives the call. The shared pointer keeps
// the session alive; the store may vanish during the wait and is tested again afterwards.
QCoro::Task<> ReadingSession::runSave(std::shared_ptr<ReadingSession> session, QPointer<LibraryStore> store,
    QString blockID, qint64 offset, bool finished, qint64 actionRevision)
{
    try {
        if (!session->scopeMatches(store))
            co_return;
        const std::optional<ReadingProgress> saved
            = co_await store->saveProgress(session->m_article, blockID, offset, finished, actionRevision);
        if (!saved || !store)
            co_return;
        // Answers may arrive out of order: with a base of 7, a saved revision of 5 leaves 7.
        session->m_baseRevision = std::max(session->m_baseRevision, saved->revision);
        if (finished)
            session->resolveFinish(store, saved);
    } catch (...) {
        // The store reports failures of sending in its status text; a lost save is retried by the
        // next reported position.
    }
}

void ReadingSession::finish(LibraryStore *store)
{
    if (m_article.blocks.isEmpty())
        return;
    const ArticleBlock &last = m_article.blocks.last();
    // The waiting position save is dropped, since the finish save puts the end of the article in
    // its place.
    cancelPendingSave();
    m_dirty = false;
    const qint64 base = std::max(m_baseRevision, store ? resolved(store) : 0);
    m_finishingFromRevision = base;
    setFinished(true);
    // The offset is the end of the last block, counted in scalars after NFC: an "e" with a
    // combining acute accent counts as 1.
    save(store, last.id, UnicodeText::scalarCount(UnicodeText::nfc(last.text)), true, base);
}

void ReadingSession::resolveFinish(LibraryStore *store, const std::optional<ReadingProgress> &progress)
{
    if (!scopeMatches(store) || !m_finishingFromRevision || !progress)
        return;
    if (*m_finishingFromRevision >= progress->revision)
        return;
    // After a finish from revision 4, progress at 4 changes nothing, and progress at 5 counts only
    // once the store's resolved revision has reached 5.
    if (resolved(store) < progress->revision)
        return;
    m_finishingFromRevision.reset();
    // This can also take the mark away, when the stored progress is unfinished or belongs to
    // another version.
    setFinished(progress->versionId == m_article.versionId && progress->finished);
}
