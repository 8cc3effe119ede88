#pragma once

#include "Library/Article.h"
#include "Library/PictureFolder.h"
#include "Library/ReadingProgress.h"
#include "Library/Snapshot.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// What publishing a snapshot makes of it, worked out apart from announcing it: the articles with
// their pictures in `pictures` (as they are without a folder), and the newest position of each
// article. Pure, so that a large library's can be prepared on a worker thread. An article that comes
// out equal to its namesake in `published` is that one, shared rather than held twice.
struct Publication {
    QList<Article> articles;
    QMap<QString, ReadingProgress> progress;

    static Publication of(const Snapshot &snapshot, const std::optional<PictureFolder> &pictures,
        const QList<Article> &published = {});
};
