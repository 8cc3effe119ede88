/*
 * Turns a stored snapshot into the state the views read, and announces what really changed. A
 * snapshot passes through apply to publication, which builds the article list and progress map
 * without touching the store, and then to publish, which puts them in place through the setters.
 * The setters compare first, so applying an equal snapshot again sends no signals. Article
 * positions by id come from an index that is built on demand and dropped whenever the list is
 * replaced.
 */
#include "Library/LibraryStore.h"

#include "Core/ReleaseOnWorker.h"
#include "Library/BodySearchCache.h"
#include "Library/Cache.h"
#include "Library/LibraryStorePrivate.h"
#include "Library/PictureReferences.h"

#include <QCryptographicHash>
#include <QHash>
#include <QNetworkAccessManager>
#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace {
LibraryStore::Environment processEnvironment()
{
    LibraryStore::Environment environment;
    // A copy taken once: variables changed later in the process do not reach the store.
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    for (const QString &name : process.keys())
        environment.insert(name, process.value(name));
    return environment;
}
} // namespace

LibraryStore::LibraryStore(QObject *parent)
    : LibraryStore(processEnvironment(), nullptr, parent)
{
}

LibraryStore::LibraryStore(Environment environment, CredentialStore *credentials, QObject *parent)
    : QObject(parent)
    , m_library(std::make_unique<LibraryState>())
    , d(std::make_unique<LibraryStorePrivate>(*this, std::move(environment), credentials))
{
    // No redirect is followed, nothing is cached, and an answer that stalls for 15 seconds fails;
    // every request sets its own 60-second transfer time-out on top of this default.
    d->network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    d->network->setTransferTimeout(15000);
    // Without a jar the manager neither keeps cookies nor sends them with later requests.
    d->network->setCookieJar(nullptr);

    // Set directly rather than through the setter: nothing can be connected to the signal during
    // construction.
    m_serviceURL = d->session.initialAddress();
}

// Defined here because destroying the private part needs its complete type, which the header only
// declares.
LibraryStore::~LibraryStore() = default;

void LibraryStore::apply(const Snapshot &snapshot)
{
    // Without a cache there is no picture folder to look in, so the articles are published with
    // their picture references as the snapshot has them.
    if (m_library->cache)
        apply(snapshot, PictureFolder::listed(m_library->cache->root()));
    else
        apply(snapshot, std::nullopt);
}

void LibraryStore::apply(const Snapshot &snapshot, const std::optional<PictureFolder> &pictures)
{
    publish(snapshot, publication(snapshot, pictures));
}

LibraryStore::Publication LibraryStore::publication(
    const Snapshot &snapshot, const std::optional<PictureFolder> &pictures, const QList<Article> &before)
{
    // The first published article of each id, as publishedIndex finds it.
    QHash<QString, qsizetype> earlier;
    earlier.reserve(before.size());
    // Inserting the value already found keeps the first position of a repeated id: for a, b, a the
    // third step finds 0 for a and stores 0 again, not 2.
    for (qsizetype i = 0; i < before.size(); ++i)
        earlier.insert(before.at(i).id, earlier.value(before.at(i).id, i));
    Publication published;
    published.articles.reserve(snapshot.articles.size());
    for (const Article &article : snapshot.articles) {
        Article shown = pictures ? PictureReferences::cachedPaths(article, *pictures) : article;
        // Pictures turn into paths of their own and blocks into lists of their own: the same article
        // published again would otherwise hold its blocks twice while both lists live.
        const auto found = earlier.constFind(shown.id);
        // The same id is not enough: the whole article must be equal after its pictures were
        // resolved, or the new one is taken.
        if (found != earlier.constEnd() && before.at(*found) == shown)
            published.articles.append(before.at(*found));
        else
            published.articles.append(std::move(shown));
    }
    for (const ReadingProgress &entry : snapshot.progress) {
        const auto it = published.progress.constFind(entry.articleId);
        // The highest revision wins, and of equal ones the later entry: revisions 3, 5, 4 for one
        // article leave 5.
        if (it == published.progress.constEnd() || entry.revision >= it->revision)
            published.progress.insert(entry.articleId, entry);
    }
    return published;
}

void LibraryStore::publish(const Snapshot &snapshot, Publication publication)
{
    // Set before the setters run, so that a handler of their signals already finds the new
    // revision. A handler of articlesChanged still sees the old topics and progress, which follow
    // below.
    m_library->revision = snapshot.revision;
    setArticles(std::move(publication.articles));
    setTopics(snapshot.topics);
    // Progress still waiting in the queue replaces the snapshot's entry whatever its revision;
    // otherwise a reading position not yet sent would jump back on screen. Merging before the
    // setter also keeps it to one signal.
    for (auto it = m_library->progress.pending.constBegin(); it != m_library->progress.pending.constEnd(); ++it)
        publication.progress.insert(it.key(), it->progress);
    setProgress(std::move(publication.progress));
}

std::optional<Article> LibraryStore::canonicalArticle(const QString &id) const
{
    // A direct id match anywhere in the list goes before an alternative id, hence two passes.
    for (const Article &article : m_articles)
        if (article.id == id)
            return article;
    for (const Article &article : m_articles) {
        if (!article.discoveries)
            continue;
        for (const Discovery &discovery : *article.discoveries) {
            const QByteArray digest = QCryptographicHash::hash(discovery.url.toUtf8(), QCryptographicHash::Sha256);
            // The alternative id is the first 16 bytes of the SHA-256 of the discovery's address,
            // written as 32 lower-case hexadecimal digits.
            if (QString::fromLatin1(digest.left(16).toHex()) == id)
                return article;
        }
    }
    return std::nullopt;
}

// Setters publish only real changes, after the value is in place.
void LibraryStore::setArticles(QList<Article> articles)
{
    if (articles == m_articles)
        return;
    releaseOnWorker(std::exchange(m_articles, std::move(articles)));
    // The index holds positions in the old list, so it must go before the signal: a handler
    // calling publishedIndex would otherwise get a wrong row.
    m_articleIndex.reset();
    d->snapshots.notePublishedChange();
    emit articlesChanged();
}

void LibraryStore::setArticle(qsizetype index, Article article)
{
    // The index survives this call only because position and id stay the same; a change of either
    // must go through setArticles.
    Q_ASSERT(index >= 0 && index < m_articles.size() && m_articles.at(index).id == article.id);
    if (article == m_articles.at(index))
        return;
    // Copied first, since the article is moved from before the signal needs its id.
    const QString id = article.id;
    m_articles[index] = std::move(article);
    d->snapshots.notePublishedChange();
    emit articleChanged(id);
    // Whatever shows the list as a whole (counts, folders, search) hears of it as of any change of
    // `articles`; only the store's own copy-and-compare of the library is spared.
    emit articlesChanged();
}

std::optional<qsizetype> LibraryStore::publishedIndex(const QString &id) const
{
    // Built at the first lookup after the list was replaced; later lookups reuse it. Of a repeated
    // id the first position counts, and an unknown id gives no value.
    if (!m_articleIndex) {
        m_articleIndex.emplace();
        m_articleIndex->reserve(m_articles.size());
        for (qsizetype i = 0; i < m_articles.size(); ++i)
            m_articleIndex->insert(m_articles.at(i).id, m_articleIndex->value(m_articles.at(i).id, i));
    }
    const auto found = m_articleIndex->constFind(id);
    return found == m_articleIndex->constEnd() ? std::nullopt : std::optional(*found);
}

void LibraryStore::setTopics(QList<Topic> topics)
{
    if (topics == m_topics)
        return;
    m_topics = std::move(topics);
    emit topicsChanged();
}

void LibraryStore::setProgress(ProgressMap progress)
{
    if (progress == m_progress)
        return;
    m_progress = std::move(progress);
    d->snapshots.notePublishedChange();
    emit progressChanged();
}

void LibraryStore::setStatusMessage(const QString &message)
{
    if (message == m_statusMessage)
        return;
    m_statusMessage = message;
    emit statusMessageChanged();
}

void LibraryStore::setServiceURL(const QString &address)
{
    if (address == m_serviceURL)
        return;
    m_serviceURL = address;
    emit serviceURLChanged();
}

void LibraryStore::setToken(const QString &token)
{
    if (token == m_token)
        return;
    m_token = token;
    emit tokenChanged();
}

void LibraryStore::setCaptureIDs(QMap<QString, QString> captureIDs)
{
    if (captureIDs == m_captureIDs)
        return;
    m_captureIDs = std::move(captureIDs);
    // Also the notify signal of queuedCount, so the count is read again with the queue.
    emit captureIDsChanged();
}

void LibraryStore::setCaptureReceipt(const QString &receipt)
{
    if (receipt == m_captureReceipt)
        return;
    m_captureReceipt = receipt;
    emit captureReceiptChanged();
}

void LibraryStore::setAccount(const std::optional<BookAccount> &account)
{
    if (account == m_account)
        return;
    m_account = account;
    emit accountChanged();
}

void LibraryStore::setIsGuest(bool guest)
{
    if (guest == m_isGuest)
        return;
    m_isGuest = guest;
    emit isGuestChanged();
}

void LibraryStore::setSessionExpired(bool expired)
{
    if (expired == m_sessionExpired)
        return;
    m_sessionExpired = expired;
    emit sessionExpiredChanged();
}

void LibraryStore::bumpAssetRevision()
{
    // A plain counter without a comparison: each call is announced, so views can reload files
    // whose paths stayed the same.
    ++m_assetRevision;
    emit assetRevisionChanged();
}
