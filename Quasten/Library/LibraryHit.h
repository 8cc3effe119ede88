#pragma once

#include "Core/CancelToken.h"
#include "Library/Article.h"
#include "Library/Evidence.h"
#include "Library/Topic.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class BodySearchCache;
class FoldedTerm;

// One result of the library search: at most one per article and one per topic, identified by `id`
// ("article-" or "topic-" followed by the record's id).
struct LibraryHit {
    // What opening the hit shows: an article, one passage of an article's text, or a topic.
    class Target
    {
    public:
        enum class Kind { Article, Passage, Topic };

        Target() = default;
        static Target article(QString id) { return Target(Kind::Article, std::move(id), {}); }
        static Target passage(Evidence evidence)
        {
            QString id = evidence.articleId;
            return Target(Kind::Passage, std::move(id), std::move(evidence));
        }
        static Target topic(QString id) { return Target(Kind::Topic, std::move(id), {}); }

        Kind kind() const { return m_kind; }
        // The article's or the topic's id; a passage's article id.
        const QString &id() const { return m_id; }
        // Where a passage lies; empty for the other kinds.
        const Evidence &evidence() const { return m_evidence; }

        friend bool operator==(const Target &, const Target &) = default;

    private:
        Target(Kind kind, QString id, Evidence evidence)
            : m_kind(kind)
            , m_id(std::move(id))
            , m_evidence(std::move(evidence))
        {
        }

        Kind m_kind = Kind::Article;
        QString m_id;
        Evidence m_evidence;
    };

    // What the term found in one text: the text around it, the matched characters as they stand,
    // and the offset of the match (Unicode scalars of the NFC text before it).
    struct Match {
        QString snippet;
        QString match;
        qint64 offset = 0;
        friend bool operator==(const Match &, const Match &) = default;
    };

    QString id;
    Target target;
    QString title;
    QString field;
    QString snippet;
    QString match;

    friend bool operator==(const LibraryHit &, const LibraryHit &) = default;

    // Polled before each article, each body block and each topic: true ends the search with no hits.
    using Cancelled = std::function<bool()>;

    // The search itself, synchronous and without state: `term` as typed (it is trimmed here),
    // `articles` already filtered by the caller, `topics` empty when topics are not searched, and the
    // open library's body cache or none. Strong hits first, then weak ones, each in input order.
    static QList<LibraryHit> search(const QString &term, const QList<Article> &articles,
        const QList<Topic> &topics, BodySearchCache *cache, const Cancelled &cancelled = {});

    // `search` on a worker thread. The lists are the caller's copies (implicitly shared); the cache
    // is shared, so a search still running keeps the cache of a library the store has left. Never
    // throws; a cancelled search gives an empty list.
    static QCoro::Task<QList<LibraryHit>> find(QString term, QList<Article> articles, QList<Topic> topics,
        std::shared_ptr<BodySearchCache> cache, CancelToken cancel);

    // Matches one text: the first occurrence of the term with up to 20 characters before it and 42
    // after it, "…" marking text left out (characters are grapheme clusters).
    static std::optional<Match> lookup(const FoldedTerm &term, const QString &text);

    // Characters kept on each side of a match in a snippet.
    static constexpr qsizetype snippetBefore = 20;
    static constexpr qsizetype snippetAfter = 42;
};

Q_DECLARE_METATYPE(LibraryHit)
