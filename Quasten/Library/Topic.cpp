#include "Library/Topic.h"

using namespace Qt::StringLiterals;

size_t qHash(const Topic &value, size_t seed) noexcept
{
    seed = qHashMulti(
        seed, value.id, value.name, value.kind, value.synthesis, value.claims, value.evidence, value.mentions);
    return seed;
}

Topic JsonCodec<Topic>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return Topic {Json::field<QString>(object, "id"_L1), Json::field<QString>(object, "name"_L1),
        Json::field<QString>(object, "kind"_L1), Json::field<QString>(object, "synthesis"_L1),
        Json::field<QList<Claim>>(object, "claims"_L1), Json::field<QList<Evidence>>(object, "evidence"_L1),
        Json::field<QList<Evidence>>(object, "mentions"_L1)};
}

void JsonCodec<Topic>::write(JsonWriter &out, const Topic &value)
{
    out.beginObject();
    Json::put(out, "id"_L1, value.id);
    Json::put(out, "name"_L1, value.name);
    Json::put(out, "kind"_L1, value.kind);
    Json::put(out, "synthesis"_L1, value.synthesis);
    Json::put(out, "claims"_L1, value.claims);
    Json::put(out, "evidence"_L1, value.evidence);
    Json::put(out, "mentions"_L1, value.mentions);
    out.endObject();
}
