#pragma once

#include "Core/Hashing.h"
#include "Core/Json.h"

#include <QList>
#include <QString>

// A quotation anchored in one version of one article; `offset` counts Unicode scalars of the
// block's NFC text.
struct Evidence {
    QString articleId;
    QString versionId;
    QString blockId;
    qint64 offset = 0;
    QString quote;

    friend bool operator==(const Evidence &, const Evidence &) = default;
};

size_t qHash(const Evidence &value, size_t seed = 0) noexcept;

template<>
struct JsonCodec<Evidence> {
    static Evidence read(JsonReader &in);
    static void write(JsonWriter &out, const Evidence &value);
};
