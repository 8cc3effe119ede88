/*
 * Keeps articles, topics and reading progress in lists and answers service requests from them.
 * handle() picks a call by path and method; calls that change a record go through the same put
 * methods that tests use, and these raise the revision with bump() and note it under the record's
 * id. sync() compares those marks with the client's revision to build a delta, and library() uses
 * the revision to tell whether its encoded answer is still current. A change made around the put
 * and remove methods would therefore not reach clients.
 */
#include "FakeLibrary.h"

#include "Core/Json.h"
#include "Library/ServicePaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

FakeReply FakeReply::json(int status, const QJsonObject &object)
{
    return json(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

FakeReply FakeReply::json(int status, const QByteArray &jsonText)
{
    return FakeReply {status, jsonText, {{"Content-Type", "application/json"}}};
}

FakeReply FakeReply::error(int status, const QString &message)
{
    return json(status, QJsonObject {{u"error"_s, message}});
}

namespace {

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Gives one "key":value pair without braces or commas, which the caller adds. The key is not
// escaped, so it must be plain text.
template<class T>
QByteArray member(const char *key, const T &value)
{
    return '"' + QByteArray(key) + "\":" + Json::encode(value);
}

// The members of a request body, checked for their JSON type; a wrong type is a 400 answer.
bool isString(const QJsonObject &body, const QString &key)
{
    return body.value(key).isString();
}

bool isInteger(const QJsonObject &body, const QString &key)
{
    // toInteger returns its default when the number is not a whole one, so two different defaults
    // agree only for an integer: 3 gives 3 and 3, but 3.5 gives 0 and 1.
    const QJsonValue value = body.value(key);
    return value.isDouble() && value.toInteger(0) == value.toInteger(1);
}

bool isBool(const QJsonObject &body, const QString &key)
{
    return body.value(key).isBool();
}

} // namespace

FakeLibrary::FakeLibrary() = default;

// Assigning a new object also drops pictures, captures, capture targets, remembered operations and
// the capture counter, so add pictures and targets after seeding, not before.
void FakeLibrary::seed(const Snapshot &snapshot)
{
    *this = FakeLibrary();
    m_revision = snapshot.revision;
    // The seed's revision is both the floor and the mark of every seeded record: after a seed at
    // 7, a client at 7 is up to date and one at 5 gets a reset.
    m_floor = snapshot.revision;
    m_articles = snapshot.articles;
    m_topics = snapshot.topics;
    m_progress = snapshot.progress;
    for (const Article &article : std::as_const(m_articles)) {
        m_articleChanged.insert(article.id, m_revision);
        m_versions.insert(article.id + u'\n' + article.versionId, article);
    }
    for (const Topic &topic : std::as_const(m_topics))
        m_topicChanged.insert(topic.id, m_revision);
    for (const ReadingProgress &progress : std::as_const(m_progress))
        m_progressChanged.insert(progress.articleId, m_revision);
}

Snapshot FakeLibrary::snapshot() const
{
    return Snapshot {m_revision, m_articles, m_topics, m_progress};
}

std::optional<Article> FakeLibrary::article(const QString &id) const
{
    const int index = articleIndex(id);
    if (index < 0)
        return std::nullopt;
    return m_articles.at(index);
}

std::optional<ReadingProgress> FakeLibrary::progress(const QString &articleId) const
{
    const int index = progressIndex(articleId);
    if (index < 0)
        return std::nullopt;
    return m_progress.at(index);
}

// Returns the revision after the increment, so a record's mark equals the library revision that
// its change produced.
qint64 FakeLibrary::bump()
{
    return ++m_revision;
}

int FakeLibrary::articleIndex(const QString &id) const
{
    for (int i = 0; i < m_articles.size(); ++i)
        if (m_articles.at(i).id == id)
            return i;
    return -1;
}

int FakeLibrary::progressIndex(const QString &articleId) const
{
    for (int i = 0; i < m_progress.size(); ++i)
        if (m_progress.at(i).articleId == articleId)
            return i;
    return -1;
}

// A known id keeps its place in the list; a new article goes to the front.
void FakeLibrary::putArticle(const Article &article)
{
    const int index = articleIndex(article.id);
    if (index >= 0)
        m_articles[index] = article;
    else
        m_articles.prepend(article);
    // Keyed by id and versionId: saving again under the same versionId overwrites that version,
    // while a new versionId adds one beside it.
    m_versions.insert(article.id + u'\n' + article.versionId, article);
    // An id must not be marked as removed and changed at once, or a delta would list it in both
    // places when it was removed and then put back.
    m_articleRemoved.remove(article.id);
    m_articleChanged.insert(article.id, bump());
}

// Raises the revision and records the removal even for an unknown id. Stored versions and the
// article's progress are left in place.
void FakeLibrary::removeArticle(const QString &id)
{
    const int index = articleIndex(id);
    if (index >= 0)
        m_articles.removeAt(index);
    m_articleChanged.remove(id);
    m_articleRemoved.insert(id, bump());
}

void FakeLibrary::putTopic(const Topic &topic)
{
    bool replaced = false;
    for (Topic &existing : m_topics) {
        if (existing.id == topic.id) {
            existing = topic;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_topics.append(topic);
    m_topicRemoved.remove(topic.id);
    m_topicChanged.insert(topic.id, bump());
}

void FakeLibrary::removeTopic(const QString &id)
{
    // Drops the topic itself; the removal mark set below is what tells clients to drop theirs.
    m_topics.removeIf([&](const Topic &topic) { return topic.id == id; });
    m_topicChanged.remove(id);
    m_topicRemoved.insert(id, bump());
}

void FakeLibrary::putProgress(const ReadingProgress &progress)
{
    const int index = progressIndex(progress.articleId);
    if (index >= 0)
        m_progress[index] = progress;
    else
        m_progress.append(progress);
    m_progressRemoved.remove(progress.articleId);
    m_progressChanged.insert(progress.articleId, bump());
}

void FakeLibrary::removeProgress(const QString &articleId)
{
    const int index = progressIndex(articleId);
    if (index >= 0)
        m_progress.removeAt(index);
    m_progressChanged.remove(articleId);
    m_progressRemoved.insert(articleId, bump());
}

void FakeLibrary::forgetHistory()
{
    // One above the current revision, so that every earlier client falls below the floor. At
    // revision 7 the floor becomes 8: a client at 7 still gets 304 until something changes, then a
    // reset, while a client that has reached 8 gets deltas again.
    m_floor = m_revision + 1;
}

QString FakeLibrary::addPicture(const QByteArray &bytes)
{
    // The name comes from the content, so adding the same bytes twice gives the same path and a
    // single entry.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    m_pictures.insert(name, bytes);
    return ServicePaths::picture(name);
}

void FakeLibrary::setCaptureTarget(const QString &url, const QString &target)
{
    m_targets.insert(url, target);
}

bool FakeLibrary::finishCapture(const QString &articleId)
{
    const int index = articleIndex(articleId);
    if (index < 0)
        return false;
    // Works on a copy and hands it back through putArticle, so the change gets a revision. The
    // versionId stays, so the pending version is overwritten by the finished one. The former
    // status is not checked.
    Article article = m_articles.at(index);
    const QString host = QUrl(article.sourceURL).host();
    article.status = ArticleStatus::Ready;
    article.failure.clear();
    article.deviceFallback.reset();
    article.title = host.isEmpty() ? u"新收藏的文章"_s : u"来自 %1 的文章"_s.arg(host);
    article.summary = u"服务已取得这篇文章的正文。"_s;
    article.blocks = {
        ArticleBlock {u"b1"_s, u"heading"_s, article.title, QString(), article.sourceURL, 0, 0},
        ArticleBlock {u"b2"_s, u"paragraph"_s, u"这是服务从原网页取得的第一段正文。"_s, QString(), article.sourceURL, 0, 0},
        ArticleBlock {u"b3"_s, u"paragraph"_s, u"第二段正文在这里，供阅读和划线使用。"_s, QString(), article.sourceURL, 0, 0},
    };
    putArticle(article);
    return true;
}

bool FakeLibrary::finishKnowledge(const QString &articleId)
{
    const int index = articleIndex(articleId);
    if (index < 0)
        return false;
    Article article = m_articles.at(index);
    article.knowledgeStatus = u"ready"_s;
    // Points the article already has are kept; the placeholder fills only an empty list.
    if (article.points.isEmpty())
        article.points = {u"正文已经整理完毕。"_s};
    putArticle(article);
    return true;
}

bool FakeLibrary::failCapture(
    const QString &articleId, const QString &failure, const std::optional<QString> &deviceFallback)
{
    const int index = articleIndex(articleId);
    if (index < 0)
        return false;
    Article article = m_articles.at(index);
    article.status = ArticleStatus::Failed;
    article.failure = failure;
    article.deviceFallback = deviceFallback;
    putArticle(article);
    return true;
}

void FakeLibrary::advance()
{
    // Loops over a copy because the finish methods write to m_articles. The copy also holds the
    // status from before this call, so a pending article needs two calls: one to become ready, the
    // next to finish its knowledge.
    const QList<Article> articles = m_articles;
    for (const Article &article : articles) {
        if (article.status == ArticleStatus::Pending)
            finishCapture(article.id);
        else if (article.status == ArticleStatus::Ready && article.knowledgeStatus == "pending"_L1)
            finishKnowledge(article.id);
    }
}

FakeReply FakeLibrary::handle(
    const QByteArray &method, const QStringList &segments, const QUrlQuery &query, const QByteArray &body)
{
    const qsizetype n = segments.size();
    if (n < 2 || segments.at(0) != "v1"_L1)
        return FakeReply::error(404, u"没有这个接口"_s);
    // The path again, each segment encoded as the store encodes ids, to be matched against the
    // paths the store builds.
    QStringList encoded;
    for (const QString &segment : segments)
        encoded.append(ServicePaths::segment(segment));
    const QString route = u'/' + encoded.join(u'/');
    // value() gives an empty string when the path has no third segment, so the short routes pass
    // through here without an index check.
    const QString id = segments.value(2);

    auto wrongMethod = [] { return FakeReply::error(405, u"不支持这个请求方法"_s); };
    QJsonObject object;
    // The body is checked before the route, so a POST with broken JSON to an unknown path gets
    // 400, not 404.
    if (method == "POST" || method == "PUT") {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        // savePersonal decodes the raw bytes and reports bad input itself, so this route is exempt
        // from the check below.
        const bool personal = route == ServicePaths::personal(id);
        if (!personal && (error.error != QJsonParseError::NoError || !document.isObject()))
            return FakeReply::error(400, u"请求正文不是 JSON 对象"_s);
        object = document.object();
    }

    // From here on a known path with the wrong method gets 405; only a path that matches no route
    // falls through to the 404 at the end.
    if (route == ServicePaths::library)
        return method == "GET" ? library() : wrongMethod();
    if (route == ServicePaths::sync)
        return method == "GET" ? sync(query) : wrongMethod();
    if (route == ServicePaths::captures)
        return method == "POST" ? capture(object) : wrongMethod();
    if (route == ServicePaths::capturePlan)
        return method == "POST" ? plan(object) : wrongMethod();
    if (route == ServicePaths::captureRetry(id))
        return method == "POST" ? retry(id, object) : wrongMethod();
    if (route == ServicePaths::progress(id))
        return method == "PUT" ? saveProgress(id, object) : wrongMethod();
    if (route == ServicePaths::personal(id))
        return method == "PUT" ? savePersonal(id, body) : wrongMethod();
    if (route == ServicePaths::version(id, segments.value(4)))
        return method == "GET" ? version(id, segments.value(4)) : wrongMethod();
    if (route == ServicePaths::picture(id))
        return method == "GET" ? picture(id) : wrongMethod();
    return FakeReply::error(404, u"没有这个接口"_s);
}

FakeReply FakeLibrary::library() const
{
    // The cache is judged by revision alone, so a change that skipped bump() would leave the old
    // JSON being served.
    if (!m_libraryJson || m_libraryJson->first != m_revision)
        m_libraryJson.emplace(m_revision, Json::encode(snapshot()));
    return FakeReply::json(200, m_libraryJson->second);
}

FakeReply FakeLibrary::sync(const QUrlQuery &query) const
{
    bool ok = false;
    const qint64 after = query.queryItemValue(u"after"_s).toLongLong(&ok);
    if (!ok)
        return FakeReply::error(400, u"缺少修订号"_s);
    // Tested before the reset rule, so an up-to-date client gets 304 even when forgetHistory has
    // put the floor above its revision.
    if (after == m_revision)
        return FakeReply {304, {}, {}};

    // A client below the floor asks for history that is not kept, and one above the revision has
    // seen a state this library never had. With floor 5 and revision 8, after=6 gets the records
    // marked 7 and 8, while after=3 and after=9 get everything.
    const bool reset = after < m_floor || after > m_revision;
    QList<Article> articles;
    QList<Topic> topics;
    QList<ReadingProgress> progress;
    QList<QString> removedArticles, removedTopics, removedProgress;
    for (const Article &article : m_articles)
        if (reset || m_articleChanged.value(article.id) > after)
            articles.append(article);
    for (const Topic &topic : m_topics)
        if (reset || m_topicChanged.value(topic.id) > after)
            topics.append(topic);
    for (const ReadingProgress &entry : m_progress)
        if (reset || m_progressChanged.value(entry.articleId) > after)
            progress.append(entry);
    // A reset carries the full contents, so the removed lists stay empty: whatever is absent from
    // the answer is gone.
    if (!reset) {
        // QHash iterates in no fixed order, so the order of removed ids must not be relied on.
        for (auto it = m_articleRemoved.constBegin(); it != m_articleRemoved.constEnd(); ++it)
            if (it.value() > after)
                removedArticles.append(it.key());
        for (auto it = m_topicRemoved.constBegin(); it != m_topicRemoved.constEnd(); ++it)
            if (it.value() > after)
                removedTopics.append(it.key());
        for (auto it = m_progressRemoved.constBegin(); it != m_progressRemoved.constEnd(); ++it)
            if (it.value() > after)
                removedProgress.append(it.key());
    }
    // The kind names occur twice: inside "removed" they hold ids, at the top level whole records.
    const QByteArray text = "{\"reset\":" + QByteArray(reset ? "true" : "false") + ",\"removed\":{"
        + member("articles", removedArticles) + ',' + member("topics", removedTopics) + ','
        + member("progress", removedProgress) + "}," + member("revision", m_revision) + ','
        + member("articles", articles) + ',' + member("topics", topics) + ',' + member("progress", progress) + '}';
    return FakeReply::json(200, text);
}

FakeReply FakeLibrary::capture(const QJsonObject &body)
{
    if (!isString(body, u"url"_s) || !isString(body, u"operationId"_s) || !isBool(body, u"allowDeviceFallback"_s))
        return FakeReply::error(400, u"请求缺少链接或操作编号"_s);
    if (body.contains(u"snapshot"_s) && !body.value(u"snapshot"_s).isObject())
        return FakeReply::error(400, u"页面快照格式不正确"_s);
    // Looked up before the link is examined. A repeat gets 200 instead of 202 and says "pending"
    // whatever the article's status is by now.
    const QString operationId = body.value(u"operationId"_s).toString();
    // The same operation sent again (a lost answer, a restart) is the same capture.
    if (const auto it = m_captureByOperation.constFind(operationId); it != m_captureByOperation.constEnd())
        return FakeReply::json(200, QJsonObject {{u"articleId"_s, *it}, {u"status"_s, u"pending"_s}});

    const QString url = body.value(u"url"_s).toString();
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http"_L1 && scheme != "https"_L1) || parsed.host().isEmpty())
        return FakeReply::error(422, u"这个链接无法收藏"_s);

    Article article;
    article.id = u"capture-%1"_s.arg(m_nextCapture++);
    article.versionId = u"v1"_s;
    article.sourceURL = url;
    article.status = ArticleStatus::Pending;
    article.createdAt = now();
    article.discoveryURL = url;
    article.knowledgeStatus = u"pending"_s;
    putArticle(article);

    // The snapshot stays empty unless the body has one, so tests can tell "none sent" from an
    // empty object.
    Capture capture {url, operationId, body.value(u"allowDeviceFallback"_s).toBool(), std::nullopt, article.id};
    if (body.contains(u"snapshot"_s))
        capture.snapshot = body.value(u"snapshot"_s).toObject();
    m_captures.append(capture);
    m_captureByOperation.insert(operationId, article.id);
    return FakeReply::json(202, QJsonObject {{u"articleId"_s, article.id}, {u"status"_s, u"pending"_s}});
}

FakeReply FakeLibrary::plan(const QJsonObject &body)
{
    if (!isString(body, u"url"_s) || !isBool(body, u"retry"_s))
        return FakeReply::error(400, u"请求缺少链接"_s);
    m_plans.append(body);
    const QString url = body.value(u"url"_s).toString();
    // A link with no target set by setCaptureTarget is its own target.
    return FakeReply::json(200, QJsonObject {{u"target"_s, m_targets.value(url, url)}});
}

FakeReply FakeLibrary::retry(const QString &id, const QJsonObject &body)
{
    if (body.contains(u"deviceFallback"_s) && !isString(body, u"deviceFallback"_s))
        return FakeReply::error(400, u"请求格式不正确"_s);
    if (body.contains(u"snapshot"_s) && !body.value(u"snapshot"_s).isObject())
        return FakeReply::error(400, u"页面快照格式不正确"_s);
    const int index = articleIndex(id);
    if (index < 0)
        return FakeReply::error(404, u"未找到文章"_s);
    // Recorded for every existing article, whatever its status. Only a failed one goes back to
    // pending; otherwise the answer is still 202, but the revision does not move.
    m_retries.append(Retry {id, body});
    if (m_articles.at(index).status == ArticleStatus::Failed) {
        Article article = m_articles.at(index);
        article.status = ArticleStatus::Pending;
        article.failure.clear();
        article.deviceFallback.reset();
        putArticle(article);
    }
    return FakeReply::json(202, QJsonObject {});
}

FakeReply FakeLibrary::saveProgress(const QString &id, const QJsonObject &body)
{
    if (!isString(body, u"operationId"_s) || !isString(body, u"versionId"_s) || !isString(body, u"blockId"_s)
        || !isInteger(body, u"offset"_s) || !isBool(body, u"finished"_s) || !isInteger(body, u"baseRevision"_s))
        return FakeReply::error(400, u"阅读进度格式不正确"_s);
    if (articleIndex(id) < 0)
        return FakeReply::error(404, u"未找到文章"_s);
    const QString operationId = body.value(u"operationId"_s).toString();
    // Must come before the revision check: a first save with base 0 is stored as revision 1, so
    // the same request sent again would otherwise be answered with 409 instead of its first reply.
    if (const auto it = m_progressByOperation.constFind(operationId); it != m_progressByOperation.constEnd())
        return *it;

    const std::optional<ReadingProgress> current = progress(id);
    const qint64 base = body.value(u"baseRevision"_s).toInteger();
    // The conflict answer carries the stored progress so that the client can merge. With nothing
    // stored, any base revision is accepted.
    if (current && current->revision != base)
        return FakeReply::json(409, "{" + member("progress", *current) + '}');

    // A negative offset is stored as 0. The entry's own revision counts from 1 and is separate
    // from the library revision, which putProgress raises.
    const ReadingProgress stored {id, body.value(u"versionId"_s).toString(), body.value(u"blockId"_s).toString(),
        qMax<qint64>(0, body.value(u"offset"_s).toInteger()), body.value(u"finished"_s).toBool(), now(),
        (current ? current->revision : 0) + 1};
    putProgress(stored);
    const FakeReply reply = FakeReply::json(200, "{" + member("progress", stored) + '}');
    // Only successful saves are remembered, so after a 409 the same operation id can be sent again
    // with the right base revision.
    m_progressByOperation.insert(operationId, reply);
    return reply;
}

FakeReply FakeLibrary::savePersonal(const QString &id, const QByteArray &body)
{
    Personal personal;
    try {
        personal = Json::decode<Personal>(body);
    } catch (const DecodingError &) {
        return FakeReply::error(400, u"个人资料格式不正确"_s);
    }
    // Only the presence of a string is checked here; its value is not compared with the article's
    // current version.
    if (!QJsonDocument::fromJson(body).object().value(u"versionId"_s).isString())
        return FakeReply::error(400, u"缺少文章版本"_s);
    const int index = articleIndex(id);
    if (index < 0)
        return FakeReply::error(404, u"未找到文章"_s);
    Article article = m_articles.at(index);
    // Missing personal data counts as revision 0, so the first save must send 0 and gets 1 back.
    // There is no operation id here: repeating that save with 0 gets 409.
    const qint64 stored = article.personal ? article.personal->revision : 0;
    if (personal.revision != stored)
        return FakeReply::error(409, u"另一台设备已更新资料"_s);
    personal.revision = stored + 1;
    article.personal = personal;
    putArticle(article);
    return FakeReply::json(200, Json::encode(personal));
}

FakeReply FakeLibrary::version(const QString &id, const QString &versionId) const
{
    // Looks only at the stored versions, so a version of an article removed since is still found.
    const auto it = m_versions.constFind(id + u'\n' + versionId);
    if (it == m_versions.constEnd())
        return FakeReply::error(404, u"未找到这个版本"_s);
    return FakeReply::json(200, Json::encode(*it));
}

FakeReply FakeLibrary::picture(const QString &name) const
{
    // Names are 64 lower-case hex digits, the form addPicture produces; the same hash in upper
    // case gets 404.
    static const QRegularExpression pattern(u"^[0-9a-f]{64}$"_s);
    const auto it = m_pictures.constFind(name);
    if (!pattern.match(name).hasMatch() || it == m_pictures.constEnd())
        return FakeReply::error(404, u"未找到图片"_s);
    return FakeReply {200, *it, {{"Content-Type", "application/octet-stream"}}};
}
