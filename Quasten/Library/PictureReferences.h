#pragma once

#include "Library/Article.h"
#include "Library/PictureFolder.h"

#include <QList>
#include <QString>

#include <utility>

class Cache;

// The two forms of a picture reference. The service names a picture "/v1/assets/<64 lower-case
// hexadecimal digits>", the SHA-256 of its bytes; the downloaded picture is the file of that name
// directly in the library's cache folder. What the store publishes holds the file URL of a picture
// that is on disk or the empty text, so views never load a picture from the network.
//
// Only a name of exactly 64 lower-case hexadecimal digits is ever looked up on disk, so no reference
// can name a file outside the library folder.
class PictureReferences
{
public:
    // Whether `name` can be a picture file's name.
    static bool isPictureName(const QString &name);

    // The published form of one reference: the file URL of its picture in `root` when that file
    // exists, else the empty text. Service paths and file URLs of an earlier cache folder are both
    // found by their last path segment; anything else becomes the empty text.
    static QString localReference(const QString &reference, const QString &root);
    static QString localReference(const QString &reference, const PictureFolder &folder);

    // `article` with its cover and every block's picture rewritten to the published form. Without
    // an open cache the article is returned unchanged.
    static Article cachedPaths(Article article, const Cache *cache);
    static Article cachedPaths(Article article, const PictureFolder &folder);

    // Whether one of the article's service picture paths has no file in the cache folder yet. A path
    // whose last 64 characters are not a picture name counts as missing without a look at the disk.
    static bool needsPictures(const Article &article, const Cache &local);
    static bool needsPictures(const Article &article, const PictureFolder &folder);

    // Whether `a` and `b` are one article but for where their pictures point (the same blocks).
    static bool samePictureless(const Article &a, const Article &b);

    // Where an article's pictures point in another form of it: its cover, and the blocks whose
    // reference differs. Written into the article, it touches only those blocks, so a list of blocks
    // that no other article shares is changed where it lies rather than copied.
    struct Change {
        QString coverURL;
        QList<std::pair<qsizetype, QString>> blocks;
        void writeInto(Article &article) const;
    };
    // From `article` to `to`, an article `samePictureless` holds equal to it.
    static Change changeOf(const Article &article, const Article &to);
};
