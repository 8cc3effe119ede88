#include "Library/ArticleBlock.h"

using namespace Qt::StringLiterals;

size_t qHash(const ArticleBlock &value, size_t seed) noexcept
{
    seed = qHashMulti(
        seed, value.id, value.kind, value.text, value.assetURL, value.sourceURL, value.width, value.height);
    return seed;
}

ArticleBlock JsonCodec<ArticleBlock>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return ArticleBlock {Json::field<QString>(object, "id"_L1), Json::field<QString>(object, "kind"_L1),
        Json::field<QString>(object, "text"_L1), Json::field<QString>(object, "assetURL"_L1),
        Json::field<QString>(object, "sourceURL"_L1), Json::field<qint64>(object, "width"_L1),
        Json::field<qint64>(object, "height"_L1)};
}

void JsonCodec<ArticleBlock>::write(JsonWriter &out, const ArticleBlock &value)
{
    out.beginObject();
    Json::put(out, "id"_L1, value.id);
    Json::put(out, "kind"_L1, value.kind);
    Json::put(out, "text"_L1, value.text);
    Json::put(out, "assetURL"_L1, value.assetURL);
    Json::put(out, "sourceURL"_L1, value.sourceURL);
    Json::put(out, "width"_L1, value.width);
    Json::put(out, "height"_L1, value.height);
    out.endObject();
}
