#pragma once

#include "Library/ReadingProgress.h"

#include <QList>
#include <QString>

// One queued progress write, as the local cache keeps it. `operationId` stays the same for every
// attempt of the write so the service applies it once.
struct Pending {
    QString operationId;
    ReadingProgress progress;

    friend bool operator==(const Pending &, const Pending &) = default;
};

template<>
struct JsonCodec<Pending> {
    static Pending read(JsonReader &in);
    static void write(JsonWriter &out, const Pending &value);
};
