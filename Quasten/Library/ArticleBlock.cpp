/*
 * Converts a block to and from JSON through one table of names and fields, and hashes the same
 * seven fields its comparison covers, so equal blocks hash alike.
 */
#include "Library/ArticleBlock.h"

using namespace Qt::StringLiterals;

namespace {
// A field left out here would be lost when an article is written and read back.
const auto members = std::tuple {Json::member("id"_L1, &ArticleBlock::id), Json::member("kind"_L1, &ArticleBlock::kind),
    Json::member("text"_L1, &ArticleBlock::text), Json::member("assetURL"_L1, &ArticleBlock::assetURL),
    Json::member("sourceURL"_L1, &ArticleBlock::sourceURL), Json::member("width"_L1, &ArticleBlock::width),
    Json::member("height"_L1, &ArticleBlock::height)};
} // namespace

size_t qHash(const ArticleBlock &value, size_t seed) noexcept
{
    seed = qHashMulti(
        seed, value.id, value.kind, value.text, value.assetURL, value.sourceURL, value.width, value.height);
    return seed;
}

ArticleBlock JsonCodec<ArticleBlock>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<ArticleBlock>::write(JsonWriter &out, const ArticleBlock &value)
{
    Json::writeRecord(out, value, members);
}
