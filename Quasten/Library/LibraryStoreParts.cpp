// The store's calls that its parts answer: the request layer, the picture downloads and the
// reading-progress queue keep their own state and code, and the store only hands the work on.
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
