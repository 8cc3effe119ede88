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

    friend bool operator==(const Article &, const Article &) = default;
};

size_t qHash(const Article &value, size_t seed = 0) noexcept;

template<>
struct JsonCodec<Article> {
    static Article read(JsonReader &in);
    static void write(JsonWriter &out, const Article &value);
};
