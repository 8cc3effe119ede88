#include "Library/Article.h"

using namespace Qt::StringLiterals;

size_t qHash(const Article &value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.id, value.versionId, value.title, value.author, value.sourceURL, value.status,
        value.failure, value.summary, value.commentary, value.createdAt, value.sharedBy, value.discoveryURL,
        value.knowledgeStatus, value.coverURL, value.points, value.blocks);
    seed = hashOptional(value.captureSource, seed);
    seed = hashOptional(value.missingImages, seed);
    seed = hashOptional(value.deviceFallback, seed);
    seed = hashOptional(value.discoveries, seed);
    seed = hashOptional(value.personal, seed);
    return seed;
}

Article JsonCodec<Article>::read(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    return Article {Json::field<QString>(object, "id"_L1), Json::field<QString>(object, "versionId"_L1),
        Json::field<QString>(object, "title"_L1), Json::field<QString>(object, "author"_L1),
        Json::field<QString>(object, "sourceURL"_L1), Json::field<QString>(object, "status"_L1),
        Json::field<QString>(object, "failure"_L1), Json::field<QString>(object, "summary"_L1),
        Json::field<QString>(object, "commentary"_L1), Json::field<QString>(object, "createdAt"_L1),
        Json::field<QString>(object, "sharedBy"_L1), Json::field<QString>(object, "discoveryURL"_L1),
        Json::field<QString>(object, "knowledgeStatus"_L1), Json::field<QString>(object, "coverURL"_L1),
        Json::field<QList<QString>>(object, "points"_L1), Json::field<QList<ArticleBlock>>(object, "blocks"_L1),
        Json::field<std::optional<QString>>(object, "captureSource"_L1),
        Json::field<std::optional<qint64>>(object, "missingImages"_L1),
        Json::field<std::optional<QString>>(object, "deviceFallback"_L1),
        Json::field<std::optional<QList<Discovery>>>(object, "discoveries"_L1),
        Json::field<std::optional<Personal>>(object, "personal"_L1)};
}

void JsonCodec<Article>::write(JsonWriter &out, const Article &value)
{
    out.beginObject();
    Json::put(out, "id"_L1, value.id);
    Json::put(out, "versionId"_L1, value.versionId);
    Json::put(out, "title"_L1, value.title);
    Json::put(out, "author"_L1, value.author);
    Json::put(out, "sourceURL"_L1, value.sourceURL);
    Json::put(out, "status"_L1, value.status);
    Json::put(out, "failure"_L1, value.failure);
    Json::put(out, "summary"_L1, value.summary);
    Json::put(out, "commentary"_L1, value.commentary);
    Json::put(out, "createdAt"_L1, value.createdAt);
    Json::put(out, "sharedBy"_L1, value.sharedBy);
    Json::put(out, "discoveryURL"_L1, value.discoveryURL);
    Json::put(out, "knowledgeStatus"_L1, value.knowledgeStatus);
    Json::put(out, "coverURL"_L1, value.coverURL);
    Json::put(out, "points"_L1, value.points);
    Json::put(out, "blocks"_L1, value.blocks);
    Json::put(out, "captureSource"_L1, value.captureSource);
    Json::put(out, "missingImages"_L1, value.missingImages);
    Json::put(out, "deviceFallback"_L1, value.deviceFallback);
    Json::put(out, "discoveries"_L1, value.discoveries);
    Json::put(out, "personal"_L1, value.personal);
    out.endObject();
}

QString Article::folderName() const
{
    return personal ? personal->folder : QString();
}

bool Article::isActive() const
{
    return !personal || (!personal->archived && !personal->trashed);
}
