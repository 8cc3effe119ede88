#pragma once

#include "Core/Hashing.h"
#include "Core/Json.h"

#include <QList>
#include <QString>

// The reading position in one article version. In a queued write, `revision` holds the base
// revision the write is made against.
struct ReadingProgress {
    QString articleId;
    QString versionId;
    QString blockId;
    qint64 offset = 0;
    bool finished = false;
    QString updatedAt;
    qint64 revision = 0;

    friend bool operator==(const ReadingProgress &, const ReadingProgress &) = default;
};

size_t qHash(const ReadingProgress &value, size_t seed = 0) noexcept;

template<>
struct JsonCodec<ReadingProgress> {
    static ReadingProgress read(JsonReader &in);
    static void write(JsonWriter &out, const ReadingProgress &value);
};
