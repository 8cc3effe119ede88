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

void JsonCodec<Highlight>::write(JsonWriter &out, const Highlight &value)
{
    out.beginObject();
    Json::put(out, "blockId"_L1, value.blockId);
    Json::put(out, "offset"_L1, value.offset);
    Json::put(out, "quote"_L1, value.quote);
    Json::put(out, "note"_L1, value.note);
    out.endObject();
}
