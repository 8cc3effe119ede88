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

QJsonValue JsonCodec<Topic>::write(const Topic &value)
{
    QJsonObject object;
    Json::put(object, "id"_L1, value.id);
    Json::put(object, "name"_L1, value.name);
    Json::put(object, "kind"_L1, value.kind);
    Json::put(object, "synthesis"_L1, value.synthesis);
    Json::put(object, "claims"_L1, value.claims);
    Json::put(object, "evidence"_L1, value.evidence);
    Json::put(object, "mentions"_L1, value.mentions);
    return object;
}
