#include "Library/Snapshot.h"

using namespace Qt::StringLiterals;

Snapshot JsonCodec<Snapshot>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return Snapshot {Json::field<qint64>(object, "revision"_L1), Json::field<QList<Article>>(object, "articles"_L1),
        Json::field<QList<Topic>>(object, "topics"_L1), Json::field<QList<ReadingProgress>>(object, "progress"_L1)};
}

QJsonValue JsonCodec<Snapshot>::write(const Snapshot &value)
{
    QJsonObject object;
    Json::put(object, "revision"_L1, value.revision);
    Json::put(object, "articles"_L1, value.articles);
    Json::put(object, "topics"_L1, value.topics);
    Json::put(object, "progress"_L1, value.progress);
    return object;
}
