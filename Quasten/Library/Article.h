#pragma once

#include "Library/ArticleBlock.h"
#include "Library/ArticleStatus.h"
#include "Library/Discovery.h"
#include "Core/Hashing.h"
#include "Library/Personal.h"
#include "Library/ReadingProgress.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <optional>

// One saved article. `coverURL` and the blocks' `assetURL` hold service picture paths as the
// service sends them and the cache keeps them, and local file addresses in what the store publishes.
struct Article {
    QString id;
    QString versionId;
    QString title;
    QString author;
    QString sourceURL;
    ArticleStatus status;
    QString failure;
    QString summary;
    QString commentary;
    QString createdAt;
    QString sharedBy;
    QString discoveryURL;
    QString knowledgeStatus;
    QString coverURL;
    QList<QString> points;
    QList<ArticleBlock> blocks;
    std::optional<QString> captureSource {};
    std::optional<qint64> missingImages {};
    std::optional<QString> deviceFallback {};
    std::optional<QList<Discovery>> discoveries {};
    std::optional<Personal> personal {};

    // The personal layer's folder, "" without a personal layer.
    QString folderName() const;
    // Neither archived nor trashed; true without a personal layer.
    bool isActive() const;

    // How lists, cards and pages speak of the article, the same everywhere (defined with the views,
    // in Views/ArticlePresentation.cpp). Lengths shown count grapheme clusters.
    // The host of `sourceURL` as the link writes it, lower-cased (Unicode or punycode as written),
    // else `sourceURL` itself.
    QString sourceHost() const;
    // `title`, else `sourceHost`.
    QString displayTitle() const;
    // Author and host, the empty ones left out, joined by " · ".
    QString byline() const;
    // Author and the display title shortened to 18 characters.
    QString shortSource() const;
    // `createdAt` as "YYYY-MM-DDTHH:MM:SS[.fraction]" followed by "Z" or "±hhmm"; none otherwise.
    std::optional<QDateTime> captureDate() const;
    // `captureDate` relative to now ("3小时前", "昨天"), counted in the local zone.
    std::optional<QString> captureTime() const;
    std::optional<QString> captureTime(const QDateTime &now, const QTimeZone &zone) const;
    QString statusLabel() const;
    // The index in `blocks` of the progress's block, when the progress is of this article's version.
    std::optional<qsizetype> resumeIndex(const std::optional<ReadingProgress> &progress) const;
    QString resumeLabel(const std::optional<ReadingProgress> &progress) const;
    // The share read, 0 to 1, at the progress's position; the finished mark plays no part.
    double fractionRead(const std::optional<ReadingProgress> &progress) const;
    // File addresses of the cover and the picture blocks, in that order.
    QList<QUrl> localArtwork() const;

    friend bool operator==(const Article &, const Article &) = default;
};

size_t qHash(const Article &value, size_t seed = 0) noexcept;

template<>
struct JsonCodec<Article> {
    static Article read(JsonReader &in);
    static void write(JsonWriter &out, const Article &value);
};
