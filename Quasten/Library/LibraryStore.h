#pragma once

#include "Accounts/BookAccount.h"
#include "Library/Article.h"
#include "Core/HttpClient.h"
#include "Core/ServiceReply.h"
#include "Library/LibraryState.h"
#include "Library/PageCapture.h"
#include "Library/Pending.h"
#include "Library/PictureFolder.h"
#include "Library/ReadingProgress.h"
#include "Library/Snapshot.h"
#include "Library/Topic.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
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
// store operation, which persists first and then publishes.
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

    // --- The session and its library (LibrarySession) ---
    // The rest of the initializer, which waits for the keychain: restores the saved session of the
    // service address (unless READING_TOKEN or READING_CACHE_DIR is set) and opens its library.
    // Nothing else may run before it finished.
    QCoro::Task<> start();
    // The settings form's save. Never throws; reports through statusMessage and returns the text it
    // published there (empty on success), since a refresh may change statusMessage before the
    // caller resumes.
    QCoro::Task<QString> configure(QString serviceURL, QString token);
    // Every sign-in, sign-out, account reload and change of service ends here. Two installs never
    // interleave: a second one waits for the first.
    QCoro::Task<> installSession(
        QString address, QString token, std::optional<BookAccount> account, std::optional<QString> appleUser);
    // Opens the sample library. Throws CoreFailure or the resource's read or decoding error.
    void startGuest();
    // Signs out after the service deleted the account and removes that library's folders.
    QCoro::Task<> eraseDeletedLibrary();
    // Points the share inbox at the library that may receive shared links (none while the session is
    // expired). Never throws.
    void updateShareDestination();

    // The article of that id, else the first whose discovery's alternative id it is.
    std::optional<Article> canonicalArticle(const QString &id) const;

    // --- Capture queue (CaptureQueue) ---
    // Saves one link: true when it is queued on disk or already accepted.
    QCoro::Task<bool> capture(QString link);
    // Asks the service to capture one failed article again; failures go to statusMessage.
    QCoro::Task<> retry(QString articleId);
    // What captures a page on this device; without one, links go to the service without a page.
    void setPageCapture(std::unique_ptr<PageCapture> capture);

    // --- The stored snapshot (SnapshotStorage) ---
    // Forgets the copy of the stored snapshot kept in memory, so that the next change starts from
    // what the disk holds. A failed write does this itself; whoever puts another snapshot on disk
    // behind the store (a test standing for a failed write) calls it afterwards.
    void dropStoredSnapshotCopy();
    // Where the last write of the stored library spent its time.
    using SnapshotWriteTimes = SnapshotStorage::WriteTimes;
    const SnapshotWriteTimes &lastSnapshotWrite() const;

    // --- Reading-progress queue (ProgressQueue) ---
    QCoro::Task<std::optional<ReadingProgress>> saveProgress(
        Article article, QString blockID, qint64 offset, bool finished, std::optional<qint64> baseRevision);
    std::optional<qint64> pendingFinishBase(const QString &articleId) const;
    std::optional<qint64> resolvedRevision(const QString &articleId) const;

    // --- Personal data (PersonalLayers) ---
    // Throws an error whose text the caller shows.
    QCoro::Task<> savePersonal(Personal personal, Article article, QUuid scope);

    // --- Synchronisation (Synchronisation) ---
    // One pass; a call made while a pass runs returns at once. Never throws.
    QCoro::Task<> refresh();
    // The article in that version: the published one, a stored version, or one fetched and stored.
    QCoro::Task<std::optional<Article>> article(QString id, QString versionID);

    // One request to the reading service at serviceURL + path, with the token. Returns the body and
    // status of 2xx, 304 and 409 answers and throws for everything else (CaptureRejection,
    // ServiceFailure, TransportFailure when no whole answer came, CoreFailure when nothing was sent,
    // or Cancellation when the store went away). Callers apply the epoch rule themselves. Each
    // call's answer is bounded by what that call can carry, so a faulty service cannot fill the memory.
    QCoro::Task<ServiceReply> request(QString path, QString method, std::optional<QJsonObject> body = std::nullopt);

    // --- Account calls, Microsoft sign-in and the Apple ID check ---
    // The account panel calls the part itself (Library/AccountCalls.h).
    AccountCalls &accounts();

    const QList<Article> &articles() const { return m_articles; }
    const QList<Topic> &topics() const { return m_topics; }
    const ProgressMap &progress() const { return m_progress; }
    const QString &statusMessage() const { return m_statusMessage; }
    const QString &serviceURL() const { return m_serviceURL; }
    const QString &token() const { return m_token; }
    int queuedCount() const { return int(m_captureIDs.size()); }
    const QString &captureReceipt() const { return m_captureReceipt; }
    const std::optional<BookAccount> &account() const { return m_account; }
    bool isGuest() const { return m_isGuest; }
    bool sessionExpired() const { return m_sessionExpired; }
    qint64 assetRevision() const { return m_assetRevision; }

    // What publishing a snapshot makes of it, worked out apart from announcing it: the articles
    // with their pictures in `pictures` (as they are without a folder), and the positions. Pure,
    // so that a large library's can be prepared on a worker thread. An article that comes out
    // equal to its namesake in `published` is that one, shared rather than held twice.
    struct Publication {
        QList<Article> articles;
        ProgressMap progress;
    };
    static Publication publication(const Snapshot &snapshot, const std::optional<PictureFolder> &pictures,
        const QList<Article> &published = {});

    // --- Picture downloads (PictureFetcher) ---
    // The largest picture body accepted.
    static constexpr qint64 pictureSizeLimit = qint64(32) * 1024 * 1024;
    // Whether the picture task is still at work on the open library: running, or articles waiting
    // for it. A pass that skipped every picture changes nothing else that would tell it has ended.
    bool fetchingPictures() const;

    QUuid epoch() const { return m_library->epoch; }
    qint64 revision() const { return m_library->revision; }
    qint64 searchRevision() const { return m_searchRevision; }
    const std::optional<QString> &cacheScope() const { return m_cacheScope; }
    // The open library's cache; null while no library could be opened.
    Cache *cache() const { return m_library->cache.get(); }
    std::shared_ptr<BodySearchCache> bodySearchCache() const { return m_library->bodySearchCache; }
    QNetworkAccessManager *network() const;
    // How long an answer may stall before its request fails; tests shorten it.
    void setRequestTimeout(int milliseconds);
    // Caps how long any one request may take as a whole; tests shorten it.
    void setRequestDeadline(int milliseconds);
    // The clock that runs those deadlines; tests hand in a fake one. Null restores the system's;
    // the clock must outlive the requests sent meanwhile.
    void setTaskClock(TaskClock *clock);

Q_SIGNALS:
    // The list as a whole changed: articles came, went, moved, or many changed at once.
    void articlesChanged();
    // Only the article with this id changed, in place: the list keeps its order and members and
    // `articles` already reads the new value. Sent just before articlesChanged, so that a list
    // model can update the one row by id.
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
    // The store opened another library (or the same one afresh): work noted under the old epoch
    // must drop its results, also when both libraries look alike (two empty ones).
    void epochChanged();
    // An install finished; the next waiting one may go on.
    void installReleased();

private:
    // The parts work on the open library and publish through the store's setters.
    friend class AccountCalls;
    friend class CaptureQueue;
    friend class PersonalLayers;
    friend class LibrarySession;
    friend class PictureFetcher;
    friend class ProgressQueue;
    friend class ServiceRequests;
    friend class SnapshotStorage;
    friend class Synchronisation;

    // The capture queue's calls the synchronisation pass makes (CaptureQueue).
    void enqueueCapture(const QString &link);
    QCoro::Task<> sendCapture(QString link, QUuid scope);
    QCoro::Task<QJsonObject> captureBody(QString link, QUuid scope, bool retry);

    // The stored snapshot's calls under the names the store's own sources still use: they hand
    // the work to SnapshotStorage (stored, changed, storeNow, store).
    using SnapshotCatchUp = SnapshotStorage::CatchUp;
    std::optional<Snapshot> storedSnapshot();
    std::optional<Snapshot> changedSnapshot(const std::function<bool(Snapshot &)> &change);
    void storeSnapshotNow(Snapshot snapshot);
    QCoro::Task<> storeSnapshot(Snapshot snapshot, QList<std::pair<QString, QByteArray>> versions = {},
        SnapshotCatchUp catchUp = {}, std::function<void()> onStored = {});

    // Handed on to the session part (LibrarySession) for the code that still calls them here.
    void openCache();
    bool cacheDirOverride() const;
    void apply(const Snapshot &snapshot);
    // Publishes `snapshot` with the pictures in `pictures`; without a folder, as it is.
    void apply(const Snapshot &snapshot, const std::optional<PictureFolder> &pictures);
    void publish(const Snapshot &snapshot, Publication publication);

    void setArticles(QList<Article> articles);
    // Publishes one article in place of the one at `index` (same id) and announces it by id alone.
    void setArticle(qsizetype index, Article article);
    // The position of the first published article of that id. Looked up in an index built once
    // per published list: one article's change must not walk the whole library.
    std::optional<qsizetype> publishedIndex(const QString &id) const;
    mutable std::optional<QHash<QString, qsizetype>> m_articleIndex;
    void setTopics(QList<Topic> topics);
    void setProgress(ProgressMap progress);
    void setStatusMessage(const QString &message);
    void setServiceURL(const QString &address);
    void setToken(const QString &token);
    void setCaptureIDs(QMap<QString, QString> captureIDs);
    void setCaptureReceipt(const QString &receipt);
    void setAccount(const std::optional<BookAccount> &account);
    void setIsGuest(bool guest);
    void setSessionExpired(bool expired);
    void bumpAssetRevision();

    // Published state.
    QList<Article> m_articles; // only through setArticles, which drops m_articleIndex
    QList<Topic> m_topics;
    ProgressMap m_progress;
    QString m_statusMessage;
    QString m_serviceURL;
    QString m_token;
    QMap<QString, QString> m_captureIDs;
    QString m_captureReceipt;
    std::optional<BookAccount> m_account;
    bool m_isGuest = false;
    bool m_sessionExpired = false;
    qint64 m_assetRevision = 0;

    // The open library's bookkeeping, replaced whole by every switch (LibrarySession::renewEpoch).
    std::unique_ptr<LibraryState> m_library;
    qint64 m_searchRevision = 0;

    // The parts, the network, the environment and the session's bookkeeping (LibraryStorePrivate.h).
    std::unique_ptr<LibraryStorePrivate> d;
    std::optional<QString> m_cacheScope;
};
