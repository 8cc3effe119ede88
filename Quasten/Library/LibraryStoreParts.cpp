// The store's calls that its parts answer: the request layer, the picture downloads, the account
// calls, the reading-progress queue, the capture queue, the personal layers, the stored snapshot and
// synchronisation keep their own state and code, and the store only hands the work on.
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

std::optional<Snapshot> LibraryStore::storedSnapshot()
{
    return d->snapshots.stored();
}

std::optional<Snapshot> LibraryStore::changedSnapshot(const std::function<bool(Snapshot &)> &change)
{
    return d->snapshots.changed(change);
}

void LibraryStore::storeSnapshotNow(Snapshot snapshot)
{
    d->snapshots.storeNow(std::move(snapshot));
}

QCoro::Task<> LibraryStore::storeSnapshot(Snapshot snapshot, QList<std::pair<QString, QByteArray>> versions,
    SnapshotCatchUp catchUp, std::function<void()> onStored)
{
    return d->snapshots.store(std::move(snapshot), std::move(versions), std::move(catchUp), std::move(onStored));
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

void LibraryStore::setPageCapture(std::unique_ptr<PageCapture> capture)
{
    d->captures.setPageCapture(std::move(capture));
}

void LibraryStore::enqueueCapture(const QString &link)
{
    d->captures.enqueue(link);
}

QCoro::Task<> LibraryStore::sendCapture(QString link, QUuid scope)
{
    return d->captures.send(std::move(link), scope);
}

QCoro::Task<QJsonObject> LibraryStore::captureBody(QString link, QUuid scope, bool retry)
{
    return d->captures.captureBody(std::move(link), scope, retry);
}

QCoro::Task<> LibraryStore::savePersonal(Personal personal, Article article, QUuid scope)
{
    return d->personal.save(std::move(personal), std::move(article), scope);
}

QCoro::Task<LibraryStore::LoginOptions> LibraryStore::loginOptions()
{
    return d->accounts.loginOptions();
}

LibraryStore::LoginOptions LibraryStore::fallbackOptions(const QString &serviceURL)
{
    return AccountCalls::fallbackOptions(serviceURL);
}

QCoro::Task<> LibraryStore::loadAccount(CancelToken cancel)
{
    return d->accounts.loadAccount(std::move(cancel));
}

QCoro::Task<> LibraryStore::loginWithEmail(QString email, QString password, CancelToken cancel)
{
    return d->accounts.loginWithEmail(std::move(email), std::move(password), std::move(cancel));
}

QCoro::Task<> LibraryStore::registerAccount(
    QString email, QString password, QString invite, QString code, CancelToken cancel)
{
    return d->accounts.registerAccount(
        std::move(email), std::move(password), std::move(invite), std::move(code), std::move(cancel));
}

QCoro::Task<> LibraryStore::sendEmailCode(QString email, QString invite, bool reset)
{
    return d->accounts.sendEmailCode(std::move(email), std::move(invite), reset);
}

QCoro::Task<> LibraryStore::resetPassword(QString email, QString password, QString code)
{
    return d->accounts.resetPassword(std::move(email), std::move(password), std::move(code));
}

QCoro::Task<bool> LibraryStore::modelPreference(std::optional<bool> enabled)
{
    return d->accounts.modelPreference(enabled);
}

QCoro::Task<> LibraryStore::deleteAccount(CancelToken cancel)
{
    return d->accounts.deleteAccount(std::move(cancel));
}

QCoro::Task<> LibraryStore::logoutDevice()
{
    return d->accounts.logoutDevice();
}

QCoro::Task<MicrosoftRequest> LibraryStore::beginMicrosoft(bool link, CancelToken cancel)
{
    return d->accounts.beginMicrosoft(link, std::move(cancel));
}

QCoro::Task<bool> LibraryStore::finishMicrosoft(
    MicrosoftRequest request, QString ticket, bool confirmed, CancelToken cancel)
{
    return d->accounts.finishMicrosoft(std::move(request), std::move(ticket), confirmed, std::move(cancel));
}

QCoro::Task<> LibraryStore::checkAppleAuthorization()
{
    return d->accounts.checkAppleAuthorization();
}

const std::optional<QString> &LibraryStore::appleUser() const
{
    return d->appleUser;
}

void LibraryStore::setAppleCredentialProvider(AppleCredentialProvider *provider)
{
    d->accounts.setAppleCredentialProvider(provider);
}
