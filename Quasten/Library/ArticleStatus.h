#pragma once

#include "Core/Json.h"

#include <QHashFunctions>
#include <QString>

// What the service says of an article's text, read once from its word for it: "ready", the text is
// fetched; "failed", fetching failed and only the link remains; "pending", not fetched yet. Any
// other word (or none) means not fetched yet as well, and is kept as it came, so that an article is
// written back exactly as it was read.
class ArticleStatus
{
public:
    enum Value : quint8 { Other, Pending, Ready, Failed };

    // No word: "" as written.
    ArticleStatus() = default;
    // The service's own word for `value` (implicit, so that `status == ArticleStatus::Ready` reads).
    ArticleStatus(Value value)
        : m_value(value)
    {
    }

    static ArticleStatus fromText(const QString &text)
    {
        if (text == QLatin1StringView("ready"))
            return Ready;
        if (text == QLatin1StringView("failed"))
            return Failed;
        if (text == QLatin1StringView("pending"))
            return Pending;
        ArticleStatus other;
        other.m_other = text;
        return other;
    }

    Value value() const { return m_value; }

    QString text() const
    {
        switch (m_value) {
        case Pending:
            return QStringLiteral("pending");
        case Ready:
            return QStringLiteral("ready");
        case Failed:
            return QStringLiteral("failed");
        case Other:
            break;
        }
        return m_other;
    }

    friend bool operator==(const ArticleStatus &, const ArticleStatus &) = default;

private:
    Value m_value = Other;
    // The word of an `Other`.
    QString m_other;
};

inline size_t qHash(const ArticleStatus &value, size_t seed = 0) noexcept
{
    return qHash(value.text(), seed);
}

template<>
struct JsonCodec<ArticleStatus> {
    static ArticleStatus read(JsonReader &in) { return ArticleStatus::fromText(in.readString()); }
    static void write(JsonWriter &out, const ArticleStatus &value) { out.value(value.text()); }
};
