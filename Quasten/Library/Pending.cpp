#include "Library/Pending.h"

using namespace Qt::StringLiterals;

Pending JsonCodec<Pending>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return Pending {
        Json::field<QString>(object, "operationId"_L1), Json::field<ReadingProgress>(object, "progress"_L1)};
}

QJsonValue JsonCodec<Pending>::write(const Pending &value)
{
    QJsonObject object;
    Json::put(object, "operationId"_L1, value.operationId);
    Json::put(object, "progress"_L1, value.progress);
    return object;
}
