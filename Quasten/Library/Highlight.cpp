#include "Library/Highlight.h"

using namespace Qt::StringLiterals;

size_t qHash(const Highlight &value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.blockId, value.offset, value.quote, value.note);
    return seed;
}

Highlight JsonCodec<Highlight>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return Highlight {Json::field<QString>(object, "blockId"_L1), Json::field<qint64>(object, "offset"_L1),
        Json::field<QString>(object, "quote"_L1), Json::field<QString>(object, "note"_L1)};
}

QJsonValue JsonCodec<Highlight>::write(const Highlight &value)
{
    QJsonObject object;
    Json::put(object, "blockId"_L1, value.blockId);
    Json::put(object, "offset"_L1, value.offset);
    Json::put(object, "quote"_L1, value.quote);
    Json::put(object, "note"_L1, value.note);
    return object;
}
