#pragma once

#include "Library/Article.h"
#include "Library/PictureFolder.h"
#include "Library/PictureReferences.h"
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
    // An article that comes out as its namesake in `published` but for where its pictures point:
    // listed in `articles` as published, with the references it takes here. Publishing takes the
    // published article over and writes them into it, rather than a copy with blocks of its own
    // living beside it until the old list goes: after a first pass, that is every article.
    struct Pictures {
        qsizetype at = 0; // in `articles`
        qsizetype from = 0; // in `published`
        PictureReferences::Change change;
    };

    QList<Article> articles;
    QMap<QString, ReadingProgress> progress;
    QList<Pictures> pictures;

    static Publication of(const Snapshot &snapshot, const std::optional<PictureFolder> &pictures,
        const QList<Article> &published = {});
};
