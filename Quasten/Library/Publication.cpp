#include "Library/Publication.h"

#include "Library/PictureReferences.h"

#include <QHash>

Publication Publication::of(
    const Snapshot &snapshot, const std::optional<PictureFolder> &pictures, const QList<Article> &before)
{
    // The first published article of each id, as the store's index of the published list finds it.
    QHash<QString, qsizetype> earlier;
    earlier.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        earlier.insert(before.at(i).id, earlier.value(before.at(i).id, i));
    Publication published;
    published.articles.reserve(snapshot.articles.size());
    for (const Article &article : snapshot.articles) {
        Article shown = pictures ? PictureReferences::cachedPaths(article, *pictures) : article;
        // Pictures turn into paths of their own and blocks into lists of their own: the same article
        // published again would otherwise hold its blocks twice while both lists live.
        const auto found = earlier.constFind(shown.id);
        if (found != earlier.constEnd()) {
            const Article &known = before.at(*found);
            if (known == shown) {
                published.articles.append(known);
                continue;
            }
            if (PictureReferences::samePictureless(known, shown)) {
                published.pictures.append(
                    {published.articles.size(), *found, PictureReferences::changeOf(known, shown)});
                published.articles.append(known);
                continue;
            }
        }
        published.articles.append(std::move(shown));
    }
    for (const ReadingProgress &entry : snapshot.progress) {
        const auto it = published.progress.constFind(entry.articleId);
        if (it == published.progress.constEnd() || entry.revision >= it->revision)
            published.progress.insert(entry.articleId, entry);
    }
    return published;
}
