/*
 * A plain record of where an article turned up, with the equality, hash and JSON codec that
 * containers and documents need.
 */
#pragma once

#include "Core/Hashing.h"
#include "Core/Json.h"

#include <QList>
#include <QString>

// One place where an article was found.
struct Discovery {
    QString url;
    QString author;
    QString commentary;

    friend bool operator==(const Discovery &, const Discovery &) = default;
};

// A field added to the record belongs here only if equality compares it.
size_t qHash(const Discovery &value, size_t seed = 0) noexcept;

template<>
struct JsonCodec<Discovery> {
    static Discovery read(JsonReader &in);
    static void write(JsonWriter &out, const Discovery &value);
};
