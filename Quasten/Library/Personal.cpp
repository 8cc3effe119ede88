/*
 * JSON and hashing for an article's personal layer. Reading and writing share one member table, so
 * a field left out of it is not stored.
 */
#include "Library/Personal.h"

using namespace Qt::StringLiterals;

namespace {
const auto members
    = std::tuple {Json::member("revision"_L1, &Personal::revision), Json::member("folder"_L1, &Personal::folder),
        Json::member("archived"_L1, &Personal::archived), Json::member("trashed"_L1, &Personal::trashed),
        Json::member("note"_L1, &Personal::note), Json::member("highlights"_L1, &Personal::highlights)};
} // namespace

size_t qHash(const Personal &value, size_t seed) noexcept
{
    // Covers the same six fields the defaulted equality compares, so equal layers hash alike.
    seed = qHashMulti(seed, value.revision, value.folder, value.archived, value.trashed, value.note, value.highlights);
    return seed;
}

Personal JsonCodec<Personal>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<Personal>::write(JsonWriter &out, const Personal &value)
{
    Json::writeRecord(out, value, members);
}
