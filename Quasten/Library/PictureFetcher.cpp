#include "Library/PictureFetcher.h"

#include "Library/Cache.h"
#include "Library/LibraryGuard.h"
#include "Library/LibraryStore.h"
#include "Library/LibraryStorePrivate.h"
#include "Library/PictureFolder.h"
#include "Library/PictureReferences.h"
#include "Library/ServiceRequests.h"
#include "Library/Synchronisation.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// An article version is queued at most once at a time.
QString assetKey(const Article &article)
{
    return article.id + u'/' + article.versionId;
}

// The longest the picture task works in one turn of the event loop: articles whose pictures are all
// on disk cost no download, and thousands of them in a row would hold the event loop for seconds.
constexpr qint64 turnBudgetMs = 8;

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

PictureFetcher::State::~State()
{
    if (task)
        task->cancel();
}

PictureFetcher::PictureFetcher(LibraryStorePrivate &store, ServiceRequests &requests)
    : m_store(*store.q)
    , d(&store)
    , m_requests(requests)
{
}

PictureFetcher::State &PictureFetcher::state() const
{
    return d->m_library->pictures;
}

void PictureFetcher::fetch(QList<Article> articles, Cache *local, QUuid scope)
{
    // Work noted for a library that is no longer open has nowhere to go: queueing it would hand the
    // next library's task articles of another one.
    if (!local || local != m_store.cache() || scope != m_store.epoch())
        return;
    State &queued = state();
    if (articles.isEmpty())
        return;
    queued.arriving.append(std::move(articles));
    if (queued.task)
        return;
    const CancelToken cancel;
    queued.task = cancel;
    // Started from the event loop, like any task: the caller's own step finishes before a picture
    // that is already on disk can change the published articles under it.
    QTimer::singleShot(0, &m_store, [this, scope, cancel] { runTask(scope, cancel); });
}

void PictureFetcher::fetchMissing(Cache *local, QUuid scope)
{
    fetch(state().missing.values(), local, scope);
}

void PictureFetcher::forgetMissing(const QString &id)
{
    state().missing.remove(id);
}

void PictureFetcher::forgetAllMissing()
{
    state().missing.clear();
}

bool PictureFetcher::fetching() const
{
    return state().task || !state().queue.isEmpty() || !state().arriving.isEmpty();
}

QCoro::Task<bool> PictureFetcher::pause(std::function<bool()> current)
{
    if (state().turn.elapsed() < turnBudgetMs)
        co_return true;
    // A zero timer, not the task clock: this is no delay, only room for the events queued meanwhile.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!current())
        co_return false;
    state().turn.start();
    co_return true;
}

QCoro::Task<bool> PictureFetcher::takeArriving(std::function<bool()> current)
{
    while (!state().arriving.isEmpty()) {
        State &queued = state();
        const QList<Article> &batch = queued.arriving.first();
        while (queued.arrivingAt < batch.size() && queued.turn.elapsed() < turnBudgetMs) {
            const Article &article = batch.at(queued.arrivingAt++);
            if (!hasReferences(article))
                continue;
            QString key = assetKey(article);
            if (queued.keys.contains(key))
                continue;
            queued.keys.insert(std::move(key));
            queued.queue.append(article);
        }
        if (queued.arrivingAt >= batch.size()) {
            queued.arriving.removeFirst();
            queued.arrivingAt = 0;
        }
        if (!co_await pause(current))
            co_return false;
    }
    co_return true;
}

QCoro::Task<> PictureFetcher::runTask(QUuid scope, CancelToken cancel)
{
    const LibraryGuard guard(&m_store);
    // Started from the event loop: the library may have changed before the task began.
    const auto current = [&] { return guard.holds() && guard.epoch() == scope && !cancel.isCancelled(); };
    std::optional<QString> working;
    if (current())
        state().turn.start();
    try {
        while (current() && (!state().queue.isEmpty() || !state().arriving.isEmpty())) {
            if (!co_await takeArriving(current))
                co_return;
            if (state().queue.isEmpty())
                continue;
            const Article article = state().queue.takeLast();
            working = assetKey(article);
            const bool written = co_await download(article, scope, cancel);
            // The reopening that changed the library has already dropped this task and its queue.
            if (!current())
                co_return;
            // Handed over during the download: this article is still queued in its own eyes.
            if (!co_await takeArriving(current))
                co_return;
            state().keys.remove(*working);
            working.reset();
            const bool replaced = showLanded(article);
            if ((replaced || written) && state().landedDuringPass)
                state().landedDuringPass->append(article);
            if (replaced || written)
                d->bumpAssetRevision();
            if (!co_await pause(current))
                co_return;
        }
        if (current())
            state().task.reset();
    } catch (...) {
        // Nothing above is expected to throw; should it, the task still ends cleanly so that the next
        // synchronisation can start another one and queue this article again.
        if (current()) {
            if (working)
                state().keys.remove(*working);
            state().task.reset();
        }
    }
}

void PictureFetcher::noteLandings()
{
    state().landedDuringPass.emplace();
}

void PictureFetcher::showNotedLandings()
{
    const std::optional<QList<Article>> landed = std::exchange(state().landedDuringPass, std::nullopt);
    if (!landed)
        return;
    for (const Article &article : *landed)
        showLanded(article);
}

void PictureFetcher::stopNotingLandings()
{
    state().landedDuringPass.reset();
}

bool PictureFetcher::showLanded(const Article &article)
{
    Cache *cache = m_store.cache();
    if (!cache)
        return false;
    // The first published article of this id and version: usually the first of this id.
    const QList<Article> &articles = m_store.articles();
    const std::optional<qsizetype> first = d->publishedIndex(article.id);
    const auto published = first && articles.at(*first).versionId == article.versionId
        ? articles.cbegin() + *first
        : std::find_if(articles.cbegin(), articles.cend(),
            [&article](const Article &a) { return a.id == article.id && a.versionId == article.versionId; });
    if (published == articles.cend())
        return false;
    // The stored library's own article, when it is this version, rather than the version entry
    // decoded afresh: the published article then shares its texts instead of holding a second copy
    // of them, and keeps what this device changed of it (a capture retried).
    std::optional<Article> stored
        = d->snapshots.storedArticle(article.id, article.versionId, published - articles.cbegin());
    if (!stored)
        stored = Synchronisation::storedVersion(*cache, article.id, article.versionId);
    if (!stored)
        return false;

    // One folder for both looks: each makes the folder's address into a URL.
    const PictureFolder folder(cache->root());
    if (PictureReferences::needsPictures(*stored, folder))
        state().missing.insert(article.id, *stored);
    else
        state().missing.remove(article.id);

    Article shown = PictureReferences::cachedPaths(std::move(*stored), folder);
    shown.personal = published->personal;
    if (shown == *published)
        return false;
    d->showPictures(published - articles.cbegin(), std::move(shown));
    return true;
}

QCoro::Task<bool> PictureFetcher::download(Article article, QUuid scope, CancelToken cancel)
{
    const LibraryGuard guard(&m_store);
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
        if (!guard.holds() || cancel.isCancelled() || !m_store.cache())
            co_return written;
        const QString name = reference.right(64);
        const QString path = QDir(m_store.cache()->root()).filePath(name);
        if (QFileInfo::exists(path))
            continue;

        ServiceReply reply;
        try {
            reply = co_await m_requests.request(reference, u"GET"_s, std::nullopt);
        } catch (...) {
            // A failed request skips this picture; the article stays eligible for a later pass.
            continue;
        }
        // A body that arrives for a library no longer open is not stored.
        if (!guard.holds() || cancel.isCancelled() || !m_store.cache())
            co_return written;
        if (reply.body.size() > LibraryStore::pictureSizeLimit)
            continue;
        // Checked and saved off the main thread: the sync that makes the file whole waits for the
        // disk, which a write of a large library keeps busy for the better part of a second.
        QFuture<bool> saving = QtConcurrent::run([body = std::move(reply.body), name, path] {
            if (QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() != name.toLatin1())
                return false;
            QSaveFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.commit();
        });
        if (co_await saving)
            written = true;
    }
    co_return written;
}
