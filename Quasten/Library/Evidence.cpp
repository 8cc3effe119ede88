#include "Library/Evidence.h"

using namespace Qt::StringLiterals;

size_t qHash(const Evidence &value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.articleId, value.versionId, value.blockId, value.offset, value.quote);
    return seed;
}

Evidence JsonCodec<Evidence>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return Evidence {Json::field<QString>(object, "articleId"_L1), Json::field<QString>(object, "versionId"_L1),
        Json::field<QString>(object, "blockId"_L1), Json::field<qint64>(object, "offset"_L1),
        Json::field<QString>(object, "quote"_L1)};
}

void JsonCodec<Evidence>::write(JsonWriter &out, const Evidence &value)
{
    out.beginObject();
    Json::put(out, "articleId"_L1, value.articleId);
    Json::put(out, "versionId"_L1, value.versionId);
    Json::put(out, "blockId"_L1, value.blockId);
    Json::put(out, "offset"_L1, value.offset);
    Json::put(out, "quote"_L1, value.quote);
    out.endObject();
}
