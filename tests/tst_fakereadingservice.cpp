/*
 * Checks the fake reading service over real HTTP, so that tests built on it can rely on its
 * answers. Each test starts a new service with a seeded library, sends requests through one
 * network manager and compares the status, the body and what the library recorded. send() is
 * start() followed by finish(); tests of held answers call the two apart to act while a reply is
 * open. The later tests use knobs, which replace, delay or hold the answer to a matching request.
 */
#include "FakeReadingService.h"
#include "LibraryGenerator.h"

#include "Core/Json.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What is left of a reply once finish() has let it go. The fields are filled by position there, so
// their order matters.
struct Answer {
    // Stays 0 when no HTTP status arrived, as after a timeout or bytes that are not HTTP.
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray location;
    // A body that is not a JSON object gives an empty object, so a check on a field fails instead
    // of crashing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// The token the service is created with and the default bearer of start() and send(); a test
// passes another one to be refused.
const QString token = u"secret-token"_s;

} // namespace

// Lets a knob be a column of test data, which is stored in a QVariant. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(FakeReadingService::Knob)

class TestFakeReadingService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeReadingService> service;
    // Shared by all tests, while the service is replaced for each.
    QNetworkAccessManager manager;

    // Returns while the request is still under way. The caller passes the reply to finish(), or
    // aborts it and deletes it itself.
    QNetworkReply *start(const QByteArray &method, const QString &path, const QByteArray &body = {},
        const QString &bearer = token)
    {
        // The path must already be percent-encoded: "%2F" stays part of a segment, while "/"
        // separates two.
        QNetworkRequest request(QUrl(service->url() + path));
        // Without this the manager would follow a redirect by itself, and the test would not see
        // the 302 and its Location.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // An empty bearer leaves the header out altogether, which is how the "no token" rows are
        // made.
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
        // Asks for null, not empty: a call without a body, such as a GET, gets no content type,
        // while an empty body that is not null would.
        if (!body.isNull())
            request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        return manager.sendCustomRequest(request, method, body);
    }

    // Waits if needed, copies what the tests compare and schedules the reply for deletion; the
    // pointer must not be used afterwards.
    Answer finish(QNetworkReply *reply)
    {
        // A reply can finish while the test waits for another call. Its signal would then be past,
        // and waiting for it would take the full ten seconds.
        if (!reply->isFinished()) {
            QSignalSpy finished(reply, &QNetworkReply::finished);
            // A timeout just warns here; the status is then 0, and the caller's comparison fails.
            if (!finished.wait(10000))
                qWarning("no answer");
        }
        // readAll() empties the reply, so the body is read once and kept.
        Answer answer {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->error(), reply->rawHeader("Location")};
        reply->deleteLater();
        return answer;
    }

    Answer send(const QByteArray &method, const QString &path, const QByteArray &body = {},
        const QString &bearer = token)
    {
        return finish(start(method, path, body, bearer));
    }

    static QByteArray object(const QJsonObject &value) { return QJsonDocument(value).toJson(QJsonDocument::Compact); }

    // The place is always offset 7 in b2. The operation id and the base revision vary, since these
    // decide whether the service applies, repeats or refuses a write.
    QByteArray progressBody(const QString &operationId, qint64 base)
    {
        return object({{u"operationId"_s, operationId}, {u"versionId"_s, u"v1"_s}, {u"blockId"_s, u"b2"_s},
            {u"offset"_s, 7}, {u"finished"_s, false}, {u"baseRevision"_s, base}});
    }

private Q_SLOTS:
    // A new service means an empty request log, no knobs and the same seed for every test. The
    // seed holds six articles and two topics, on which later counts rest.
    void init()
    {
        service = std::make_unique<FakeReadingService>(token);
        QVERIFY(service->listen());
        QVERIFY(service->port() != 0);
        service->library().seed(LibraryGenerator().snapshot(6, 6, 2));
    }

    void cleanup() { service.reset(); }

    void tokenIsCheckedOnEveryCall_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("bearer");
        QTest::addColumn<int>("status");

        // The rows with a wrong or missing token use paths that would otherwise give various
        // results; they all expect 401.
        QTest::newRow("library, right token") << QByteArray("GET") << u"/v1/library"_s << token << 200;
        QTest::newRow("library, wrong token") << QByteArray("GET") << u"/v1/library"_s << u"other"_s << 401;
        QTest::newRow("library, no token") << QByteArray("GET") << u"/v1/library"_s << QString() << 401;
        QTest::newRow("sync, wrong token") << QByteArray("GET") << u"/v1/sync?after=1"_s << u"x"_s << 401;
        QTest::newRow("capture, no token") << QByteArray("POST") << u"/v1/captures"_s << QString() << 401;
        QTest::newRow("progress, wrong token") << QByteArray("PUT") << u"/v1/progress/art-00000"_s << u"x"_s << 401;
        // No picture has this name, yet the answer is 401 and not 404: the token is checked before
        // the picture is looked up.
        QTest::newRow("picture, no token") << QByteArray("GET") << u"/v1/assets/%1"_s.arg(QString(64, u'a'))
                                           << QString() << 401;
        // With the right token the path counts: an unknown one gives 404, a known one with the
        // wrong method 405.
        QTest::newRow("unknown path, right token") << QByteArray("GET") << u"/v1/nothing"_s << token << 404;
        QTest::newRow("wrong method") << QByteArray("POST") << u"/v1/library"_s << token << 405;
    }

    void tokenIsCheckedOnEveryCall()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, bearer);
        QFETCH(int, status);

        // The POST and PUT rows send an empty object. It lacks the required fields, but the
        // expected status shows that it is refused before they matter.
        const QByteArray body = method == "GET" ? QByteArray() : QByteArray("{}");
        const Answer answer = send(method, path, body, bearer);
        QCOMPARE(answer.status, status);
        // Every refusal explains itself in an "error" string.
        if (status != 200)
            QVERIFY(answer.json().value(u"error"_s).isString());

        // Refused requests are logged too, with the query still on the path, as in
        // "/v1/sync?after=1".
        QCOMPARE(service->requests().size(), 1);
        const FakeReadingService::Request &logged = service->requests().first();
        QCOMPARE(logged.method, method);
        QCOMPARE(QString::fromUtf8(logged.path), path);
        QCOMPARE(logged.body, body);
        // Looked up in lower case although it was sent as "Authorization".
        QCOMPARE(logged.hasHeader("authorization"), !bearer.isEmpty());
    }

    void libraryIsTheSeededSnapshot()
    {
        const Answer answer = send("GET", u"/v1/library"_s);
        QCOMPARE(answer.status, 200);
        const Snapshot snapshot = Json::decode<Snapshot>(answer.body);
        const Snapshot seeded = service->library().snapshot();
        // Compared with a second run of the generator, which has to give the same revision for the
        // same arguments.
        QCOMPARE(snapshot.revision, LibraryGenerator().snapshot(6, 6, 2).revision);
        QCOMPARE(snapshot.articles, seeded.articles);
        QCOMPARE(snapshot.topics, seeded.topics);
        QCOMPARE(snapshot.progress, seeded.progress);
    }

    void deltaCarriesChangesAfterARevision()
    {
        FakeLibrary &library = service->library();
        // All later revisions are counted from here, so the test does not depend on the seed's own
        // number.
        const qint64 start = library.revision();
        // Nothing is newer than the current revision, so there is no delta to send.
        QCOMPARE(send("GET", u"/v1/sync?after=%1"_s.arg(start)).status, 304);

        Article changed = *library.article(u"art-00002"_s);
        changed.title = u"改过的标题"_s;
        library.putArticle(changed);
        library.removeTopic(u"topic-1"_s);
        library.removeArticle(u"art-00004"_s);
        // One step for each change: the article is start + 1, the removed topic start + 2, the
        // removed article start + 3.
        QCOMPARE(library.revision(), start + 3);

        Answer answer = send("GET", u"/v1/sync?after=%1"_s.arg(start));
        QCOMPARE(answer.status, 200);
        QJsonObject delta = answer.json();
        // The default of true makes a missing "reset" fail the check as well.
        QCOMPARE(delta.value(u"reset"_s).toBool(true), false);
        QCOMPARE(delta.value(u"revision"_s).toInteger(), start + 3);
        const QList<Article> articles = Json::decode<QList<Article>>(
            QJsonDocument(delta.value(u"articles"_s).toArray()).toJson());
        QCOMPARE(articles.size(), 1);
        QCOMPARE(articles.first(), changed);
        QCOMPARE(delta.value(u"topics"_s).toArray().size(), 0);
        const QJsonObject removed = delta.value(u"removed"_s).toObject();
        QCOMPARE(removed.value(u"topics"_s).toArray(), QJsonArray {u"topic-1"_s});
        QCOMPARE(removed.value(u"articles"_s).toArray(), QJsonArray {u"art-00004"_s});
        QCOMPARE(removed.value(u"progress"_s).toArray(), QJsonArray {});

        // Only what changed after the asked revision.
        delta = send("GET", u"/v1/sync?after=%1"_s.arg(start + 2)).json();
        QCOMPARE(delta.value(u"articles"_s).toArray().size(), 0);
        QCOMPARE(delta.value(u"removed"_s).toObject().value(u"articles"_s).toArray(), QJsonArray {u"art-00004"_s});
        QCOMPARE(delta.value(u"removed"_s).toObject().value(u"topics"_s).toArray(), QJsonArray {});

        // A revision from before the seed, or one the service never gave: the whole library again.
        for (const qint64 after : {start - 1, start + 50}) {
            delta = send("GET", u"/v1/sync?after=%1"_s.arg(after)).json();
            QCOMPARE(delta.value(u"reset"_s).toBool(), true);
            // Six seeded articles less one, and below two topics less one.
            QCOMPARE(delta.value(u"articles"_s).toArray().size(), 5);
            QCOMPARE(delta.value(u"topics"_s).toArray().size(), 1);
        }
        // After this even start, which worked above, gets the whole library.
        library.forgetHistory();
        QCOMPARE(send("GET", u"/v1/sync?after=%1"_s.arg(start)).json().value(u"reset"_s).toBool(), true);
        QCOMPARE(send("GET", u"/v1/sync?after=banana"_s).status, 400);
    }

    void capturesAreDeduplicatedByOperationId()
    {
        // Sent twice unchanged; the equal operation id marks the second as a repeat.
        const QByteArray body = object({{u"url"_s, u"https://example.com/a"_s},
            {u"operationId"_s, u"0B0B0B0B-0000-4000-8000-000000000001"_s}, {u"allowDeviceFallback"_s, true}});
        const qint64 start = service->library().revision();
        const Answer first = send("POST", u"/v1/captures"_s, body);
        // Accepted but not finished: the article id is given at once, the content comes later.
        QCOMPARE(first.status, 202);
        const QString id = first.json().value(u"articleId"_s).toString();
        QVERIFY(!id.isEmpty());

        const Answer again = send("POST", u"/v1/captures"_s, body);
        // Any success will do for the repeat; what counts is the same article id and no second
        // capture.
        QVERIFY(again.status >= 200 && again.status < 300);
        QCOMPARE(again.json().value(u"articleId"_s).toString(), id);
        QCOMPARE(service->library().captures().size(), 1);
        // The six seeded articles and the one captured.
        QCOMPARE(service->library().snapshot().articles.size(), 7);
        QCOMPARE(service->library().captures().first().allowDeviceFallback, true);
        QVERIFY(!service->library().captures().first().snapshot);

        // The pending article travels with the next delta, then turns ready.
        QJsonObject delta = send("GET", u"/v1/sync?after=%1"_s.arg(start)).json();
        QCOMPARE(delta.value(u"articles"_s).toArray().size(), 1);
        QCOMPARE(delta.value(u"articles"_s).toArray().first().toObject().value(u"status"_s).toString(), u"pending"_s);
        // Asking from here leaves the capture itself out, so the next delta shows what finishing
        // it changed.
        const qint64 afterCapture = delta.value(u"revision"_s).toInteger();
        // Finishing makes the text ready and leaves the knowledge pending; it takes advance() to
        // bring that to ready too.
        QVERIFY(service->library().finishCapture(id));
        delta = send("GET", u"/v1/sync?after=%1"_s.arg(afterCapture)).json();
        const QJsonObject ready = delta.value(u"articles"_s).toArray().first().toObject();
        QCOMPARE(ready.value(u"status"_s).toString(), u"ready"_s);
        QCOMPARE(ready.value(u"knowledgeStatus"_s).toString(), u"pending"_s);
        QVERIFY(!ready.value(u"blocks"_s).toArray().isEmpty());
        service->library().advance();
        QCOMPARE(service->library().article(id)->knowledgeStatus, u"ready"_s);

        // With a page snapshot, and refusals.
        QCOMPARE(send("POST", u"/v1/captures"_s,
                     object({{u"url"_s, u"https://example.com/b"_s}, {u"operationId"_s, u"OP-2"_s},
                         {u"allowDeviceFallback"_s, true}, {u"snapshot"_s, QJsonObject {{u"html"_s, u"<p>x</p>"_s}}}}))
                     .status,
            202);
        QVERIFY(service->library().captures().last().snapshot);
        // Complete and well formed, but the address is not a web page: 422. The body further down
        // lacks required fields and gets 400.
        QCOMPARE(send("POST", u"/v1/captures"_s,
                     object({{u"url"_s, u"ftp://example.com/"_s}, {u"operationId"_s, u"OP-3"_s},
                         {u"allowDeviceFallback"_s, true}}))
                     .status,
            422);
        QCOMPARE(send("POST", u"/v1/captures"_s, object({{u"url"_s, u"https://example.com/c"_s}})).status, 400);
    }

    void capturePlanAndRetry()
    {
        // Set for this one address; an address without a target is planned as itself, as the
        // second call shows.
        service->library().setCaptureTarget(u"https://social.example/p/1"_s, u"https://social.example/p/1?full"_s);
        Answer answer = send("POST", u"/v1/captures/plan"_s,
            object({{u"url"_s, u"https://social.example/p/1"_s}, {u"retry"_s, false}}));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json().value(u"target"_s).toString(), u"https://social.example/p/1?full"_s);
        QCOMPARE(send("POST", u"/v1/captures/plan"_s, object({{u"url"_s, u"https://x.example/"_s},
                                                                {u"retry"_s, true}}))
                     .json()
                     .value(u"target"_s)
                     .toString(),
            u"https://x.example/"_s);

        // A failed capture carries a token that the client sends back with its retry.
        QVERIFY(service->library().failCapture(u"art-00001"_s, u"页面无法访问"_s, u"fallback-token"_s));
        answer = send("POST", u"/v1/captures/art-00001/retry"_s, object({{u"deviceFallback"_s, u"fallback-token"_s}}));
        QCOMPARE(answer.status, 202);
        const Article retried = *service->library().article(u"art-00001"_s);
        // The retry puts the article back to pending and takes the token off it, while the
        // recorded retry keeps the body that was sent.
        QCOMPARE(retried.status.text(), u"pending"_s);
        QVERIFY(!retried.deviceFallback);
        QCOMPARE(service->library().retries().size(), 1);
        QCOMPARE(service->library().retries().first().body.value(u"deviceFallback"_s).toString(), u"fallback-token"_s);
        QCOMPARE(send("POST", u"/v1/captures/nope/retry"_s, "{}").status, 404);
    }

    void progressRevisionsAndConflicts()
    {
        const QString path = u"/v1/progress/art-00001"_s; // seeded without progress
        // Base 0 stands for no record yet; the first write makes revision 1.
        Answer answer = send("PUT", path, progressBody(u"OP-A"_s, 0));
        QCOMPARE(answer.status, 200);
        QJsonObject progress = answer.json().value(u"progress"_s).toObject();
        QCOMPARE(progress.value(u"revision"_s).toInteger(), 1);
        QCOMPARE(progress.value(u"offset"_s).toInteger(), 7);
        QCOMPARE(progress.value(u"blockId"_s).toString(), u"b2"_s);

        // A stale base loses and gets the record that won.
        answer = send("PUT", path, progressBody(u"OP-B"_s, 0));
        QCOMPARE(answer.status, 409);
        QCOMPARE(answer.json().value(u"progress"_s).toObject().value(u"revision"_s).toInteger(), 1);

        // The same operation again is answered as before and not applied twice.
        answer = send("PUT", path, progressBody(u"OP-A"_s, 0));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json().value(u"progress"_s).toObject().value(u"revision"_s).toInteger(), 1);
        QCOMPARE(service->library().progress(u"art-00001"_s)->revision, 1);

        // Base 1 matches the stored record, so this write is applied and makes revision 2.
        answer = send("PUT", path, progressBody(u"OP-C"_s, 1));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json().value(u"progress"_s).toObject().value(u"revision"_s).toInteger(), 2);

        // Base 2 is current and the operation id new, so the 400 can come only from the offset
        // sent as a string.
        QJsonObject bad = QJsonDocument::fromJson(progressBody(u"OP-D"_s, 2)).object();
        bad.insert(u"offset"_s, u"7"_s);
        QCOMPARE(send("PUT", path, object(bad)).status, 400);
        QCOMPARE(send("PUT", u"/v1/progress/missing"_s, progressBody(u"OP-E"_s, 0)).status, 404);
    }

    void personalRevisionsAndConflicts()
    {
        const QString path = u"/v1/articles/art-00001/personal"_s;
        // The request is the encoded personal layer with the version id added, so the body is
        // built from both.
        QJsonObject layer = QJsonDocument::fromJson(Json::encode(Personal {0, u"稍后读"_s, false, false, u"笔记"_s, {}}))
                                .object();
        layer.insert(u"versionId"_s, u"v2"_s);
        Answer answer = send("PUT", path, object(layer));
        QCOMPARE(answer.status, 200);
        const Personal stored = Json::decode<Personal>(answer.body);
        // Sent with revision 0, stored as 1: the service raises the number, not the client.
        QCOMPARE(stored.revision, 1);
        QCOMPARE(stored.note, u"笔记"_s);
        QCOMPARE(service->library().article(u"art-00001"_s)->personal, stored);

        // Another device saved first: the old revision is refused.
        answer = send("PUT", path, object(layer));
        QCOMPARE(answer.status, 409);
        QVERIFY(answer.json().value(u"error"_s).isString());

        layer.insert(u"revision"_s, 1);
        QCOMPARE(Json::decode<Personal>(send("PUT", path, object(layer)).body).revision, 2);
        // The revision is stale by now as well, 1 against 2; the 400 shows that a missing field is
        // found before the conflict.
        layer.remove(u"highlights"_s);
        QCOMPARE(send("PUT", path, object(layer)).status, 400);
    }

    void articleVersionsAndEncodedIds()
    {
        FakeLibrary &library = service->library();
        // A copy, kept unchanged to compare with the old version after the library has moved on.
        Article article = *library.article(u"art-00003"_s);
        const QString oldVersion = article.versionId;
        Article newer = article;
        newer.versionId = u"v9"_s;
        newer.title = u"新版本"_s;
        library.putArticle(newer);

        // The replaced version can still be fetched by its id, with its old title and text.
        Answer answer = send("GET", u"/v1/articles/art-00003/versions/%1"_s.arg(oldVersion));
        QCOMPARE(answer.status, 200);
        QCOMPARE(Json::decode<Article>(answer.body), article);
        QCOMPARE(Json::decode<Article>(send("GET", u"/v1/articles/art-00003/versions/v9"_s).body).title, u"新版本"_s);
        // The article exists but never had this version.
        QCOMPARE(send("GET", u"/v1/articles/art-00003/versions/v0"_s).status, 404);

        // An id holding "/" and spaces travels as one encoded segment.
        Article odd = article;
        odd.id = u"a/b c"_s;
        library.putArticle(odd);
        // "%2F" must be decoded after the path is split, or "a/b c" would fall into two segments
        // and find no article.
        answer = send("PUT", u"/v1/progress/a%2Fb%20c"_s, progressBody(u"OP-Z"_s, 0));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json().value(u"progress"_s).toObject().value(u"articleId"_s).toString(), u"a/b c"_s);
        // The log keeps the path as it was sent, still encoded.
        QCOMPARE(service->requests().last().path, QByteArray("/v1/progress/a%2Fb%20c"));
    }

    void picturesAreNamedByTheirHash()
    {
        // A PNG signature and filler, not a picture that could be drawn; the service has to return
        // exactly these 308 bytes.
        const QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'p');
        const QString path = service->library().addPicture(bytes);
        QCOMPARE(path, u"/v1/assets/"_s + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        const Answer answer = send("GET", path);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, bytes);
        // Well formed but unknown; the next name is one digit short of the 64 that a SHA-256 has
        // in hex. Both give 404.
        QCOMPARE(send("GET", u"/v1/assets/%1"_s.arg(QString(64, u'0'))).status, 404);
        QCOMPARE(send("GET", u"/v1/assets/%1"_s.arg(QString(63, u'0'))).status, 404);
    }

    void knobs_data()
    {
        QTest::addColumn<FakeReadingService::Knob>("knob");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("location");

        // One variable serves all rows. Each row stores a copy, and the reset to {} keeps settings
        // from leaking into the next.
        FakeReadingService::Knob knob;
        knob.path = "/v1/captures";
        knob.status = 413;
        knob.body = QByteArray("{\"error\":\"页面太大\"}");
        QTest::newRow("forced status and body") << knob << 413 << *knob.body << QByteArray();

        knob = {};
        knob.method = "GET";
        knob.path = "/v1/library";
        // No status is set, so the body goes out with 200.
        knob.body = QByteArray("not json");
        knob.contentType = "text/plain";
        QTest::newRow("raw body") << knob << 200 << QByteArray("not json") << QByteArray();

        knob = {};
        // The star matches any path under /v1/, among them the /v1/library that knobs() asks for.
        knob.path = "/v1/*";
        knob.redirect = "https://elsewhere.example/v1/library";
        QTest::newRow("redirect, not followed") << knob << 302 << QByteArray() << knob.redirect;

        knob = {};
        knob.path = "/v1/library";
        knob.status = 304;
        QTest::newRow("not modified") << knob << 304 << QByteArray() << QByteArray();

        knob = {};
        knob.path = "/v1/library";
        // Nothing but the delay is set, so the library's own answer follows. The empty body column
        // means that the body is not compared.
        knob.delayMs = 30;
        QTest::newRow("delayed real answer") << knob << 200 << QByteArray() << QByteArray();
    }

    void knobs()
    {
        QFETCH(FakeReadingService::Knob, knob);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, location);

        // Limited to one use, so the second request below meets the service's normal behaviour.
        knob.times = 1;
        service->addKnob(knob);
        // Picks a real path to ask for, since the knob's own may hold a star.
        const QString path = knob.path == "/v1/captures" ? u"/v1/captures"_s : u"/v1/library"_s;
        const QByteArray method = knob.path == "/v1/captures" ? QByteArray("POST") : QByteArray("GET");
        const QByteArray requestBody = method == "POST" ? QByteArray("{}") : QByteArray();
        const Answer answer = send(method, path, requestBody);
        QCOMPARE(answer.status, status);
        if (!body.isEmpty())
            QCOMPARE(answer.body, body);
        // Compared in every row, so an answer without a redirect must not carry a Location.
        QCOMPARE(answer.location, location);

        // The knob was for one request only.
        const Answer next = send(method, path, requestBody);
        // After a forced 413, 302 or 304 the normal answer has another status. Where 200 was
        // expected the status cannot tell the two apart, so nothing more is asked.
        QVERIFY(next.status != status || status == 200);
        QCOMPARE(service->requests().size(), 2);
    }

    void heldReplyWaitsForRelease()
    {
        FakeReadingService::Knob knob;
        knob.path = "/v1/captures";
        knob.hold = true;
        knob.times = 1;
        service->addKnob(knob);

        // Connected before the request starts, so the signal cannot be missed.
        QSignalSpy held(service.get(), &FakeReadingService::answerHeld);
        // start() and not send(), which would wait for an answer that comes only after release().
        QNetworkReply *reply = start("POST", u"/v1/captures"_s,
            object({{u"url"_s, u"https://example.com/held"_s}, {u"operationId"_s, u"OP-H"_s},
                {u"allowDeviceFallback"_s, true}}));
        QVERIFY(held.wait(10000));
        QCOMPARE(service->heldCount(), 1);
        QCOMPARE(service->heldRequests().first().json().value(u"operationId"_s).toString(), u"OP-H"_s);
        // Another call goes through meanwhile.
        QCOMPARE(send("GET", u"/v1/library"_s).status, 200);
        QVERIFY(!reply->isFinished());
        // The capture itself was taken when it arrived; only the answer waits.
        QCOMPARE(service->library().captures().size(), 1);

        // Sends the held answer; finish() then gets the 202 made when the capture came in. A
        // further release() has nothing left and returns false.
        QVERIFY(service->release());
        const Answer answer = finish(reply);
        QCOMPARE(answer.status, 202);
        QCOMPARE(service->heldCount(), 0);
        QVERIFY(!service->release());
    }

    void heldReplyOfAnAbortedClientIsDropped()
    {
        FakeReadingService::Knob knob;
        knob.path = "/v1/library";
        knob.hold = true;
        service->addKnob(knob);
        QSignalSpy held(service.get(), &FakeReadingService::answerHeld);
        QNetworkReply *reply = start("GET", u"/v1/library"_s);
        QVERIFY(held.wait(10000));
        // Closes the connection while the service still holds its answer.
        reply->abort();
        reply->deleteLater();
        // Polled because the service hears of the closed connection only when events run.
        QTRY_VERIFY(!service->release());
    }

    void rawBytesOnTheSocket()
    {
        FakeReadingService::Knob knob;
        knob.path = "/v1/library";
        // Sent in place of the whole response, status line included, so the client has nothing it
        // can read as HTTP.
        knob.raw = QByteArray("this is not HTTP\r\n\r\n");
        service->addKnob(knob);
        const Answer answer = send("GET", u"/v1/library"_s);
        // Without a status line there is no status to report; the failure shows in the reply's
        // error.
        QCOMPARE(answer.status, 0);
        QVERIFY(answer.error != QNetworkReply::NoError);
    }
};

// Network and signals need an event loop but no windows, so the test also runs without a display.
QTEST_GUILESS_MAIN(TestFakeReadingService)
#include "tst_fakereadingservice.moc"
