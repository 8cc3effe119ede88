/*
 * Reads, writes and hashes a saved article and answers two questions about its personal layer. One
 * table pairs each JSON name with its field, and reading and writing both go through it, so the
 * two directions cannot drift apart. The hash lists the fields by itself and has to be extended
 * separately.
 */
#include "Library/Article.h"

using namespace Qt::StringLiterals;

namespace {
// These names are also the ones in records already cached, so renaming one would make older
// records lose that field or fail to read.
const auto members = std::tuple {Json::member("id"_L1, &Article::id), Json::member("versionId"_L1, &Article::versionId),
    Json::member("title"_L1, &Article::title), Json::member("author"_L1, &Article::author),
    Json::member("sourceURL"_L1, &Article::sourceURL), Json::member("status"_L1, &Article::status),
    Json::member("failure"_L1, &Article::failure), Json::member("summary"_L1, &Article::summary),
    Json::member("commentary"_L1, &Article::commentary), Json::member("createdAt"_L1, &Article::createdAt),
    Json::member("sharedBy"_L1, &Article::sharedBy), Json::member("discoveryURL"_L1, &Article::discoveryURL),
    Json::member("knowledgeStatus"_L1, &Article::knowledgeStatus), Json::member("coverURL"_L1, &Article::coverURL),
    Json::member("points"_L1, &Article::points), Json::member("blocks"_L1, &Article::blocks),
    Json::member("captureSource"_L1, &Article::captureSource),
    Json::member("missingImages"_L1, &Article::missingImages),
    Json::member("deviceFallback"_L1, &Article::deviceFallback), Json::member("discoveries"_L1, &Article::discoveries),
    Json::member("personal"_L1, &Article::personal)};
} // namespace

size_t qHash(const Article &value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.id, value.versionId, value.title, value.author, value.sourceURL, value.status,
        value.failure, value.summary, value.commentary, value.createdAt, value.sharedBy, value.discoveryURL,
        value.knowledgeStatus, value.coverURL, value.points, value.blocks);
    // Each optional field's hash takes the previous result as its seed, so the order of these
    // lines is part of the value.
    seed = hashOptional(value.captureSource, seed);
    seed = hashOptional(value.missingImages, seed);
    seed = hashOptional(value.deviceFallback, seed);
    seed = hashOptional(value.discoveries, seed);
    seed = hashOptional(value.personal, seed);
    return seed;
}

Article JsonCodec<Article>::read(JsonReader &in)
{
    return Json::readRecord(in, members);
}

void JsonCodec<Article>::write(JsonWriter &out, const Article &value)
{
    Json::writeRecord(out, value, members);
}

QString Article::folderName() const
{
    // A personal layer with an empty folder gives the same "" as no layer.
    return personal ? personal->folder : QString();
}

bool Article::isActive() const
{
    return !personal || (!personal->archived && !personal->trashed);
}
