/*
 * Reads and writes a quotation's anchor as JSON through one member table, and hashes the same five
 * fields.
 */
#include "Library/Evidence.h"

using namespace Qt::StringLiterals;

namespace {
const auto members = std::tuple {Json::member("articleId"_L1, &Evidence::articleId),
    Json::member("versionId"_L1, &Evidence::versionId), Json::member("blockId"_L1, &Evidence::blockId),
    Json::member("offset"_L1, &Evidence::offset), Json::member("quote"_L1, &Evidence::quote)};
} // namespace

size_t qHash(const Evidence &value, size_t seed) noexcept
{
    // The offset takes part, so the same quote found twice in one block gives two distinct values,
    // as equality requires.
    seed = qHashMulti(seed, value.articleId, value.versionId, value.blockId, value.offset, value.quote);
    return seed;
}

Evidence JsonCodec<Evidence>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<Evidence>::write(JsonWriter &out, const Evidence &value)
{
    Json::writeRecord(out, value, members);
}
