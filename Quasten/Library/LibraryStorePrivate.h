#pragma once

#include "Accounts/BookAccount.h"
#include "Library/AccountCalls.h"
#include "Library/Article.h"
#include "Library/CaptureQueue.h"
#include "Library/LibrarySession.h"
#include "Library/LibraryState.h"
#include "Library/LibraryStore.h"
#include "Library/PersonalLayers.h"
#include "Library/PictureFetcher.h"
#include "Library/PictureFolder.h"
#include "Library/ProgressQueue.h"
#include "Library/Publication.h"
#include "Library/ServiceRequests.h"
#include "Library/Snapshot.h"
#include "Library/SnapshotStorage.h"
#include "Library/Synchronisation.h"
#include "Library/Topic.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class CredentialStore;
class QNetworkAccessManager;

// What only the store itself sees: the state it publishes, the setters that announce it with the
// store's signals, and its parts. The store's own source files and its parts include this; views and
// tests never do. Each part is handed this object and reaches the others through it.
class LibraryStorePrivate
{
public:
    // `credentials` must outlive the store; null makes the store use the desktop keychain.
    LibraryStorePrivate(LibraryStore *store, QMap<QString, QString> environment, CredentialStore *credentials);
    ~LibraryStorePrivate();
    LibraryStorePrivate(const LibraryStorePrivate &) = delete;
    LibraryStorePrivate &operator=(const LibraryStorePrivate &) = delete;

    // Publishes `snapshot` with the pictures of the open library's folder.
    void apply(const Snapshot &snapshot);
    // Publishes `snapshot` with the pictures in `pictures`; without a folder, as it is.
    void apply(const Snapshot &snapshot, const std::optional<PictureFolder> &pictures);
    // Publishes a snapshot as `publication` (Publication.h) prepared it, with the positions still queued on top.
    void publish(const Snapshot &snapshot, Publication publication);

    // Setters publish only real changes, after the value is in place.
    void setArticles(QList<Article> articles);
    // Publishes one article in place of the one at `index` (same id) and announces it by id alone.
    void setArticle(qsizetype index, Article article);
    // The same for an article whose pictures landed: what the published article shows changes, the
    // library does not, so a write under way has nothing to catch up with.
    void showPictures(qsizetype index, Article article);
    // What the library search finds may have changed with what was just published: the search
    // revision rises, and the search views hear of it also when the publication changed nothing
    // shown (an article sent again as it was), which no other signal tells.
    void raiseSearchRevision();
    // The position of the first published article of that id. Looked up in an index built once
    // per published list: one article's change must not walk the whole library.
    std::optional<qsizetype> publishedIndex(const QString &id) const;
    void setTopics(QList<Topic> topics);
    void setProgress(LibraryStore::ProgressMap progress);
    void setStatusMessage(const QString &message);
    void setServiceURL(const QString &address);
    void setToken(const QString &token);
    void setCaptureIDs(QMap<QString, QString> captureIDs);
    void setCaptureReceipt(const QString &receipt);
    void setAccount(const std::optional<BookAccount> &account);
    void setIsGuest(bool guest);
    void setSessionExpired(bool expired);
    void bumpAssetRevision();

    // The store whose signals announce the changes.
    LibraryStore *const q;

    // Published state, read by the store's getters.
    QList<Article> m_articles; // only through setArticles, which drops m_articleIndex
    mutable std::optional<QHash<QString, qsizetype>> m_articleIndex;
    QList<Topic> m_topics;
    LibraryStore::ProgressMap m_progress;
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
    std::optional<QString> m_cacheScope;

    // The one network manager of every service request, a child of the store.
    QNetworkAccessManager *network;
    ServiceRequests requests;
    AccountCalls accounts;
    PictureFetcher pictures;
    ProgressQueue progress;
    SnapshotStorage snapshots;
    CaptureQueue captures;
    PersonalLayers personal;
    Synchronisation sync;

    // The service, the token and the library folder they open, with the keychain they are saved in.
    LibrarySession session;

private:
    // Puts `article` at `index`; false when it is the article there already.
    bool placeArticle(qsizetype index, Article article);
    void announceArticle(const QString &id);
};
