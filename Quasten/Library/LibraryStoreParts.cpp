// The store's calls that its parts answer: the request layer, the picture downloads, the
// reading-progress queue, the capture queue, the personal layers, the stored snapshot,
// synchronisation and the session keep their own state and code, and the store only hands the work on.
#include "Library/LibraryStore.h"
#include "Library/LibraryStorePrivate.h"

#include <QNetworkAccessManager>

// Forwards the store's public calls to the parts held by LibraryStorePrivate, adding no checks and
// catching no failures. The functions that return a task are plain functions, not coroutines: they
// hand back the part's own task, so no frame of this layer stays suspended while the work waits. A
// failure stored in such a task reaches the caller at its co_await. Strings, articles and other
// larger arguments are taken by value and moved on to the part.
QCoro::Task<ServiceReply> LibraryStore::request(QString path, QString method, std::optional<QJsonObject> body)
{
    return d->requests.request(std::move(path), std::move(method), std::move(body));
}

// The manager is a child of the store and is destroyed with it, so callers must not delete it or
// keep the pointer longer than the store.
QNetworkAccessManager *LibraryStore::network() const
{
    return d->network;
}

void LibraryStore::setRequestTimeout(int milliseconds)
{
    d->requests.setTimeout(milliseconds);
}

void LibraryStore::setRequestDeadline(int milliseconds)
{
    // The deadline is handed on as std::chrono::milliseconds, while the time-out above goes on as
    // a plain int; both take milliseconds from the caller.
    d->requests.setDeadline(std::chrono::milliseconds(milliseconds));
}

void LibraryStore::setTaskClock(TaskClock *clock)
{
    d->requests.setClock(clock);
}

bool LibraryStore::fetchingPictures() const
{
    return d->pictures.fetching();
}

QCoro::Task<> LibraryStore::refresh()
{
    return d->sync.refresh();
}

QCoro::Task<std::optional<Article>> LibraryStore::article(QString id, QString versionID)
{
    return d->sync.article(std::move(id), std::move(versionID));
}

void LibraryStore::dropStoredSnapshotCopy()
{
    d->snapshots.dropStoredCopy();
}

const LibraryStore::SnapshotWriteTimes &LibraryStore::lastSnapshotWrite() const
{
    return d->snapshots.lastWrite();
}

QCoro::Task<std::optional<ReadingProgress>> LibraryStore::saveProgress(
    Article article, QString blockID, qint64 offset, bool finished, std::optional<qint64> baseRevision)
{
    return d->progress.save(std::move(article), std::move(blockID), offset, finished, baseRevision);
}

std::optional<qint64> LibraryStore::pendingFinishBase(const QString &articleId) const
{
    return d->progress.pendingFinishBase(articleId);
}

std::optional<qint64> LibraryStore::resolvedRevision(const QString &articleId) const
{
    return d->progress.resolvedRevision(articleId);
}

QCoro::Task<bool> LibraryStore::capture(QString link)
{
    return d->captures.capture(std::move(link));
}

QCoro::Task<> LibraryStore::retry(QString articleId)
{
    return d->captures.retry(std::move(articleId));
}

// Ownership of `capture` moves to the capture queue, and the caller's pointer is null afterwards.
void LibraryStore::setPageCapture(std::unique_ptr<PageCapture> capture)
{
    d->captures.setPageCapture(std::move(capture));
}

QCoro::Task<> LibraryStore::savePersonal(Personal personal, Article article, QUuid scope)
{
    return d->personal.save(std::move(personal), std::move(article), scope);
}

// Refers to a member of the private object, so the reference must not be kept beyond the store's
// life.
AccountCalls &LibraryStore::accounts()
{
    return d->accounts;
}

QCoro::Task<> LibraryStore::start()
{
    return d->session.start();
}

QCoro::Task<QString> LibraryStore::configure(QString serviceURL, QString token)
{
    return d->session.configure(std::move(serviceURL), std::move(token));
}

// An absent `account` or `appleUser` is passed on as nullopt, distinct from an empty value.
QCoro::Task<> LibraryStore::installSession(
    QString address, QString token, std::optional<BookAccount> account, std::optional<QString> appleUser)
{
    return d->session.installSession(std::move(address), std::move(token), std::move(account), std::move(appleUser));
}

void LibraryStore::startGuest()
{
    d->session.startGuest();
}

QCoro::Task<> LibraryStore::eraseDeletedLibrary()
{
    return d->session.eraseDeletedLibrary();
}
