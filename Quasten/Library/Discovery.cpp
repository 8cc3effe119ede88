/*
 * Reads and writes a discovery as JSON through one member table, and hashes the three fields that
 * equality compares.
 */
#include "Library/Discovery.h"

using namespace Qt::StringLiterals;

namespace {
// Reading and writing share this table, so a changed key affects both directions.
const auto members = std::tuple {Json::member("url"_L1, &Discovery::url), Json::member("author"_L1, &Discovery::author),
    Json::member("commentary"_L1, &Discovery::commentary)};
} // namespace

size_t qHash(const Discovery &value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.url, value.author, value.commentary);
    return seed;
}

Discovery JsonCodec<Discovery>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<Discovery>::write(JsonWriter &out, const Discovery &value)
{
    Json::writeRecord(out, value, members);
}
