#include "Library/LibraryStore.h"

#include "Library/BodySearchCache.h"
#include "Library/Cache.h"
#include "Library/LibraryStorePrivate.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace {
LibraryStore::Environment processEnvironment()
{
    LibraryStore::Environment environment;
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
    , d(std::make_unique<LibraryStorePrivate>(this, std::move(environment), credentials))
{
    // No redirect is followed, nothing is cached, and an answer that stalls for 15 seconds fails;
    // every request sets its own 60-second transfer time-out on top of this default.
    d->network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    d->network->setTransferTimeout(15000);
    d->network->setCookieJar(nullptr);

    d->m_serviceURL = d->session.initialAddress();
}

LibraryStore::~LibraryStore() = default;

std::optional<Article> LibraryStore::canonicalArticle(const QString &id) const
{
    for (const Article &article : d->m_articles)
        if (article.id == id)
            return article;
    for (const Article &article : d->m_articles) {
        if (!article.discoveries)
            continue;
        for (const Discovery &discovery : *article.discoveries) {
            const QByteArray digest = QCryptographicHash::hash(discovery.url.toUtf8(), QCryptographicHash::Sha256);
            if (QString::fromLatin1(digest.left(16).toHex()) == id)
                return article;
        }
    }
    return std::nullopt;
}

const QList<Article> &LibraryStore::articles() const
{
    return d->m_articles;
}
const QList<Topic> &LibraryStore::topics() const
{
    return d->m_topics;
}
const LibraryStore::ProgressMap &LibraryStore::progress() const
{
    return d->m_progress;
}
const QString &LibraryStore::statusMessage() const
{
    return d->m_statusMessage;
}
const QString &LibraryStore::serviceURL() const
{
    return d->m_serviceURL;
}
const QString &LibraryStore::token() const
{
    return d->m_token;
}
int LibraryStore::queuedCount() const
{
    return int(d->m_captureIDs.size());
}
const QString &LibraryStore::captureReceipt() const
{
    return d->m_captureReceipt;
}
const std::optional<BookAccount> &LibraryStore::account() const
{
    return d->m_account;
}
bool LibraryStore::isGuest() const
{
    return d->m_isGuest;
}
bool LibraryStore::sessionExpired() const
{
    return d->m_sessionExpired;
}
qint64 LibraryStore::assetRevision() const
{
    return d->m_assetRevision;
}
QUuid LibraryStore::epoch() const
{
    return d->m_library->epoch;
}
qint64 LibraryStore::revision() const
{
    return d->m_library->revision;
}
qint64 LibraryStore::searchRevision() const
{
    return d->m_searchRevision;
}
const std::optional<QString> &LibraryStore::cacheScope() const
{
    return d->m_cacheScope;
}
Cache *LibraryStore::cache() const
{
    return d->m_library->cache.get();
}
std::shared_ptr<BodySearchCache> LibraryStore::bodySearchCache() const
{
    return d->m_library->bodySearchCache;
}
