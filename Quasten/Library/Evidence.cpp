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

QJsonValue JsonCodec<Evidence>::write(const Evidence &value)
{
    QJsonObject object;
    Json::put(object, "articleId"_L1, value.articleId);
    Json::put(object, "versionId"_L1, value.versionId);
    Json::put(object, "blockId"_L1, value.blockId);
    Json::put(object, "offset"_L1, value.offset);
    Json::put(object, "quote"_L1, value.quote);
    return object;
}
