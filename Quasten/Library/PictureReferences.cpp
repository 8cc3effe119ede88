/*
 * Turns picture references into file URLs of downloaded pictures, and compares or patches articles
 * by where their pictures point. The overloads taking a root or a cache build a PictureFolder and
 * hand over to the overload taking a folder, so a caller with many articles can pass one folder
 * throughout. changeOf records how two forms of an article differ in their pictures, and writeInto
 * applies that record by block position.
 */
#include "Library/PictureReferences.h"

#include "Library/Cache.h"
#include "Library/ServicePaths.h"


using namespace Qt::StringLiterals;

namespace {

constexpr auto servicePrefix = ServicePaths::assets;
constexpr qsizetype nameLength = 64;

} // namespace

bool PictureReferences::isPictureName(const QString &name)
{
    // Without the length test an empty name would pass, since the loop below would have nothing to
    // reject.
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
    // The last non-empty piece between slashes; found in place, as this runs for every picture of
    // every article each time the library is published.
    qsizetype end = reference.size();
    while (end > 0 && reference.at(end - 1) == u'/')
        --end;
    if (end == 0)
        return QString();
    // For "/v1/assets/" and a name, the last slash is at 10, so begin is 11, end is 75 and the
    // piece is 64 long. Without any slash, -1 + 1 starts the piece at 0.
    const qsizetype begin = reference.lastIndexOf(u'/', end - 1) + 1;
    if (end - begin != nameLength)
        return QString();
    const QString name = reference.mid(begin, end - begin);
    if (!isPictureName(name) || !folder.contains(name))
        return QString();
    return folder.fileURL(name);
}

Article PictureReferences::cachedPaths(Article article, const Cache *cache)
{
    if (!cache)
        return article;
    return cachedPaths(std::move(article), PictureFolder(cache->root()));
}

Article PictureReferences::cachedPaths(Article article, const PictureFolder &folder)
{
    // The cover is replaced even when its picture is absent, which leaves it empty.
    article.coverURL = localReference(article.coverURL, folder);
    // Most blocks carry no picture: the list of blocks is only copied once one of them changes.
    for (qsizetype i = 0; i < article.blocks.size(); ++i) {
        const QString &reference = article.blocks.at(i).assetURL;
        if (reference.isEmpty())
            continue;
        QString local = localReference(reference, folder);
        // A file URL that already points into this folder comes back equal, so publishing again
        // leaves the block list shared.
        if (local != reference)
            article.blocks[i].assetURL = std::move(local);
    }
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
        // A path shorter than 64 characters comes back whole, and its slashes then fail the name
        // test.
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

bool PictureReferences::samePictureless(const Article &a, const Article &b)
{
    if (a.blocks.size() != b.blocks.size())
        return false;
    for (qsizetype i = 0; i < a.blocks.size(); ++i) {
        ArticleBlock block = b.blocks.at(i);
        // Borrowing the other block's reference lets the whole-block comparison cover every field
        // except the picture.
        block.assetURL = a.blocks.at(i).assetURL;
        if (block != a.blocks.at(i))
            return false;
    }
    // Emptied by assignment: clearing a shared list would allocate.
    Article left = a;
    Article right = b;
    // The blocks were compared above, so only the remaining article fields are left to decide.
    left.blocks = {};
    right.blocks = {};
    left.coverURL = right.coverURL;
    return left == right;
}

PictureReferences::Change PictureReferences::changeOf(const Article &article, const Article &to)
{
    Change change {to.coverURL, {}};
    // Indexes are positions in both lists, so the result only makes sense when the blocks match in
    // order.
    for (qsizetype i = 0; i < to.blocks.size() && i < article.blocks.size(); ++i)
        if (article.blocks.at(i).assetURL != to.blocks.at(i).assetURL)
            change.blocks.append({i, to.blocks.at(i).assetURL});
    return change;
}

void PictureReferences::Change::writeInto(Article &article) const
{
    if (article.coverURL != coverURL)
        article.coverURL = coverURL;
    // Reading through at() first avoids detaching a shared list when nothing differs; an index
    // past the end is skipped.
    for (const auto &[index, reference] : blocks)
        if (index < article.blocks.size() && article.blocks.at(index).assetURL != reference)
            article.blocks[index].assetURL = reference;
}
