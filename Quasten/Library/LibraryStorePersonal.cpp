// Saving the user's own layer of an article: folder, marks, note and highlights.
//
// A signed-in library adopts the layer as the service stored it; a conflict with another device is
// answered with a fresh synchronisation and a request to reopen the editor. The sample library
// keeps the layer on this device and counts its revisions itself.
#include "Library/Cache.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Library/LibraryStore.h"

#include <QJsonObject>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString librarySwitched = u"书库已切换"_s;
} // namespace

QCoro::Task<> LibraryStore::savePersonal(Personal personal, Article article, QUuid scope)
{
    if (m_epoch != scope || !m_cache)
        throw CoreFailure(librarySwitched);

    if (m_isGuest) {
        std::optional<Snapshot> snapshot = storedSnapshot();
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
        storeSnapshotNow(*snapshot);
        ++m_searchRevision;
        apply(*snapshot);
        co_return;
    }

    const QJsonValue encoded = Json::toValue(personal);
    if (!encoded.isObject())
        throw CoreFailure(u"无法编码笔记"_s);
    std::optional<QJsonObject> body = encoded.toObject();
    body->insert(u"versionId"_s, article.versionId);

    QPointer<LibraryStore> self(this);
    const QString path = u"/v1/articles/"_s + pathSegment(article.id) + u"/personal"_s;
    const ServiceReply reply = co_await request(path, u"PUT"_s, body);
    if (!self)
        throw Cancellation();
    if (m_epoch != scope || !m_cache)
        throw CoreFailure(librarySwitched);

    if (reply.status == 409) {
        // The service holds a newer layer: fetch it, and only then tell the user, so that reopening
        // the editor shows it.
        co_await refresh();
        if (!self)
            throw Cancellation();
        throw CoreFailure(u"另一台设备已更新资料。请复制未保存的笔记，关闭并重新打开后编辑。"_s);
    }

    const Personal saved = Json::decode<Personal>(reply.body);
    const auto shown = std::find_if(
        m_articles.cbegin(), m_articles.cend(), [&article](const Article &a) { return a.id == article.id; });
    if (shown == m_articles.cend())
        co_return;
    // Two saves may overlap: an answer older than what is already shown never replaces it.
    if (saved.revision <= (shown->personal ? shown->personal->revision : 0))
        co_return;
    const qsizetype index = shown - m_articles.cbegin();

    if (std::optional<Snapshot> snapshot = storedSnapshot()) {
        const auto stored = std::find_if(snapshot->articles.begin(), snapshot->articles.end(),
            [&article](const Article &a) { return a.id == article.id; });
        if (stored != snapshot->articles.end()) {
            stored->personal = saved;
            storeSnapshotNow(std::move(*snapshot));
        }
    }

    ++m_searchRevision;
    QList<Article> articles = m_articles;
    articles[index].personal = saved;
    setArticles(std::move(articles));
}
