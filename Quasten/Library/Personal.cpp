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

QJsonValue JsonCodec<Personal>::write(const Personal &value)
{
    QJsonObject object;
    Json::put(object, "revision"_L1, value.revision);
    Json::put(object, "folder"_L1, value.folder);
    Json::put(object, "archived"_L1, value.archived);
    Json::put(object, "trashed"_L1, value.trashed);
    Json::put(object, "note"_L1, value.note);
    Json::put(object, "highlights"_L1, value.highlights);
    return object;
}
