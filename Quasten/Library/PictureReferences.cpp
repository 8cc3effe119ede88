#include "Library/PictureReferences.h"

#include "Library/Cache.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

constexpr auto servicePrefix = "/v1/assets/"_L1;
constexpr qsizetype nameLength = 64;

bool exists(const QString &root, const QString &name)
{
    return QFileInfo::exists(QDir(root).filePath(name));
}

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
    if (!reference.startsWith(servicePrefix) && !reference.startsWith("file:"_L1))
        return QString();
    const QStringList pieces = reference.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty() || !isPictureName(pieces.last()))
        return QString();
    const QString path = QDir(root).absoluteFilePath(pieces.last());
    if (!QFileInfo::exists(path))
        return QString();
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

Article PictureReferences::cachedPaths(Article article, const Cache *cache)
{
    if (!cache)
        return article;
    article.coverURL = localReference(article.coverURL, cache->root());
    for (ArticleBlock &block : article.blocks)
        block.assetURL = localReference(block.assetURL, cache->root());
    return article;
}

bool PictureReferences::needsPictures(const Article &article, const Cache &local)
{
    const auto missing = [&local](const QString &reference) {
        if (!reference.startsWith(servicePrefix))
            return false;
        const QString name = reference.right(nameLength);
        return !isPictureName(name) || !exists(local.root(), name);
    };
    if (missing(article.coverURL))
        return true;
    for (const ArticleBlock &block : article.blocks) {
        if (missing(block.assetURL))
            return true;
    }
    return false;
}
