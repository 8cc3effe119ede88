#pragma once

#include "Library/Claim.h"
#include "Core/Hashing.h"

#include <QList>
#include <QString>

// An extracted topic with its synthesis, claims and the passages that discuss or mention it.
struct Topic {
    QString id;
    QString name;
    QString kind;
    QString synthesis;
    QList<Claim> claims;
    QList<Evidence> evidence;
    QList<Evidence> mentions;

    // The word the views show for `kind`: the service names people and concepts in English or in
    // Chinese, and both read "人物" or "概念"; any other kind is shown as stored. Exact comparisons.
    QString kindLabel() const;

    friend bool operator==(const Topic &, const Topic &) = default;
};

size_t qHash(const Topic &value, size_t seed = 0) noexcept;

template<>
struct JsonCodec<Topic> {
    static Topic read(JsonReader &in);
    static void write(JsonWriter &out, const Topic &value);
};
