#pragma once

#include "Library/Article.h"
#include "Library/ReadingProgress.h"

#include <QList>
#include <QMap>
#include <QString>

// The orders of the shelf pages' lists, worked out afresh from the library on each call. Texts are
// compared by the code points of their NFC form, each normalised once per sort.
class ShelfOrder
{
public:
    // How many of the latest captures the home page shows.
    static constexpr int latestCount = 5;
    // Positions in `articles` by capture time, newest first; equal times by the larger id first.
    static QList<int> captureOrder(const QList<Article> &articles);
    // The most recent captures, at most latestCount, newest first; not archived or trashed.
    static QList<Article> latest(const QList<Article> &articles);
    // The articles in progress, newest progress first (equal times: the smaller id first); not
    // archived or trashed, ready, unfinished, with a position in this version.
    static QList<Article> reading(const QList<Article> &articles, const QMap<QString, ReadingProgress> &progress);
};
