#pragma once

#include "Library/Evidence.h"

#include <QString>

#include <memory>

class ReadingSession;

// One page on the window's trail, over the shelf page.
class Destination
{
public:
    enum class Kind {
        // An article's capture status page; `id` is the article id.
        Article,
        // The reader for an opened article; `session` holds its reading session.
        Reader,
        // A topic page; `id` is the topic id.
        Topic,
        // The read-only evidence reader.
        Evidence,
        // The list of all articles in progress.
        AllReading,
    };

    Destination() = default;

    static Destination article(QString id) { return Destination(Kind::Article, std::move(id)); }
    static Destination reader(std::shared_ptr<ReadingSession> session);
    static Destination topic(QString id) { return Destination(Kind::Topic, std::move(id)); }
    static Destination evidence(::Evidence evidence);
    static Destination allReading() { return Destination(Kind::AllReading); }

    Kind kind() const { return m_kind; }
    // The article or topic id; empty for the other cases.
    const QString &id() const { return m_id; }
    // The reading session of a reader entry; null for the other cases.
    const std::shared_ptr<ReadingSession> &session() const { return m_session; }
    // The passage of an evidence entry; empty for the other cases.
    const ::Evidence &evidenceValue() const { return m_evidence; }

    bool isReader() const { return m_kind == Kind::Reader; }

    // Reader entries are the same entry when they hold the same reading session.
    friend bool operator==(const Destination &a, const Destination &b)
    {
        return a.m_kind == b.m_kind && a.m_id == b.m_id && a.m_session == b.m_session
            && a.m_evidence == b.m_evidence;
    }

private:
    explicit Destination(Kind kind, QString id = {})
        : m_kind(kind)
        , m_id(std::move(id))
    {
    }

    Kind m_kind = Kind::AllReading;
    QString m_id;
    std::shared_ptr<ReadingSession> m_session;
    ::Evidence m_evidence;
};
