#pragma once

#include "Library/Article.h"
#include "Library/ReadingProgress.h"
#include "Library/Topic.h"

#include <QList>
#include <QString>

// The whole library at one service revision; articles in display order.
struct Snapshot {
    qint64 revision = 0;
    QList<Article> articles;
    QList<Topic> topics;
    QList<ReadingProgress> progress;
};

template<>
struct JsonCodec<Snapshot> {
    static Snapshot read(JsonReader &in);
    static void write(JsonWriter &out, const Snapshot &value);
};
