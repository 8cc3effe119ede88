#include "Library/Publication.h"

#include "Library/PictureReferences.h"

Publication Publication::of(const Snapshot &snapshot, const std::optional<PictureFolder> &pictures)
{
    Publication published;
    published.articles.reserve(snapshot.articles.size());
    for (const Article &article : snapshot.articles)
        published.articles.append(pictures ? PictureReferences::cachedPaths(article, *pictures) : article);
    for (const ReadingProgress &entry : snapshot.progress) {
        const auto it = published.progress.constFind(entry.articleId);
        if (it == published.progress.constEnd() || entry.revision >= it->revision)
            published.progress.insert(entry.articleId, entry);
    }
    return published;
}
