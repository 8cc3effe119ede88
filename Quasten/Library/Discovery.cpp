#include "Library/Discovery.h"

using namespace Qt::StringLiterals;

size_t qHash(const Discovery &value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.url, value.author, value.commentary);
    return seed;
}

Discovery JsonCodec<Discovery>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return Discovery {Json::field<QString>(object, "url"_L1), Json::field<QString>(object, "author"_L1),
        Json::field<QString>(object, "commentary"_L1)};
}

void JsonCodec<Discovery>::write(JsonWriter &out, const Discovery &value)
{
    out.beginObject();
    Json::put(out, "url"_L1, value.url);
    Json::put(out, "author"_L1, value.author);
    Json::put(out, "commentary"_L1, value.commentary);
    out.endObject();
}
