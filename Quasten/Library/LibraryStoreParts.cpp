// The store's calls that its parts answer: the request layer, the picture downloads, the
// reading-progress queue and the session keep their own state and code, and the store only hands
// the work on.
#include "Library/LibraryStore.h"
#include "Library/LibraryStorePrivate.h"

#include <QNetworkAccessManager>

QCoro::Task<ServiceReply> LibraryStore::request(QString path, QString method, std::optional<QJsonObject> body)
{
    return d->requests.request(std::move(path), std::move(method), std::move(body));
}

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
    d->requests.setDeadline(std::chrono::milliseconds(milliseconds));
}

void LibraryStore::setTaskClock(TaskClock *clock)
{
    d->requests.setClock(clock);
}

void LibraryStore::fetchPictures(QList<Article> articles, Cache *local, QUuid scope)
{
    d->pictures.fetch(std::move(articles), local, scope);
}

bool LibraryStore::fetchingPictures() const
{
    return d->pictures.fetching();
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

void LibraryStore::updateShareDestination()
{
    d->session.updateShareDestination();
}

void LibraryStore::openCache()
{
    d->session.openCache();
}

bool LibraryStore::cacheDirOverride() const
{
    return d->session.cacheDirOverride();
}
