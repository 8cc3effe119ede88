#include "Library/Personal.h"

using namespace Qt::StringLiterals;

size_t qHash(const Personal &value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.revision, value.folder, value.archived, value.trashed, value.note, value.highlights);
    return seed;
}

Personal JsonCodec<Personal>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return Personal {Json::field<qint64>(object, "revision"_L1), Json::field<QString>(object, "folder"_L1),
        Json::field<bool>(object, "archived"_L1), Json::field<bool>(object, "trashed"_L1),
        Json::field<QString>(object, "note"_L1), Json::field<QList<Highlight>>(object, "highlights"_L1)};
}

void JsonCodec<Personal>::write(JsonWriter &out, const Personal &value)
{
    out.beginObject();
    Json::put(out, "revision"_L1, value.revision);
    Json::put(out, "folder"_L1, value.folder);
    Json::put(out, "archived"_L1, value.archived);
    Json::put(out, "trashed"_L1, value.trashed);
    Json::put(out, "note"_L1, value.note);
    Json::put(out, "highlights"_L1, value.highlights);
    out.endObject();
}
