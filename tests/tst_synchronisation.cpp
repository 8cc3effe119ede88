#include "Core/Cancellation.h"
#include "Core/Json.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Gzipped.h"
#include "Library/AccountCalls.h"
#include "Library/Cache.h"
#include "Web/CaptureSites.h"
#include "Library/LibraryStore.h"
#include "LibraryGenerator.h"
#include "StartedStore.h"
#include "StaticPageServer.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Web/WebPageCapture.h"

#include <QApplication>
#include <QFile>

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
Article articleOf(const QString &id, const QString &version, const QString &createdAt)
{
    return TestArticle(id)
        .version(version)
        .title(u"文章 "_s + id)
        .createdAt(createdAt)
        .discovery(u"https://example.org/"_s + id)
        .knowledge(u"ready"_s)
        .blocks({ArticleBlock {u"b1"_s, u"paragraph"_s, u"正文"_s, {}, {}, 0, 0},
            ArticleBlock {u"b7"_s, u"paragraph"_s, u"正文"_s, {}, {}, 0, 0}});
}

ReadingProgress progressOf(const QString &id, qint64 revision)
{
    return ReadingProgress {id, u"v1"_s, u"b1"_s, 3, false, u"2026-12-01T10:00:00Z"_s, revision};
}

Snapshot seedLibrary()
{
    Snapshot library;
    library.articles = {articleOf(u"a1"_s, u"v1"_s, u"2026-12-03"_s), articleOf(u"a2"_s, u"v1"_s, u"2026-12-02"_s),
        articleOf(u"a3"_s, u"v1"_s, u"2026-12-01"_s)};
    library.progress = {progressOf(u"a1"_s, 5)};
    return library;
}

// A service that answers each request with the head of a body of `announced` bytes and its first
// `first` bytes, and then sends nothing more while the connection stays open: a transfer under
// way. Counts the connections the client closed.
class EndlessAnswer : public QObject
{
public:
    EndlessAnswer(qint64 announced, qint64 first)
        : m_head("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
              + QByteArray::number(announced) + "\r\n\r\n{" + QByteArray(first - 1, ' '))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                    socket->setProperty("request", request);
                    if (request.contains("\r\n\r\n") && !socket->property("answered").toBool()) {
                        socket->setProperty("answered", true);
                        ++m_answered;
                        socket->write(m_head);
                    }
                });
                connect(socket, &QTcpSocket::disconnected, this, [this] { ++m_closed; });
            }
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url() const { return u"http://127.0.0.1:%1"_s.arg(m_server.serverPort()); }
    int answered() const { return m_answered; }
    int closed() const { return m_closed; }
    // Every answer begun has left for the client.
    bool sentAll() const
    {
        return m_answered > 0
            && std::all_of(m_sockets.cbegin(), m_sockets.cend(),
                [](const QPointer<QTcpSocket> &socket) { return !socket || socket->bytesToWrite() == 0; });
    }

private:
    QByteArray m_head;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    int m_answered = 0;
    int m_closed = 0;
};

QList<QString> idsOf(const QList<Article> &articles)
{
    QList<QString> ids;
    for (const Article &article : articles)
        ids.append(article.id);
    return ids;
}
} // namespace

// One synchronisation pass of the store against the fake reading service over real HTTP.
class TestSynchronisation : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;

    int count(const QByteArray &method, const QByteArray &route) const
    {
        return int(m_service->requests(method, route).size());
    }

    void refresh() { TaskWaiter::wait(m_store->refresh()); }

    std::optional<Snapshot> stored() { return m_store->cache()->get<Snapshot>(u"snapshot"_s); }

    void holdRoute(const QByteArray &path)
    {
        FakeReadingService::Knob knob;
        knob.method = "GET";
        knob.path = path;
        knob.hold = true;
        m_service->addKnob(knob);
    }

private slots:
    void init()
    {
        QVERIFY(m_fixture.start(seedLibrary()));
        QVERIFY(m_store->cache());
    }

    void cleanup() { m_fixture.stop(); }

    void wholeLibraryThen304ThenDelta()
    {
        refresh();
        QCOMPARE(m_service->requests().size(), 1);
        QCOMPARE(count("GET", "/v1/library"), 1);
        QCOMPARE(idsOf(m_store->articles()), (QList<QString> {u"a1"_s, u"a2"_s, u"a3"_s}));
        QCOMPARE(m_store->revision(), m_service->library().revision());
        QCOMPARE(m_store->searchRevision(), 1);
        QCOMPARE(m_store->progress().value(u"a1"_s).revision, 5);
        QCOMPARE(stored()->revision, m_store->revision());
        QCOMPARE(m_store->cache()->get<Article>(u"version:a2:v1"_s)->id, u"a2"_s);

        const qint64 first = m_store->revision();
        refresh();
        QCOMPARE(m_service->requests().last().path, "/v1/sync?after=" + QByteArray::number(first));
        QCOMPARE(m_store->revision(), first);
        QCOMPARE(m_store->searchRevision(), 1);
        QCOMPARE(m_store->statusMessage(), QString());

        Article changed = articleOf(u"a2"_s, u"v2"_s, u"2026-12-04"_s);
        m_service->library().putArticle(changed);
        m_service->library().removeArticle(u"a3"_s);
        refresh();
        QCOMPARE(m_service->requests().last().path, "/v1/sync?after=" + QByteArray::number(first));
        QCOMPARE(idsOf(m_store->articles()), (QList<QString> {u"a2"_s, u"a1"_s}));
        QCOMPARE(m_store->articles().first().versionId, u"v2"_s);
        QCOMPARE(m_store->searchRevision(), 2);
        QCOMPARE(m_store->revision(), m_service->library().revision());
        QCOMPARE(stored()->articles.size(), 2);
        QCOMPARE(m_store->cache()->get<Article>(u"version:a2:v2"_s)->versionId, u"v2"_s);
        QCOMPARE(count("GET", "/v1/library"), 1);

        // Removed reading positions alone are no change the library search needs to see.
        m_service->library().removeProgress(u"a1"_s);
        refresh();
        QVERIFY(!m_store->progress().contains(u"a1"_s));
        QCOMPARE(m_store->searchRevision(), 2);
    }

    // Megabytes of answer, read as they arrive and stored as they came, whether the service sends
    // them as they are or compressed, announced or in chunks: a compressed one is inflated on a
    // worker beside the transfer.
    void aLargeLibraryIsStoredAsSent_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<bool>("chunked");
        QTest::newRow("plain") << QByteArray() << false;
        QTest::newRow("gzip") << "gzip"_ba << false;
        QTest::newRow("gzip in chunks") << "gzip"_ba << true;
        QTest::newRow("deflate") << "deflate"_ba << false;
    }

    void aLargeLibraryIsStoredAsSent()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(bool, chunked);
        const Snapshot library = LibraryGenerator().snapshot(400);
        m_service->library().seed(library);
        const QByteArray answer = Json::encode(m_service->library().snapshot());
        QVERIFY(answer.size() > 4 * 1024 * 1024);
        if (!encoding.isEmpty()) {
            // zlib's own stream for "deflate", as servers send it.
            const QByteArray body = encoding == "gzip" ? gzipped(answer) : qCompress(answer).mid(4);
            QByteArray raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: " + encoding
                + "\r\n";
            if (chunked) {
                raw += "Transfer-Encoding: chunked\r\n\r\n";
                for (qsizetype at = 0; at < body.size(); at += 40000) {
                    const QByteArray chunk = body.mid(at, 40000);
                    raw += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
                }
                raw += "0\r\n\r\n";
            } else {
                raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            }
            FakeReadingService::Knob compressed;
            compressed.method = "GET";
            compressed.path = "/v1/library";
            compressed.raw = raw;
            m_service->addKnob(compressed);
        }
        refresh();
        QCOMPARE(m_store->statusMessage(), QString());
        QCOMPARE(m_store->articles().size(), library.articles.size());
        QCOMPARE(m_store->articles().last().blocks.last().text, library.articles.last().blocks.last().text);
        QCOMPARE(m_store->cache()->read(u"snapshot"_s), answer);
        const Article &article = library.articles.at(123);
        QCOMPARE(m_store->cache()->read(u"version:"_s + article.id + u':' + article.versionId), Json::encode(article));
    }

    // A note or a position saved into a large library, which is then encoded again article by
    // article on several threads: what is stored is exactly the text that decoding it and encoding
    // it again gives, and holds the library as the service now does. The first save after a library
    // stored as the service sent it measures every article; the next knows their lengths, and
    // encodes the articles it did not change only as it writes them.
    void aSavedLibraryIsItsOwnEncoding_data()
    {
        QTest::addColumn<bool>("note");
        QTest::newRow("a note, then a position") << true;
        QTest::newRow("a position, then a note") << false;
    }

    void aSavedLibraryIsItsOwnEncoding()
    {
        QFETCH(bool, note);
        m_service->library().seed(LibraryGenerator().snapshot(700));
        refresh();
        QCOMPARE(m_store->statusMessage(), QString());
        const QString text = u"笔记 \"引号\" \\ 换行\n结束 🙂"_s;
        const auto saveNote = [&](const Article &article) {
            const qint64 revision = article.personal ? article.personal->revision : 0;
            TaskWaiter::wait(m_store->savePersonal(
                Personal {revision, u"文件夹"_s, false, false, text, {}}, article, m_store->epoch()));
        };
        const auto savePosition = [&](const Article &article) {
            const qint64 base = m_store->progress().value(article.id).revision;
            QVERIFY(TaskWaiter::wait(m_store->saveProgress(article, article.blocks.last().id, 7, true, base)));
        };
        const Article first = m_store->articles().at(333);
        const Article second = m_store->articles().at(600);
        const Article &noted = note ? first : second;
        const Article &read = note ? second : first;

        for (int round = 0; round < 2; ++round) {
            if (note == (round == 0))
                saveNote(noted);
            else
                savePosition(read);
            QCOMPARE(m_store->statusMessage(), QString());

            const std::optional<QByteArray> bytes = m_store->cache()->read(u"snapshot"_s);
            QVERIFY(bytes);
            const Snapshot onDisk = Json::decode<Snapshot>(*bytes);
            QCOMPARE(*bytes, Json::encode(onDisk));
            const Snapshot served = m_service->library().snapshot();
            QCOMPARE(onDisk.articles, served.articles);
            QCOMPARE(onDisk.topics, served.topics);
            const auto saved = std::find_if(onDisk.articles.cbegin(), onDisk.articles.cend(),
                [&noted](const Article &stored) { return stored.id == noted.id; });
            QVERIFY(saved != onDisk.articles.cend());
            QCOMPARE(saved->personal && saved->personal->note == text, note || round == 1);
            const bool positionSaved = !note || round == 1;
            QCOMPARE(!onDisk.progress.isEmpty() && onDisk.progress.last().articleId == read.id, positionSaved);
            if (positionSaved)
                QCOMPARE(onDisk.progress.last().offset, 7);
        }
    }

    void revisionMismatchFetchesTheWholeLibraryNext()
    {
        refresh();
        Snapshot other = *stored();
        other.revision += 100;
        // The disk holds another library than the one shown, as after a failed write.
        m_store->cache()->put(u"snapshot"_s, other);
        m_store->dropStoredSnapshotCopy();
        m_service->library().putArticle(articleOf(u"a4"_s, u"v1"_s, u"2026-12-05"_s));

        refresh();
        QCOMPARE(m_store->statusMessage(), u"本地书库需要重新同步"_s);
        QCOMPARE(m_store->revision(), -1);
        QCOMPARE(m_store->articles().size(), 3);
        QCOMPARE(stored()->revision, other.revision);

        refresh();
        QCOMPARE(m_service->requests().last().path, "/v1/library"_ba);
        QCOMPARE(m_store->articles().size(), 4);
        QCOMPARE(m_store->statusMessage(), QString());
        QCOMPARE(stored()->revision, m_service->library().revision());
    }

    void secondCallDuringAPassSendsNothing()
    {
        holdRoute("/v1/library");
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        QCoro::Task<> pass = m_store->refresh();
        QVERIFY(held.wait());
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_service->requests().size(), 1);
        QVERIFY(m_service->release());
        TaskWaiter::wait(std::move(pass));
        QCOMPARE(m_store->articles().size(), 3);
    }

    // A switch cuts the old library's request short: its pass ends at once, without waiting for
    // an answer that nobody would use, and leaves nothing in the new library.
    void librarySwitchDuringTheLibraryRequest()
    {
        holdRoute("/v1/library");
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        QCoro::Task<> oldPass = m_store->refresh();
        QVERIFY(held.wait());

        m_service->setToken(u"other-token"_s);
        TaskWaiter::wait(m_store->installSession(m_service->url(), u"other-token"_s, std::nullopt, std::nullopt));
        const QUuid newLibrary = m_store->epoch();
        TaskWaiter::wait(std::move(oldPass));
        QCOMPARE(m_store->epoch(), newLibrary);
        QVERIFY(m_store->articles().isEmpty());
        QCOMPARE(m_store->revision(), -1);
        QVERIFY(!stored());
        QCOMPARE(m_store->searchRevision(), 0);
        QCOMPARE(m_store->statusMessage(), QString());

        QCoro::Task<> newPass = m_store->refresh();
        QTRY_COMPARE(m_service->heldCount(), 2);
        // The new library's pass holds the busy flag: another call sends nothing.
        const qsizetype sent = m_service->requests().size();
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_service->requests().size(), sent);

        // The old answer has nobody to go to any more.
        m_service->releaseAll();
        TaskWaiter::wait(std::move(newPass));
        QCOMPARE(m_store->articles().size(), 3);
        QCOMPARE(stored()->articles.size(), 3);
    }

    void aSwitchCutsTheTransferUnderWay_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("next");
        for (const QString &call : {u"library"_s, u"account"_s}) {
            QTest::addRow("%s, another token", qPrintable(call)) << call << u"other-token"_s;
            QTest::addRow("%s, sign-out", qPrintable(call)) << call << QString();
        }
    }

    // A large library streams in when the user switches library or signs out: the transfer ends
    // at once, the connection closed, rather than running to its end to be thrown away. The call
    // ends quietly, and nothing of it reaches the library opened next.
    void aSwitchCutsTheTransferUnderWay()
    {
        QFETCH(QString, call);
        QFETCH(QString, next);
        // A library of 200 MiB, or an account record within its bound, whose first bytes came.
        const bool library = call == "library"_L1;
        EndlessAnswer server(library ? qint64(200) << 20 : 4096, library ? 1 << 20 : 16);
        QVERIFY(server.listen());
        m_store = startedStore(
            server.url(), u"test-token"_s, m_fixture.caches.filePath(u"endless"_s), &m_fixture.keychain);

        const std::shared_ptr<TaskWaiter::Ending> ending
            = TaskWaiter::watch(library ? m_store->refresh() : m_store->accounts().loadAccount());
        QTRY_VERIFY(server.sentAll());
        QVERIFY(!ending->ended);

        TaskWaiter::wait(m_store->installSession(server.url(), next, std::nullopt, std::nullopt));
        QTRY_COMPARE(server.closed(), 1);
        QTRY_VERIFY(ending->ended);
        // The pass ends quietly; the account call with the cancellation, which is never shown.
        if (library) {
            QVERIFY(!ending->failure);
        } else {
            QVERIFY(ending->failure);
            QVERIFY_THROWS_EXCEPTION(Cancellation, std::rethrow_exception(ending->failure));
        }
        QCOMPARE(server.answered(), 1);
        QCOMPARE(m_store->statusMessage(), QString());
        QVERIFY(m_store->articles().isEmpty());
        QCOMPARE(m_store->token(), next);
    }

    void theSearchRevisionRisesWithThePublication_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("whole library") << QString();
        QTest::newRow("new article") << u"new"_s;
        QTest::newRow("removed article") << u"removed"_s;
        QTest::newRow("changed topic") << u"topic"_s;
        QTest::newRow("reset") << u"reset"_s;
    }

    // The library search keys its work on the search revision. Seen raised at any turn of the
    // event loop, it must stand for the articles and topics shown then: raised before they are
    // published, a search made meanwhile would go over the old ones under the new revision, and
    // nothing would search again.
    void theSearchRevisionRisesWithThePublication()
    {
        QFETCH(QString, change);
        if (!change.isEmpty()) {
            refresh();
            if (change == "new"_L1) {
                m_service->library().putArticle(articleOf(u"a4"_s, u"v1"_s, u"2026-12-05"_s));
            } else if (change == "removed"_L1) {
                m_service->library().removeArticle(u"a2"_s);
            } else if (change == "topic"_L1) {
                const Topic tides {u"t1"_s, u"潮汐"_s, u"concept"_s, u"月亮牵引海水"_s, {}, {}, {}};
                m_service->library().putTopic(tides);
            } else {
                m_service->library().putArticle(articleOf(u"a1"_s, u"v2"_s, u"2026-12-06"_s));
                m_service->library().forgetHistory();
            }
        }
        const auto shown = [this] {
            QStringList parts;
            for (const Article &article : m_store->articles())
                parts.append(article.id + u'/' + article.versionId);
            for (const Topic &topic : m_store->topics())
                parts.append(topic.id + u'/' + topic.synthesis);
            return parts.join(u' ');
        };
        const qint64 before = m_store->searchRevision();
        const QString old = shown();
        QList<std::pair<qint64, QString>> turns;
        QTimer probe;
        probe.setInterval(0);
        connect(&probe, &QTimer::timeout, this, [&] { turns.append({m_store->searchRevision(), shown()}); });
        probe.start();
        refresh();
        probe.stop();

        QCOMPARE(m_store->searchRevision(), before + 1);
        const QString published = shown();
        QVERIFY(published != old);
        QVERIFY(turns.size() > 1);
        for (const auto &[revision, seen] : std::as_const(turns))
            if (revision > before)
                QCOMPARE(seen, published);
    }

    void progressAcknowledgedDuringTheRequestSurvives()
    {
        refresh();
        // The service's delta will carry revision 5 of a1 while this device moves it to 6.
        m_service->library().putProgress(progressOf(u"a1"_s, 5));
        holdRoute("/v1/sync");
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        QCoro::Task<> pass = m_store->refresh();
        QVERIFY(held.wait());

        const std::optional<ReadingProgress> saved
            = TaskWaiter::wait(m_store->saveProgress(m_store->articles().first(), u"b7"_s, 9, false, 5));
        QVERIFY(saved);
        QCOMPARE(saved->revision, 6);
        QCOMPARE(m_store->progress().value(u"a1"_s).revision, 6);

        QVERIFY(m_service->release());
        TaskWaiter::wait(std::move(pass));
        QCOMPARE(m_store->progress().value(u"a1"_s).revision, 6);
        QCOMPARE(m_store->progress().value(u"a1"_s).blockId, u"b7"_s);
        const Snapshot after = *stored();
        QCOMPARE(after.progress.size(), 1);
        QCOMPARE(after.progress.first().revision, 6);
    }

    void deviceFallbackRetry()
    {
        Article failed = articleOf(u"a2"_s, u"v1"_s, u"2026-12-02"_s);
        failed.status = ArticleStatus::Failed;
        failed.deviceFallback = u"需要在本机打开"_s;
        failed.discoveryURL = u"https://no-device-capture.example/a2"_s;
        m_service->library().putArticle(failed);

        refresh();
        const QList<FakeLibrary::Retry> retries = m_service->library().retries();
        QCOMPARE(retries.size(), 1);
        QCOMPARE(retries.first().articleId, u"a2"_s);
        QCOMPARE(retries.first().body, (QJsonObject {{u"deviceFallback"_s, u"需要在本机打开"_s}}));
        // Without a page from this device the article stays failed, and is not retried again.
        const Article shown = m_store->articles().at(1);
        QCOMPARE(shown.status.text(), u"failed"_s);
        QVERIFY(!shown.deviceFallback);
        QVERIFY(!stored()->articles.at(1).deviceFallback);
        QCOMPARE(m_store->statusMessage(), QString());
    }

    void deviceFallbackRetryWithPage()
    {
        // This device captures pages of 127.0.0.1 with a script that hands back the page's #clip.
        QTemporaryDir scripts;
        QFile script(scripts.filePath(u"clip.js"_s));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("globalThis.readingClip = function (target) {\n"
                     "  var element = document.getElementById('clip');\n"
                     "  return element ? JSON.parse(element.textContent) : null;\n"
                     "};\n");
        script.close();
        StaticPageServer site(QHostAddress(u"127.0.0.1"_s));
        site.setPage(u"/a2"_s,
            "<!doctype html><html><body><script type=\"application/json\" id=\"clip\">{\"ok\":true}</script>"
            "</body></html>");
        m_store->setPageCapture(std::make_unique<WebPageCapture>(
            CaptureSites {{u"127.0.0.1"_s}, {u"alias.test"_s}, {u"127.0.0.2"_s}, u"127.0.0.1"_s, u"http"_s, true},
            script.fileName()));

        Article failed = articleOf(u"a2"_s, u"v1"_s, u"2026-12-02"_s);
        failed.status = ArticleStatus::Failed;
        failed.deviceFallback = u"需要在本机打开"_s;
        failed.discoveryURL = site.address(u"/a2"_s);
        m_service->library().putArticle(failed);

        refresh();
        const QList<FakeLibrary::Retry> retries = m_service->library().retries();
        QCOMPARE(retries.size(), 1);
        QCOMPARE(retries.first().body.value(u"deviceFallback"_s).toString(), u"需要在本机打开"_s);
        QCOMPARE(retries.first().body.value(u"snapshot"_s).toObject(), (QJsonObject {{u"ok"_s, true}}));
        QCOMPARE(m_store->articles().at(1).status.text(), u"pending"_s);
        QVERIFY(!m_store->articles().at(1).deviceFallback);
        QCOMPARE(stored()->articles.at(1).status.text(), u"pending"_s);
    }

    void refusedRetry_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("message");
        QTest::newRow("500 refused") << QByteArray() << 500 << true << u"服务暂时不可用"_s;
        QTest::newRow("404 refused") << QByteArray() << 404 << true << u"服务暂时不可用"_s;
        QTest::newRow("connection lost") << "garbage"_ba << 0 << false << QString();
    }

    void refusedRetry()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        QFETCH(bool, stored);
        QFETCH(QString, message);

        Article failed = articleOf(u"a2"_s, u"v1"_s, u"2026-12-02"_s);
        failed.status = ArticleStatus::Failed;
        failed.deviceFallback = QString();
        m_service->library().putArticle(failed);
        m_service->library().putArticle(articleOf(u"a5"_s, u"v1"_s, u"2026-12-09"_s));
        FakeReadingService::Knob knob;
        knob.method = "POST";
        knob.path = "/v1/captures/a2/retry";
        if (raw.isEmpty()) {
            knob.status = status;
            knob.body = "{\"error\":\"服务暂时不可用\"}";
        } else {
            knob.raw = raw;
        }
        m_service->addKnob(knob);

        refresh();
        // A lost connection may be tried again by the network stack itself.
        QVERIFY(count("POST", "/v1/captures/a2/retry") >= 1);
        if (stored) {
            QCOMPARE(count("POST", "/v1/captures/a2/retry"), 1);
            QCOMPARE(m_store->statusMessage(), message);
            QCOMPARE(m_store->articles().size(), 4);
            QCOMPARE(this->stored()->articles.size(), 4);
            QVERIFY(m_store->revision() >= 0);
            // The next pass goes on from there instead of asking for the same library again.
            m_service->library().putArticle(articleOf(u"a6"_s, u"v1"_s, u"2026-12-10"_s));
            refresh();
            QCOMPARE(m_service->requests().last().path.left(15), "/v1/sync?after="_ba);
            QCOMPARE(m_store->articles().size(), 5);
            QCOMPARE(count("POST", "/v1/captures/a2/retry"), 1);
        } else {
            QVERIFY(!m_store->statusMessage().isEmpty());
            QVERIFY(m_store->articles().isEmpty());
            QVERIFY(!this->stored());
            QCOMPARE(m_store->revision(), -1);
        }
    }

    void versionKeyCollision()
    {
        // "a" in version "b:c" and "a:b" in version "c" share the key "version:a:b:c".
        Article older = articleOf(u"a"_s, u"b:c"_s, u"2026-12-05"_s);
        older.title = u"旧版本"_s;
        m_service->library().putArticle(older);
        m_service->library().putArticle(articleOf(u"a"_s, u"v2"_s, u"2026-12-05"_s));
        m_service->library().putArticle(articleOf(u"a:b"_s, u"c"_s, u"2026-12-06"_s));
        refresh();
        QCOMPARE(m_store->cache()->get<Article>(u"version:a:b:c"_s)->id, u"a:b"_s);

        const std::optional<Article> fetched = TaskWaiter::wait(m_store->article(u"a"_s, u"b:c"_s));
        QVERIFY(fetched);
        QCOMPARE(fetched->id, u"a"_s);
        QCOMPARE(fetched->versionId, u"b:c"_s);
        QCOMPARE(fetched->title, u"旧版本"_s);
        QCOMPARE(count("GET", "/v1/articles/a/versions/b%3Ac"), 1);
    }

    void articleVersions()
    {
        m_service->library().putArticle(articleOf(u"a9"_s, u"v1"_s, u"2026-12-09"_s));
        refresh();
        m_service->library().putArticle(articleOf(u"a9"_s, u"v2"_s, u"2026-12-09"_s));
        refresh();
        m_service->clearRequests();

        // The published version: no request.
        std::optional<Article> found = TaskWaiter::wait(m_store->article(u"a9"_s, u"v2"_s));
        QVERIFY(found);
        QCOMPARE(found->versionId, u"v2"_s);
        // The version an earlier pass stored: no request.
        found = TaskWaiter::wait(m_store->article(u"a9"_s, u"v1"_s));
        QVERIFY(found);
        QCOMPARE(found->versionId, u"v1"_s);
        QVERIFY(m_service->requests().isEmpty());

        // Only the service has it: one request, stored for the next time.
        Article old = articleOf(u"a1"_s, u"v0"_s, u"2026-12-03"_s);
        m_service->library().putArticle(old);
        m_service->library().putArticle(articleOf(u"a1"_s, u"v1"_s, u"2026-12-03"_s));
        found = TaskWaiter::wait(m_store->article(u"a1"_s, u"v0"_s));
        QVERIFY(found);
        QCOMPARE(found->versionId, u"v0"_s);
        found = TaskWaiter::wait(m_store->article(u"a1"_s, u"v0"_s));
        QVERIFY(found);
        QCOMPARE(count("GET", "/v1/articles/a1/versions/v0"), 1);

        // Unknown anywhere: nothing, and the service's text.
        found = TaskWaiter::wait(m_store->article(u"a1"_s, u"nope"_s));
        QVERIFY(!found);
        QCOMPARE(m_store->statusMessage(), u"未找到这个版本"_s);
    }

    void captureLoop_data()
    {
        QTest::addColumn<bool>("connectionLost");
        QTest::newRow("the service fails one link") << false;
        QTest::newRow("the connection is lost") << true;
    }

    void captureLoop()
    {
        QFETCH(bool, connectionLost);
        const QString first = u"https://example.org/first"_s;
        const QString second = u"https://example.org/second"_s;
        FakeReadingService::Knob failing;
        failing.method = "POST";
        failing.path = "/v1/captures";
        failing.status = 500;
        m_service->addKnob(failing);
        QVERIFY(TaskWaiter::wait(m_store->capture(first)));
        QVERIFY(TaskWaiter::wait(m_store->capture(second)));
        QCOMPARE(m_store->queuedCount(), 2);
        m_service->clearKnobs();
        m_service->clearRequests();

        if (connectionLost) {
            failing.status.reset();
            failing.raw = "garbage";
        } else {
            failing.times = 1;
        }
        m_service->addKnob(failing);
        refresh();
        QList<QString> sent;
        for (const FakeReadingService::Request &request : m_service->requests("POST", "/v1/captures"))
            sent.append(request.json().value(u"url"_s).toString());
        QCOMPARE(sent.first(), first);
        // A link the service answers with an error does not hold up the one behind it; a lost
        // connection stops the loop, and the pass goes on.
        QCOMPARE(sent.contains(second), !connectionLost);
        QCOMPARE(m_store->queuedCount(), connectionLost ? 2 : 1);
        QCOMPARE(count("GET", "/v1/library"), 1);
        QCOMPARE(m_store->articles().size(), connectionLost ? 3 : 4);
    }

    // An honest library that compresses far better than 40:1 is still a library: the client
    // inflates it itself, bounded by what it becomes, and it syncs.
    void aHighlyCompressedLibrarySyncs()
    {
        Snapshot library = seedLibrary();
        library.revision = 9;
        for (Article &article : library.articles)
            article.blocks[0].text = QString(4 << 20, u'文');
        const QByteArray body = gzipped(Json::encode(library));
        QVERIFY(body.size() * 40 < Json::encode(library).size());
        FakeReadingService::Knob compressed;
        compressed.method = "GET";
        compressed.path = "/v1/library";
        compressed.raw
            = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        m_service->addKnob(compressed);
        refresh();
        QCOMPARE(m_store->statusMessage(), QString());
        QCOMPARE(m_store->revision(), 9);
        QCOMPARE(m_store->articles().size(), 3);
        QCOMPARE(m_store->articles().first().blocks.first().text.size(), 4 << 20);
    }

    // A session that expires in the middle of a pass ends it with the expiry's own message: what an
    // earlier pass said no longer holds.
    void anExpiredSessionEndsThePassWithItsOwnMessage_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("sending a link") << "POST"_ba
                                        << "/v1/captures"_ba;
        QTest::newRow("writing a position") << "PUT"_ba
                                            << "/v1/progress/a1"_ba;
        QTest::newRow("fetching the changes") << "GET"_ba
                                              << "/v1/sync"_ba;
    }

    void anExpiredSessionEndsThePassWithItsOwnMessage()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        refresh();
        FakeReadingService::Knob failing;
        failing.method = method;
        failing.path = path;
        failing.status = 500;
        m_service->addKnob(failing);
        if (path == "/v1/captures")
            QVERIFY(TaskWaiter::wait(m_store->capture(u"https://example.org/queued"_s)));
        if (path.startsWith("/v1/progress/"))
            TaskWaiter::wait(m_store->saveProgress(m_store->articles().first(), u"b7"_s, 2, false, std::nullopt));
        FakeReadingService::Knob syncFails = failing;
        syncFails.method = "GET";
        syncFails.path = "/v1/sync";
        m_service->addKnob(syncFails);
        refresh();
        QCOMPARE(m_store->statusMessage(), u"请求失败（HTTP 500）"_s);

        m_service->clearKnobs();
        FakeReadingService::Knob expired = failing;
        expired.status = 401;
        m_service->addKnob(expired);
        refresh();
        QVERIFY(m_store->sessionExpired());
        QCOMPARE(m_store->statusMessage(), u"请求失败（HTTP 401）"_s);
    }

    // The stored library cannot be read: it is set aside, and the passes fetch the whole library
    // and go on from there.
    void aDamagedLibraryIsFetchedAgain()
    {
        refresh();
        m_store->cache()->put(u"snapshot"_s, u"不是书库"_s);
        m_store = m_fixture.storeFor(m_fixture.token);
        QCOMPARE(m_store->statusMessage(), u"本机缓存中的书库无法读取，原数据已另外保存"_s);
        QVERIFY(m_store->articles().isEmpty());
        m_service->clearRequests();

        m_service->library().putArticle(articleOf(u"a4"_s, u"v1"_s, u"2026-12-05"_s));
        refresh();
        QCOMPARE(m_service->requests().last().path, "/v1/library"_ba);
        QCOMPARE(m_store->articles().size(), 4);
        // The first pass keeps what opening said, so that it is read at all.
        QCOMPARE(m_store->statusMessage(), u"本机缓存中的书库无法读取，原数据已另外保存"_s);

        m_service->library().putArticle(articleOf(u"a5"_s, u"v1"_s, u"2026-12-06"_s));
        refresh();
        QCOMPARE(m_service->requests().last().path.left(15), "/v1/sync?after="_ba);
        QCOMPARE(m_store->statusMessage(), QString());
        QCOMPARE(idsOf(m_store->articles()).first(), u"a5"_s);
        QCOMPARE(stored()->articles.size(), 5);
        QCOMPARE(m_store->cache()->get<QString>(u"damaged:snapshot:1"_s), u"不是书库"_s);
    }

    void noPassWithoutSession()
    {
        TaskWaiter::wait(m_store->installSession(m_service->url(), QString(), std::nullopt, std::nullopt));
        refresh();
        QVERIFY(m_service->requests().isEmpty());
        QVERIFY(m_store->articles().isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Pages captured on this device load in a web view.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestSynchronisation test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_synchronisation.moc"
