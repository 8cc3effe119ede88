#include "Library/Pending.h"

using namespace Qt::StringLiterals;

Pending JsonCodec<Pending>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return Pending {
        Json::field<QString>(object, "operationId"_L1), Json::field<ReadingProgress>(object, "progress"_L1)};
}

void JsonCodec<Pending>::write(JsonWriter &out, const Pending &value)
{
    out.beginObject();
    Json::put(out, "operationId"_L1, value.operationId);
    Json::put(out, "progress"_L1, value.progress);
    out.endObject();
}
