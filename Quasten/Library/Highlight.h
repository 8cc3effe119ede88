#pragma once

#include "Core/Hashing.h"
#include "Core/Json.h"

#include <QList>
#include <QString>

// A marked passage; `offset` counts Unicode scalars of the block's NFC text.
struct Highlight {
    QString blockId;
    qint64 offset = 0;
    QString quote;
    QString note {};

    friend bool operator==(const Highlight &, const Highlight &) = default;
};

size_t qHash(const Highlight &value, size_t seed = 0) noexcept;

template<>
struct JsonCodec<Highlight> {
    static Highlight read(JsonReader &in);
    static void write(JsonWriter &out, const Highlight &value);
};
