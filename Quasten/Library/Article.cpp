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

QJsonValue JsonCodec<Article>::write(const Article &value)
{
    QJsonObject object;
    Json::put(object, "id"_L1, value.id);
    Json::put(object, "versionId"_L1, value.versionId);
    Json::put(object, "title"_L1, value.title);
    Json::put(object, "author"_L1, value.author);
    Json::put(object, "sourceURL"_L1, value.sourceURL);
    Json::put(object, "status"_L1, value.status);
    Json::put(object, "failure"_L1, value.failure);
    Json::put(object, "summary"_L1, value.summary);
    Json::put(object, "commentary"_L1, value.commentary);
    Json::put(object, "createdAt"_L1, value.createdAt);
    Json::put(object, "sharedBy"_L1, value.sharedBy);
    Json::put(object, "discoveryURL"_L1, value.discoveryURL);
    Json::put(object, "knowledgeStatus"_L1, value.knowledgeStatus);
    Json::put(object, "coverURL"_L1, value.coverURL);
    Json::put(object, "points"_L1, value.points);
    Json::put(object, "blocks"_L1, value.blocks);
    Json::put(object, "captureSource"_L1, value.captureSource);
    Json::put(object, "missingImages"_L1, value.missingImages);
    Json::put(object, "deviceFallback"_L1, value.deviceFallback);
    Json::put(object, "discoveries"_L1, value.discoveries);
    Json::put(object, "personal"_L1, value.personal);
    return object;
}

QString Article::folderName() const
{
    return personal ? personal->folder : QString();
}

bool Article::isActive() const
{
    return !personal || (!personal->archived && !personal->trashed);
}
