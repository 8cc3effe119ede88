#include "Library/Snapshot.h"

using namespace Qt::StringLiterals;

Snapshot JsonCodec<Snapshot>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return Snapshot {Json::field<qint64>(object, "revision"_L1), Json::field<QList<Article>>(object, "articles"_L1),
        Json::field<QList<Topic>>(object, "topics"_L1), Json::field<QList<ReadingProgress>>(object, "progress"_L1)};
}

void JsonCodec<Snapshot>::write(JsonWriter &out, const Snapshot &value)
{
    out.beginObject();
    Json::put(out, "revision"_L1, value.revision);
    Json::put(out, "articles"_L1, value.articles);
    Json::put(out, "topics"_L1, value.topics);
    Json::put(out, "progress"_L1, value.progress);
    out.endObject();
}
