#pragma once

#include "Core/Hashing.h"
#include "Core/Json.h"

#include <QList>
#include <QString>

// One block of an article's text, addressed by its id within the article.
struct ArticleBlock {
    QString id;
    QString kind;
    QString text;
    QString assetURL;
    QString sourceURL;
    qint64 width = 0;
    qint64 height = 0;

    friend bool operator==(const ArticleBlock &, const ArticleBlock &) = default;
};

size_t qHash(const ArticleBlock &value, size_t seed = 0) noexcept;

template<>
struct JsonCodec<ArticleBlock> {
    static ArticleBlock read(JsonReader &in);
    static void write(JsonWriter &out, const ArticleBlock &value);
};
