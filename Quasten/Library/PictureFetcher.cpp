// Picture downloads: one task at a time fetches the pictures articles still lack.
#include "Library/Cache.h"
#include "Library/LibraryGuard.h"
#include "Library/LibraryStore.h"
#include "Library/PictureReferences.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// An article version is queued at most once at a time.
QString assetKey(const Article &article)
{
    return article.id + u'/' + article.versionId;
}

bool hasReferences(const Article &article)
{
    return !article.coverURL.isEmpty()
        || std::any_of(article.blocks.cbegin(), article.blocks.cend(),
            [](const ArticleBlock &block) { return !block.assetURL.isEmpty(); });
}

// Only a reference of exactly this form is ever requested; its last 64 characters name the file,
// so no reference can lead a file out of the library folder.
bool isServicePath(const QString &reference)
{
    static const QRegularExpression pattern(u"^/v1/assets/[0-9a-f]{64}$"_s);
    return pattern.match(reference).hasMatch();
}

} // namespace

void LibraryStore::fetchPictures(QList<Article> articles, Cache *local, QUuid scope)
{
    // Work noted for a library that is no longer open has nowhere to go: queueing it would hand the
    // next library's task articles of another one.
    if (!local || local != m_library->cache.get() || scope != m_library->epoch)
        return;
    for (const Article &article : articles) {
        if (!hasReferences(article))
            continue;
        const QString key = assetKey(article);
        if (m_library->assetKeys.contains(key))
            continue;
        m_library->assetKeys.insert(key);
        m_library->assetQueue.append(article);
    }
    if (m_library->assetQueue.isEmpty() || m_library->assetTask)
        return;
    const CancelToken cancel;
    m_library->assetTask = cancel;
    // Started from the event loop, like any task: the caller's own step finishes before a picture
    // that is already on disk can change the published articles under it.
    QTimer::singleShot(0, this, [this, scope, cancel] { runPictureTask(scope, cancel); });
}

bool LibraryStore::fetchingPictures() const
{
    return m_library->assetTask || !m_library->assetQueue.isEmpty();
}

QCoro::Task<> LibraryStore::runPictureTask(QUuid scope, CancelToken cancel)
{
    const LibraryGuard guard(this);
    // Started from the event loop: the library may have changed before the task began.
    const auto current = [&] { return guard.holds() && guard.epoch() == scope && !cancel.isCancelled(); };
    std::optional<QString> working;
    try {
        while (current() && !m_library->assetQueue.isEmpty()) {
            const Article article = m_library->assetQueue.takeLast();
            working = assetKey(article);
            const bool written = co_await downloadAssets(article, scope, cancel);
            // The reopening that changed the library has already dropped this task and its queue.
            if (!current())
                co_return;
            m_library->assetKeys.remove(*working);
            working.reset();
            const bool replaced = showLandedPictures(article);
            if (replaced || written)
                bumpAssetRevision();
        }
        if (current())
            m_library->assetTask.reset();
    } catch (...) {
        // Nothing above is expected to throw; should it, the task still ends cleanly so that the next
        // synchronisation can start another one and queue this article again.
        if (current()) {
            if (working)
                m_library->assetKeys.remove(*working);
            m_library->assetTask.reset();
        }
    }
}

bool LibraryStore::showLandedPictures(const Article &article)
{
    Cache *cache = m_library->cache.get();
    if (!cache)
        return false;
    // The first published article of this id and version: usually the first of this id.
    const std::optional<qsizetype> first = publishedIndex(article.id);
    const auto published = first && m_articles.at(*first).versionId == article.versionId
        ? m_articles.cbegin() + *first
        : std::find_if(m_articles.cbegin(), m_articles.cend(),
            [&article](const Article &a) { return a.id == article.id && a.versionId == article.versionId; });
    if (published == m_articles.cend())
        return false;
    std::optional<Article> stored = storedVersion(*cache, article.id, article.versionId);
    if (!stored)
        return false;

    if (PictureReferences::needsPictures(*stored, *cache))
        m_library->missingPictures.insert(article.id, *stored);
    else
        m_library->missingPictures.remove(article.id);

    Article shown = PictureReferences::cachedPaths(std::move(*stored), cache);
    shown.personal = published->personal;
    if (shown == *published)
        return false;
    setArticle(published - m_articles.cbegin(), std::move(shown));
    return true;
}

QCoro::Task<bool> LibraryStore::downloadAssets(Article article, QUuid scope, CancelToken cancel)
{
    const LibraryGuard guard(this);
    if (guard.epoch() != scope)
        co_return false;
    QStringList references {article.coverURL};
    for (const ArticleBlock &block : article.blocks)
        references.append(block.assetURL);

    bool written = false;
    for (const QString &reference : references) {
        if (!isServicePath(reference))
            continue;
        // Checked before the disk is looked at: after a wait the cache of the library this work was
        // queued for may be closed, and the open one is read afresh each time.
        if (!guard.holds() || cancel.isCancelled() || !m_library->cache)
            co_return written;
        const QString name = reference.right(64);
        const QString path = QDir(m_library->cache->root()).filePath(name);
        if (QFileInfo::exists(path))
            continue;

        ServiceReply reply;
        try {
            reply = co_await request(reference, u"GET"_s);
        } catch (...) {
            // A failed request skips this picture; the article stays eligible for a later pass.
            continue;
        }
        // A body that arrives for a library no longer open is not stored.
        if (!guard.holds() || cancel.isCancelled() || !m_library->cache)
            co_return written;
        if (reply.body.size() > pictureSizeLimit)
            continue;
        const QByteArray digest = QCryptographicHash::hash(reply.body, QCryptographicHash::Sha256).toHex();
        if (digest != name.toLatin1())
            continue;
        QSaveFile file(QDir(m_library->cache->root()).filePath(name));
        if (file.open(QIODevice::WriteOnly) && file.write(reply.body) == reply.body.size() && file.commit())
            written = true;
    }
    co_return written;
}
