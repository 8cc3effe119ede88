#pragma once

#include "Library/Evidence.h"

#include <QMetaType>
#include <QString>

// One result of the library search (LibrarySearch): at most one per article and one per topic, identified by `id`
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

    QString id;
    Target target;
    QString title;
    QString field;
    QString snippet;
    QString match;

    friend bool operator==(const LibraryHit &, const LibraryHit &) = default;
};

Q_DECLARE_METATYPE(LibraryHit)
