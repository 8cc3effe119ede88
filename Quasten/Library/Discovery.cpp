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

QJsonValue JsonCodec<Discovery>::write(const Discovery &value)
{
    QJsonObject object;
    Json::put(object, "url"_L1, value.url);
    Json::put(object, "author"_L1, value.author);
    Json::put(object, "commentary"_L1, value.commentary);
    return object;
}
