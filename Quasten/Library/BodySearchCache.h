#pragma once

#include <QCache>
#include <QMutex>
#include <QString>

struct Article;
class FoldedTerm;

// Body texts of articles kept for the library search, keyed by article id + "/" + version id. The
// store makes a new one for every library it opens, so no text outlives its library; only the
// search fills and reads it. Two searches may use one cache at once (one superseded and still
// finishing while the next runs), and QCache is not thread-safe, so every touch of it is locked.
class BodySearchCache
{
public:
    // 48 MiB of text; each entry costs its size in bytes as UTF-16.
    static constexpr qsizetype totalCostLimit = 50331648;
    // Articles shorter than this are searched block by block without a cache test.
    static constexpr qsizetype minimumBlocks = 5;

    BodySearchCache();

    // False only when the article's body certainly lacks the term (under the search's
    // comparison). Builds and keeps the joined body of an article of 5 blocks or more; a shorter
    // article answers true without touching the cache. Safe from any thread.
    bool mayContain(const FoldedTerm &term, const Article &article);
    bool mayContain(const QString &term, const Article &article);

    // Whether a joined body of that article version is kept.
    bool holds(const Article &article) const;

    static QString key(const Article &article);
    // Every block's text, picture captions included, one line feed between blocks.
    static QString joinedBody(const Article &article);

private:
    mutable QMutex m_lock;
    QCache<QString, QString> m_values;
};
