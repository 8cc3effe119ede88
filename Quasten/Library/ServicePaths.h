#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QUrl>

// The reading service's paths, spelt once for the store that calls them and for the fake service
// that answers them in tests. Ids go in as one path segment each, percent-encoded, so an id holding
// "/" or "?" can never reach another route.
namespace ServicePaths {

inline constexpr QLatin1StringView library {"/v1/library"};
inline constexpr QLatin1StringView sync {"/v1/sync"};
inline constexpr QLatin1StringView captures {"/v1/captures"};
inline constexpr QLatin1StringView capturePlan {"/v1/captures/plan"};
// Followed by a picture's name: its SHA-256 in lower-case hex.
inline constexpr QLatin1StringView assets {"/v1/assets/"};
// Followed by the account call's name.
inline constexpr QLatin1StringView auth {"/v1/auth/"};
inline constexpr QLatin1StringView articles {"/v1/articles/"};
inline constexpr QLatin1StringView versions {"/versions/"};

inline QString segment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The changes after `revision`.
inline QString syncAfter(qint64 revision)
{
    return QString(sync) + QStringLiteral("?after=") + QString::number(revision);
}

inline QString captureRetry(const QString &articleId)
{
    return QString(captures) + u'/' + segment(articleId) + QStringLiteral("/retry");
}

inline QString progress(const QString &articleId)
{
    return QStringLiteral("/v1/progress/") + segment(articleId);
}

inline QString personal(const QString &articleId)
{
    return QString(articles) + segment(articleId) + QStringLiteral("/personal");
}

inline QString version(const QString &articleId, const QString &versionId)
{
    return QString(articles) + segment(articleId) + QString(versions) + segment(versionId);
}

inline QString picture(const QString &name)
{
    return QString(assets) + segment(name);
}

} // namespace ServicePaths
