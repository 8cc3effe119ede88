// The derived lists of the shelf pages: the latest captures and the articles in progress.
#include "Window/ShelfOrder.h"

#include "Core/UnicodeText.h"
#include "Views/Article/ArticlePresentation.h"

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

bool archivedOrTrashed(const Article &article)
{
    return article.personal && (article.personal->archived || article.personal->trashed);
}

// Texts are ordered by the code points of their NFC form. Each key is normalised once per sort,
// not once per comparison, and a text without combining characters (every character below U+0300,
// as service ids and times are) is its own NFC form.
QString sortKey(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x300)
            return UnicodeText::nfc(text);
    }
    return text;
}

struct SortKey {
    QString first;
    QString second;
    int index;
};

} // namespace

QList<int> ShelfOrder::captureOrder(const QList<Article> &articles)
{
    QList<SortKey> keys;
    keys.reserve(articles.size());
    for (int i = 0; i < articles.size(); ++i)
        keys.append({sortKey(articles[i].createdAt), sortKey(articles[i].id), i});
    std::stable_sort(keys.begin(), keys.end(), [](const SortKey &a, const SortKey &b) {
        const int byTime = UnicodeText::compare(a.first, b.first);
        if (byTime != 0)
            return byTime > 0;
        return UnicodeText::compare(a.second, b.second) > 0;
    });
    QList<int> order;
    order.reserve(keys.size());
    for (const SortKey &key : std::as_const(keys))
        order.append(key.index);
    return order;
}

QList<Article> ShelfOrder::latest(const QList<Article> &articles)
{
    QList<Article> result;
    for (const int index : captureOrder(articles)) {
        const Article &article = articles[index];
        if (archivedOrTrashed(article))
            continue;
        result.append(article);
        if (result.size() == latestCount)
            break;
    }
    return result;
}

QList<Article> ShelfOrder::reading(const QList<Article> &articles, const QMap<QString, ReadingProgress> &progress)
{
    QList<Article> kept;
    QList<SortKey> keys;
    for (const Article &article : articles) {
        if (archivedOrTrashed(article) || article.status != ArticleStatus::Ready)
            continue;
        const auto found = progress.constFind(article.id);
        if (found == progress.cend() || found->finished || !ArticlePresentation::resumeIndex(article, *found))
            continue;
        keys.append({sortKey(found->updatedAt), sortKey(article.id), int(kept.size())});
        kept.append(article);
    }
    // Newest progress first; for equal times the smaller id first.
    std::stable_sort(keys.begin(), keys.end(), [](const SortKey &a, const SortKey &b) {
        const int byTime = UnicodeText::compare(a.first, b.first);
        if (byTime != 0)
            return byTime > 0;
        return UnicodeText::compare(a.second, b.second) < 0;
    });
    QList<Article> result;
    result.reserve(kept.size());
    for (const SortKey &key : std::as_const(keys))
        result.append(kept[key.index]);
    return result;
}
