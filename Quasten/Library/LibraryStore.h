#pragma once

#include "Accounts/BookAccount.h"
#include "Core/ServiceReply.h"
#include "Library/Article.h"
#include "Library/PageCapture.h"
#include "Library/ReadingProgress.h"
#include "Library/SnapshotStorage.h"
#include "Library/Topic.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class AccountCalls;
class BodySearchCache;
class Cache;
class CredentialStore;
class LibraryStorePrivate;
class QNetworkAccessManager;
class TaskClock;

// The one central object of the application: the open library, its configuration and session, and
// everything the views show. Views only read the published properties; every change is made by a
// store operation, which persists first and then publishes; one of the store's parts does each.
//
// The epoch rule: `epoch` names the generation of the open library and is renewed whenever the store
// switches library. Every asynchronous operation notes it when it starts and, after each wait, drops
// its result without touching the store when it changed, so work begun for one library never lands
// in another.
class LibraryStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Article> articles READ articles NOTIFY articlesChanged)
    Q_PROPERTY(QList<Topic> topics READ topics NOTIFY topicsChanged)
    Q_PROPERTY(ProgressMap progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(QString serviceURL READ serviceURL NOTIFY serviceURLChanged)
    Q_PROPERTY(QString token READ token NOTIFY tokenChanged)
    Q_PROPERTY(int queuedCount READ queuedCount NOTIFY captureIDsChanged)
    Q_PROPERTY(QString captureReceipt READ captureReceipt NOTIFY captureReceiptChanged)
    Q_PROPERTY(std::optional<BookAccount> account READ account NOTIFY accountChanged)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY isGuestChanged)
    Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY sessionExpiredChanged)
    Q_PROPERTY(qint64 assetRevision READ assetRevision NOTIFY assetRevisionChanged)

public:
    using Environment = QMap<QString, QString>;
    using ProgressMap = QMap<QString, ReadingProgress>;

    // The application's store: the process environment and the desktop keychain.
    explicit LibraryStore(QObject *parent = nullptr);
    // `credentials` must outlive the store.
    LibraryStore(Environment environment, CredentialStore *credentials, QObject *parent = nullptr);
    ~LibraryStore() override;

    // The operations, grouped by the part that does them, whose header says what each does and throws.
    // The session and its library (LibrarySession).
    QCoro::Task<> start();
    QCoro::Task<QString> configure(QString serviceURL, QString token);
    QCoro::Task<> installSession(
        QString address, QString token, std::optional<BookAccount> account, std::optional<QString> appleUser);
    void startGuest();
    QCoro::Task<> eraseDeletedLibrary();
    // The capture queue (CaptureQueue).
    QCoro::Task<bool> capture(QString link);
    QCoro::Task<> retry(QString articleId);
    void setPageCapture(std::unique_ptr<PageCapture> capture);
    // Reading progress (ProgressQueue) and personal data (PersonalLayers).
    QCoro::Task<std::optional<ReadingProgress>> saveProgress(
        Article article, QString blockID, qint64 offset, bool finished, std::optional<qint64> baseRevision);
    std::optional<qint64> pendingFinishBase(const QString &articleId) const;
    std::optional<qint64> resolvedRevision(const QString &articleId) const;
    QCoro::Task<> savePersonal(Personal personal, Article article, QUuid scope);
    // Synchronisation (Synchronisation).
    QCoro::Task<> refresh();
    QCoro::Task<std::optional<Article>> article(QString id, QString versionID);
    // The account calls, Microsoft sign-in and the Apple ID check (AccountCalls).
    AccountCalls &accounts();
    // A request to the reading service (ServiceRequests); callers apply the epoch rule themselves.
    QCoro::Task<ServiceReply> request(QString path, QString method, std::optional<QJsonObject> body = std::nullopt);
    // The article of that id, else the first whose discovery's alternative id it is.
    std::optional<Article> canonicalArticle(const QString &id) const;

    // For tests and benchmarks (ServiceRequests, SnapshotStorage, PictureFetcher).
    QNetworkAccessManager *network() const;
    void setRequestTimeout(int milliseconds);
    void setRequestDeadline(int milliseconds);
    void setTaskClock(TaskClock *clock);
    void dropStoredSnapshotCopy();
    using SnapshotWriteTimes = SnapshotStorage::WriteTimes;
    const SnapshotWriteTimes &lastSnapshotWrite() const;
    static constexpr qint64 pictureSizeLimit = qint64(32) * 1024 * 1024;
    bool fetchingPictures() const;

    // The published state (the properties), and the open library.
    const QList<Article> &articles() const;
    const QList<Topic> &topics() const;
    const ProgressMap &progress() const;
    const QString &statusMessage() const;
    const QString &serviceURL() const;
    const QString &token() const;
    int queuedCount() const;
    const QString &captureReceipt() const;
    const std::optional<BookAccount> &account() const;
    bool isGuest() const;
    bool sessionExpired() const;
    qint64 assetRevision() const;
    QUuid epoch() const;
    qint64 revision() const;
    qint64 searchRevision() const;
    const std::optional<QString> &cacheScope() const;
    // The open library's cache; null while no library could be opened.
    Cache *cache() const;
    std::shared_ptr<BodySearchCache> bodySearchCache() const;

Q_SIGNALS:
    // The list as a whole changed: articles came, went, moved, or many changed at once.
    void articlesChanged();
    // Only the article with this id changed, in place: order and members stay, `articles` reads the
    // new value. Sent just before articlesChanged, so that a list model can update the one row.
    void articleChanged(const QString &id);
    void topicsChanged();
    void progressChanged();
    void statusMessageChanged();
    void serviceURLChanged();
    void tokenChanged();
    void captureIDsChanged();
    void captureReceiptChanged();
    void accountChanged();
    void isGuestChanged();
    void sessionExpiredChanged();
    void assetRevisionChanged();
    // Sent after the publication the new revision stands for (searchRevision()).
    void searchRevisionChanged();
    // The store opened another library (or the same one afresh): work noted under the old epoch
    // must drop its results, also when both libraries look alike (two empty ones).
    void epochChanged();
    // An install finished; the next waiting one may go on.
    void installReleased();

private:
    // The published state, its setters and the parts (LibraryStorePrivate.h).
    std::unique_ptr<LibraryStorePrivate> d;
};
