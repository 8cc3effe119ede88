#include "Library/Claim.h"

using namespace Qt::StringLiterals;

size_t qHash(const Claim &value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.text, value.evidence);
    seed = hashOptional(value.relatedTopicIDs, seed);
    return seed;
}

Claim JsonCodec<Claim>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return Claim {Json::field<std::optional<QList<QString>>>(object, "relatedTopicIDs"_L1),
        Json::field<QString>(object, "text"_L1), Json::field<QList<Evidence>>(object, "evidence"_L1)};
}

void JsonCodec<Claim>::write(JsonWriter &out, const Claim &value)
{
    out.beginObject();
    Json::put(out, "relatedTopicIDs"_L1, value.relatedTopicIDs);
    Json::put(out, "text"_L1, value.text);
    Json::put(out, "evidence"_L1, value.evidence);
    out.endObject();
}
