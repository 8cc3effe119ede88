// Saving the user's own layer of an article: folder, marks, note and highlights.
//
// A signed-in library adopts the layer as the service stored it; a conflict with another device is
// answered with a fresh synchronisation and a request to reopen the editor. The sample library
// keeps the layer on this device and counts its revisions itself.
#include "Library/PersonalLayers.h"

#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Library/Cache.h"
#include "Library/LibraryGuard.h"
#include "Library/LibraryStore.h"
#include "Library/LibraryStorePrivate.h"
#include "Library/ServicePaths.h"
#include "Library/ServiceRequests.h"

#include <QJsonObject>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString librarySwitched = u"书库已切换"_s;
} // namespace

PersonalLayers::PersonalLayers(LibraryStorePrivate &store, ServiceRequests &requests)
    : m_store(*store.q)
    , d(&store)
    , m_requests(requests)
{
}

QCoro::Task<> PersonalLayers::save(Personal personal, Article article, QUuid scope)
{
    if (m_store.epoch() != scope || !m_store.cache())
        throw CoreFailure(librarySwitched);

    if (d->m_isGuest) {
        std::optional<Snapshot> snapshot = d->snapshots.stored();
        Article *stored = nullptr;
        if (snapshot) {
            const auto found = std::find_if(snapshot->articles.begin(), snapshot->articles.end(),
                [&article](const Article &a) { return a.id == article.id; });
            if (found != snapshot->articles.end())
                stored = &*found;
        }
        if (!stored)
            throw CoreFailure(u"未找到样文"_s);
        stored->personal = personal;
        stored->personal->revision = personal.revision + 1;
        const Personal kept = *stored->personal;
        d->snapshots.storeNow(std::move(*snapshot));
        publish(article.id, kept);
        d->raiseSearchRevision();
        co_return;
    }

    const QJsonValue encoded = Json::toValue(personal);
    if (!encoded.isObject())
        throw CoreFailure(u"无法编码笔记"_s);
    std::optional<QJsonObject> body = encoded.toObject();
    body->insert(u"versionId"_s, article.versionId);

    const LibraryGuard guard(&m_store);
    const QString path = ServicePaths::personal(article.id);
    ServiceReply reply;
    try {
        reply = co_await m_requests.request(path, u"PUT"_s, body);
    } catch (const Cancellation &) {
        // A switch cut the save short: the editor still says why it was not saved.
        if (guard.storeGone() || guard.holds())
            throw;
        throw CoreFailure(librarySwitched);
    }
    if (guard.storeGone())
        throw Cancellation();
    if (!guard.holds() || !m_store.cache())
        throw CoreFailure(librarySwitched);

    if (reply.status == 409) {
        // The service holds a newer layer: fetch it, and only then tell the user, so that reopening
        // the editor shows it.
        co_await m_store.refresh();
        if (guard.storeGone())
            throw Cancellation();
        throw CoreFailure(u"另一台设备已更新资料。请复制未保存的笔记，关闭并重新打开后编辑。"_s);
    }

    const Personal saved = Json::decode<Personal>(reply.body);
    // Two saves may overlap: an answer older than what is already shown never replaces it.
    if (!newerThanShown(article.id, saved))
        co_return;

    // Written off the main thread, like every write of the stored library: one note must not cost
    // the encoding of the whole library while the user types. A snapshot stored meanwhile (another
    // note, a position, a pass) is what this one goes on.
    const auto withLayer = [id = article.id, saved](Snapshot &snapshot) {
        const auto stored = std::find_if(
            snapshot.articles.begin(), snapshot.articles.end(), [&id](const Article &a) { return a.id == id; });
        if (stored == snapshot.articles.end() || (stored->personal && stored->personal->revision >= saved.revision))
            return false;
        stored->personal = saved;
        return true;
    };
    std::optional<Snapshot> snapshot = d->snapshots.changed(withLayer);
    if (!snapshot) {
        // Not in the stored library (the disk holds an older one): shown only.
        publish(article.id, saved);
        d->raiseSearchRevision();
        co_return;
    }
    SnapshotStorage::CatchUp onTop = [this, withLayer](Snapshot &encoded) {
        std::optional<Snapshot> latest = d->snapshots.changed([&withLayer](Snapshot &stored) {
            withLayer(stored);
            return true;
        });
        if (!latest)
            return false;
        encoded = std::move(*latest);
        return true;
    };
    // Shown the moment it is the stored library's: a pass catching up from what is shown then
    // keeps it.
    auto show = [this, id = article.id, saved] {
        if (!newerThanShown(id, saved))
            return;
        publish(id, saved);
        d->raiseSearchRevision();
    };
    QList<std::pair<QString, QByteArray>> noVersions;
    co_await d->snapshots.store(std::move(*snapshot), std::move(noVersions), std::move(onTop), std::move(show));
    if (guard.storeGone())
        throw Cancellation();
    if (!guard.holds())
        throw CoreFailure(librarySwitched);
}

bool PersonalLayers::newerThanShown(const QString &id, const Personal &personal) const
{
    const std::optional<qsizetype> index = d->publishedIndex(id);
    if (!index)
        return false;
    const std::optional<Personal> &shown = d->m_articles.at(*index).personal;
    return personal.revision > (shown ? shown->revision : 0);
}

void PersonalLayers::publish(const QString &id, const Personal &personal)
{
    const std::optional<qsizetype> index = d->publishedIndex(id);
    if (!index)
        return;
    Article article = d->m_articles.at(*index);
    article.personal = personal;
    d->setArticle(*index, std::move(article));
}
