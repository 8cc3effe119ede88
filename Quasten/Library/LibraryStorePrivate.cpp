#include "Library/LibraryStorePrivate.h"

#include "Core/ReleaseOnWorker.h"
#include "Library/Cache.h"
#include "Library/PictureReferences.h"

#include <QNetworkAccessManager>

LibraryStorePrivate::LibraryStorePrivate(
    LibraryStore *store, QMap<QString, QString> environment, CredentialStore *credentials)
    : q(store)
    , m_library(std::make_unique<LibraryState>())
    , network(new QNetworkAccessManager(store))
    , requests(*this, network)
    , accounts(*this, requests)
    , pictures(*this, requests)
    , progress(*this, requests)
    , snapshots(*this)
    , captures(*this, requests)
    , personal(*this, requests)
    , sync(*this, requests, snapshots, pictures, progress)
    , session(*this, std::move(environment), credentials)
{
}

LibraryStorePrivate::~LibraryStorePrivate() = default;

void LibraryStorePrivate::apply(const Snapshot &snapshot)
{
    if (m_library->cache)
        apply(snapshot, PictureFolder::listed(m_library->cache->root()));
    else
        apply(snapshot, std::nullopt);
}

void LibraryStorePrivate::apply(const Snapshot &snapshot, const std::optional<PictureFolder> &pictures)
{
    // Articles that come out as they are published already stay shared: a library worked out again
    // on the main thread would otherwise hold a second copy of every article's blocks.
    publish(snapshot, Publication::of(snapshot, pictures, m_articles));
}

void LibraryStorePrivate::publish(const Snapshot &snapshot, Publication publication)
{
    m_library->revision = snapshot.revision;
    // An article whose pictures alone changed is taken over from the list shown now, when it is still
    // the one the publication was worked out against (its very blocks: a picture landed meanwhile
    // gave it a list of its own), and its references are written where they lie.
    for (const Publication::Pictures &moved : std::as_const(publication.pictures)) {
        Article &article = publication.articles[moved.at];
        if (moved.from < m_articles.size() && m_articles.at(moved.from).id == article.id
            && m_articles.at(moved.from).blocks.constData() == article.blocks.constData())
            article = std::move(m_articles[moved.from]);
        moved.change.writeInto(article);
    }
    setArticles(std::move(publication.articles));
    setTopics(snapshot.topics);
    for (auto it = m_library->progress.pending.constBegin(); it != m_library->progress.pending.constEnd(); ++it)
        publication.progress.insert(it.key(), it->progress);
    setProgress(std::move(publication.progress));
}

void LibraryStorePrivate::setArticles(QList<Article> articles)
{
    if (articles == m_articles)
        return;
    releaseOnWorker(std::exchange(m_articles, std::move(articles)));
    m_articleIndex.reset();
    snapshots.notePublishedChange();
    emit q->articlesChanged();
}

void LibraryStorePrivate::raiseSearchRevision()
{
    ++m_searchRevision;
    emit q->searchRevisionChanged();
}

void LibraryStorePrivate::setArticle(qsizetype index, Article article)
{
    const QString id = article.id;
    if (!placeArticle(index, std::move(article)))
        return;
    snapshots.notePublishedChange();
    announceArticle(id);
}

void LibraryStorePrivate::showPictures(qsizetype index, Article article)
{
    const QString id = article.id;
    if (placeArticle(index, std::move(article)))
        announceArticle(id);
}

bool LibraryStorePrivate::placeArticle(qsizetype index, Article article)
{
    Q_ASSERT(index >= 0 && index < m_articles.size() && m_articles.at(index).id == article.id);
    if (article == m_articles.at(index))
        return false;
    Article &published = m_articles[index];
    // A picture that landed changes where pictures point and nothing else: written where they lie,
    // the article keeps its list of blocks instead of a new copy of it replacing the old. Pictures
    // land one article at a time for the whole library after a first pass, and each copy made then
    // left the old one's room behind in the worker's memory it was published from.
    if (PictureReferences::samePictureless(published, article))
        PictureReferences::changeOf(published, article).writeInto(published);
    else
        published = std::move(article);
    return true;
}

void LibraryStorePrivate::announceArticle(const QString &id)
{
    emit q->articleChanged(id);
    // Whatever shows the list as a whole (counts, folders, search) hears of it as of any change of
    // `articles`; only the store's own copy-and-compare of the library is spared.
    emit q->articlesChanged();
}

std::optional<qsizetype> LibraryStorePrivate::publishedIndex(const QString &id) const
{
    if (!m_articleIndex) {
        m_articleIndex.emplace();
        m_articleIndex->reserve(m_articles.size());
        for (qsizetype i = 0; i < m_articles.size(); ++i)
            m_articleIndex->insert(m_articles.at(i).id, m_articleIndex->value(m_articles.at(i).id, i));
    }
    const auto found = m_articleIndex->constFind(id);
    return found == m_articleIndex->constEnd() ? std::nullopt : std::optional(*found);
}

void LibraryStorePrivate::setTopics(QList<Topic> topics)
{
    if (topics == m_topics)
        return;
    m_topics = std::move(topics);
    emit q->topicsChanged();
}

void LibraryStorePrivate::setProgress(LibraryStore::ProgressMap progress)
{
    if (progress == m_progress)
        return;
    m_progress = std::move(progress);
    snapshots.notePublishedChange();
    emit q->progressChanged();
}

void LibraryStorePrivate::setStatusMessage(const QString &message)
{
    if (message == m_statusMessage)
        return;
    m_statusMessage = message;
    emit q->statusMessageChanged();
}

void LibraryStorePrivate::setServiceURL(const QString &address)
{
    if (address == m_serviceURL)
        return;
    m_serviceURL = address;
    emit q->serviceURLChanged();
}

void LibraryStorePrivate::setToken(const QString &token)
{
    if (token == m_token)
        return;
    m_token = token;
    emit q->tokenChanged();
}

void LibraryStorePrivate::setCaptureIDs(QMap<QString, QString> captureIDs)
{
    if (captureIDs == m_captureIDs)
        return;
    m_captureIDs = std::move(captureIDs);
    emit q->captureIDsChanged();
}

void LibraryStorePrivate::setCaptureReceipt(const QString &receipt)
{
    if (receipt == m_captureReceipt)
        return;
    m_captureReceipt = receipt;
    emit q->captureReceiptChanged();
}

void LibraryStorePrivate::setAccount(const std::optional<BookAccount> &account)
{
    if (account == m_account)
        return;
    m_account = account;
    emit q->accountChanged();
}

void LibraryStorePrivate::setIsGuest(bool guest)
{
    if (guest == m_isGuest)
        return;
    m_isGuest = guest;
    emit q->isGuestChanged();
}

void LibraryStorePrivate::setSessionExpired(bool expired)
{
    if (expired == m_sessionExpired)
        return;
    m_sessionExpired = expired;
    emit q->sessionExpiredChanged();
}

void LibraryStorePrivate::bumpAssetRevision()
{
    ++m_assetRevision;
    emit q->assetRevisionChanged();
}
