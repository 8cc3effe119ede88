/*
 * Reads and writes a claim as JSON through one member table, and hashes it over the fields its
 * equality compares.
 */
#include "Library/Claim.h"

using namespace Qt::StringLiterals;

namespace {
const auto members = std::tuple {Json::member("relatedTopicIDs"_L1, &Claim::relatedTopicIDs),
    Json::member("text"_L1, &Claim::text), Json::member("evidence"_L1, &Claim::evidence)};
} // namespace

size_t qHash(const Claim &value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.text, value.evidence);
    // The running seed goes through both steps, so the optional list's hash builds on the text and
    // evidence.
    seed = hashOptional(value.relatedTopicIDs, seed);
    return seed;
}

Claim JsonCodec<Claim>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<Claim>::write(JsonWriter &out, const Claim &value)
{
    Json::writeRecord(out, value, members);
}
