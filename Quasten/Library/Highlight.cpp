/*
 * Reads and writes a marked passage as JSON through one member table, and hashes the same four
 * fields.
 */
#include "Library/Highlight.h"

using namespace Qt::StringLiterals;

namespace {
const auto members
    = std::tuple {Json::member("blockId"_L1, &Highlight::blockId), Json::member("offset"_L1, &Highlight::offset),
        Json::member("quote"_L1, &Highlight::quote), Json::member("note"_L1, &Highlight::note)};
} // namespace

size_t qHash(const Highlight &value, size_t seed) noexcept
{
    // The note is included, so editing it changes the hash: a highlight used as a hash key must be
    // reinserted.
    seed = qHashMulti(seed, value.blockId, value.offset, value.quote, value.note);
    return seed;
}

Highlight JsonCodec<Highlight>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<Highlight>::write(JsonWriter &out, const Highlight &value)
{
    Json::writeRecord(out, value, members);
}
