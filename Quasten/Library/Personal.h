/*
 * The value type for an article's personal layer, with its equality, hash and JSON codec.
 */
#pragma once

#include "Core/Hashing.h"
#include "Library/Highlight.h"

#include <QList>
#include <QString>

// The user's own layer on one article.
struct Personal {
    // PersonalLayers shows a layer only if this exceeds the shown one's; no layer counts as 0.
    qint64 revision {0};
    QString folder {};
    bool archived {false};
    bool trashed {false};
    QString note {};
    QList<Highlight> highlights {};

    friend bool operator==(const Personal &, const Personal &) = default;
};

size_t qHash(const Personal &value, size_t seed = 0) noexcept;

template<>
struct JsonCodec<Personal> {
    static Personal read(JsonReader &in);
    static void write(JsonWriter &out, const Personal &value);
};
