#include "Library/ReadingProgress.h"

using namespace Qt::StringLiterals;

size_t qHash(const ReadingProgress &value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.articleId, value.versionId, value.blockId, value.offset, value.finished,
        value.updatedAt, value.revision);
    return seed;
}

ReadingProgress JsonCodec<ReadingProgress>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return ReadingProgress {Json::field<QString>(object, "articleId"_L1), Json::field<QString>(object, "versionId"_L1),
        Json::field<QString>(object, "blockId"_L1), Json::field<qint64>(object, "offset"_L1),
        Json::field<bool>(object, "finished"_L1), Json::field<QString>(object, "updatedAt"_L1),
        Json::field<qint64>(object, "revision"_L1)};
}

void JsonCodec<ReadingProgress>::write(JsonWriter &out, const ReadingProgress &value)
{
    out.beginObject();
    Json::put(out, "articleId"_L1, value.articleId);
    Json::put(out, "versionId"_L1, value.versionId);
    Json::put(out, "blockId"_L1, value.blockId);
    Json::put(out, "offset"_L1, value.offset);
    Json::put(out, "finished"_L1, value.finished);
    Json::put(out, "updatedAt"_L1, value.updatedAt);
    Json::put(out, "revision"_L1, value.revision);
    out.endObject();
}
