#pragma once

#include "Core/CancelToken.h"
#include "Library/Article.h"
#include "Library/LibraryHit.h"
#include "Library/Topic.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class BodySearchCache;
class FoldedTerm;

// The library search: at most one hit per article and one per topic, strong hits first.
namespace LibrarySearch {

// What the term found in one text: the text around it, the matched characters as they stand,
// and the offset of the match (Unicode scalars of the NFC text before it).
struct Match {
    QString snippet;
    QString match;
    qint64 offset = 0;
    friend bool operator==(const Match &, const Match &) = default;
};

// Polled before each article, each body block and each topic: true ends the search with no hits.
using Cancelled = std::function<bool()>;

// Characters kept on each side of a match in a snippet.
inline constexpr qsizetype snippetBefore = 20;
inline constexpr qsizetype snippetAfter = 42;

// The search itself, synchronous and without state: `term` as typed (it is trimmed here),
// `articles` already filtered by the caller, `topics` empty when topics are not searched, and the
// open library's body cache or none. Strong hits first, then weak ones, each in input order.
QList<LibraryHit> search(const QString &term, const QList<Article> &articles, const QList<Topic> &topics,
    BodySearchCache *cache, const Cancelled &cancelled = {});

// `search` on a worker thread. The lists are the caller's copies (implicitly shared); the cache
// is shared, so a search still running keeps the cache of a library the store has left. Never
// throws; a cancelled search gives an empty list.
QCoro::Task<QList<LibraryHit>> find(QString term, QList<Article> articles, QList<Topic> topics,
    std::shared_ptr<BodySearchCache> cache, CancelToken cancel);

// Matches one text: the first occurrence of the term with up to 20 characters before it and 42
// after it, "…" marking text left out (characters are grapheme clusters).
std::optional<Match> lookup(const FoldedTerm &term, const QString &text);

} // namespace LibrarySearch
