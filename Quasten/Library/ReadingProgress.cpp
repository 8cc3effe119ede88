/*
 * Hashes reading positions and converts them to and from JSON, with one member table serving both
 * directions.
 */
#include "Library/ReadingProgress.h"

using namespace Qt::StringLiterals;

namespace {
// Reading and writing share these keys, so renaming one also changes which stored or received
// records can be read.
const auto members = std::tuple {Json::member("articleId"_L1, &ReadingProgress::articleId),
    Json::member("versionId"_L1, &ReadingProgress::versionId), Json::member("blockId"_L1, &ReadingProgress::blockId),
    Json::member("offset"_L1, &ReadingProgress::offset), Json::member("finished"_L1, &ReadingProgress::finished),
    Json::member("updatedAt"_L1, &ReadingProgress::updatedAt), Json::member("revision"_L1, &ReadingProgress::revision)};
} // namespace

// Takes in all seven fields that the defaulted equality compares, so equal records hash alike
// under the same seed.
size_t qHash(const ReadingProgress &value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.articleId, value.versionId, value.blockId, value.offset, value.finished,
        value.updatedAt, value.revision);
    return seed;
}

ReadingProgress JsonCodec<ReadingProgress>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<ReadingProgress>::write(JsonWriter &out, const ReadingProgress &value)
{
    Json::writeRecord(out, value, members);
}
