#include "Library/PictureReferences.h"

#include "Library/Cache.h"


using namespace Qt::StringLiterals;

namespace {

constexpr auto servicePrefix = "/v1/assets/"_L1;
constexpr qsizetype nameLength = 64;

} // namespace

bool PictureReferences::isPictureName(const QString &name)
{
    if (name.size() != nameLength)
        return false;
    for (const QChar c : name) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QString PictureReferences::localReference(const QString &reference, const QString &root)
{
    return localReference(reference, PictureFolder(root));
}

QString PictureReferences::localReference(const QString &reference, const PictureFolder &folder)
{
    if (!reference.startsWith(servicePrefix) && !reference.startsWith("file:"_L1))
        return QString();
    const QStringList pieces = reference.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty() || !isPictureName(pieces.last()) || !folder.contains(pieces.last()))
        return QString();
    return folder.fileURL(pieces.last());
}

Article PictureReferences::cachedPaths(Article article, const Cache *cache)
{
    if (!cache)
        return article;
    return cachedPaths(std::move(article), PictureFolder(cache->root()));
}

Article PictureReferences::cachedPaths(Article article, const PictureFolder &folder)
{
    article.coverURL = localReference(article.coverURL, folder);
    for (ArticleBlock &block : article.blocks)
        block.assetURL = localReference(block.assetURL, folder);
    return article;
}

bool PictureReferences::needsPictures(const Article &article, const Cache &local)
{
    return needsPictures(article, PictureFolder(local.root()));
}

bool PictureReferences::needsPictures(const Article &article, const PictureFolder &folder)
{
    const auto missing = [&folder](const QString &reference) {
        if (!reference.startsWith(servicePrefix))
            return false;
        const QString name = reference.right(nameLength);
        return !isPictureName(name) || !folder.contains(name);
    };
    if (missing(article.coverURL))
        return true;
    for (const ArticleBlock &block : article.blocks) {
        if (missing(block.assetURL))
            return true;
    }
    return false;
}
