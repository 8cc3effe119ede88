/*
 * Labels, hashes and converts topics to and from JSON; one member table serves both reading and
 * writing, so their keys cannot drift apart.
 */
#include "Library/Topic.h"

using namespace Qt::StringLiterals;

namespace {
// A field left out of this table is neither read nor written.
const auto members = std::tuple {Json::member("id"_L1, &Topic::id), Json::member("name"_L1, &Topic::name),
    Json::member("kind"_L1, &Topic::kind), Json::member("synthesis"_L1, &Topic::synthesis),
    Json::member("claims"_L1, &Topic::claims), Json::member("evidence"_L1, &Topic::evidence),
    Json::member("mentions"_L1, &Topic::mentions)};
} // namespace

QString Topic::kindLabel() const
{
    if (kind == "person"_L1 || kind == u"人物"_s)
        return u"人物"_s;
    if (kind == "concept"_L1 || kind == u"概念"_s)
        return u"概念"_s;
    return kind;
}

size_t qHash(const Topic &value, size_t seed) noexcept
{
    // Covers the same seven fields the defaulted equality compares, so equal topics hash alike; a
    // hashed field must also be a compared one.
    seed = qHashMulti(
        seed, value.id, value.name, value.kind, value.synthesis, value.claims, value.evidence, value.mentions);
    return seed;
}

Topic JsonCodec<Topic>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<Topic>::write(JsonWriter &out, const Topic &value)
{
    Json::writeRecord(out, value, members);
}
