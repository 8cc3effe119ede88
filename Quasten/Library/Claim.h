#pragma once

#include "Library/Evidence.h"
#include "Core/Hashing.h"

#include <QList>
#include <QString>

#include <optional>

// A statement about a topic and the quotations that back it.
struct Claim {
    std::optional<QList<QString>> relatedTopicIDs {};
    QString text;
    QList<Evidence> evidence;

    friend bool operator==(const Claim &, const Claim &) = default;
};

size_t qHash(const Claim &value, size_t seed = 0) noexcept;

template<>
struct JsonCodec<Claim> {
    static Claim read(JsonReader &in);
    static void write(JsonWriter &out, const Claim &value);
};
