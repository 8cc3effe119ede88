#pragma once

#include "Library/Article.h"
#include "Core/Json.h"
#include "Library/ReadingProgress.h"
#include "Library/Snapshot.h"
#include "Library/Topic.h"

#include <QList>
#include <QString>

// The service's answer to "what changed after revision N": the records that are new or changed,
// the identifiers of the records that went away, the revision the answer brings the library to,
// and whether the lists are the whole library instead of changes.
struct LibraryDelta {
    // Identifiers removed since the client's revision: article ids, topic ids, and the article ids
    // whose reading-progress record went away.
    struct Removed {
        QList<QString> articles;
        QList<QString> topics;
        QList<QString> progress;

        friend bool operator==(const Removed &, const Removed &) = default;
    };

    bool reset = false;
    Removed removed;
    qint64 revision = 0;
    QList<Article> articles;
    QList<Topic> topics;
    QList<ReadingProgress> progress;

    // The library after this delta, from the snapshot it was asked against. Pure and total: a
    // removed id that is not there is ignored, and nothing here can fail.
    Snapshot applying(const Snapshot &snapshot) const;

    friend bool operator==(const LibraryDelta &, const LibraryDelta &) = default;
};

template<>
struct JsonCodec<LibraryDelta::Removed> {
    static LibraryDelta::Removed read(JsonReader &in);
    static void write(JsonWriter &out, const LibraryDelta::Removed &value);
};

template<>
struct JsonCodec<LibraryDelta> {
    static LibraryDelta read(JsonReader &in);
    static void write(JsonWriter &out, const LibraryDelta &value);
};
