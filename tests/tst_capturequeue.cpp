#include "Accounts/BookAccount.h"
#include "Core/CoreFailure.h"
#include "Core/SqliteDatabase.h"
#include "Core/TransportFailure.h"
#include "CutShortLibrary.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Library/Cache.h"
#include "Library/CaptureRejection.h"
#include "Web/CaptureSites.h"
#include "Library/LibrarySession.h"
#include "Library/LibraryStore.h"
#include "Library/Pending.h"
#include "Library/ServiceFailure.h"
#include "Library/Snapshot.h"
#include "ReadOnlyDatabases.h"
#include "Share/ShareInbox.h"
#include "StartedStore.h"
#include "StaticPageServer.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Web/WebPageCapture.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Queue = QMap<QString, QString>;

const QString signInToken = u"test-token"_s;

// Stands in for the page-capture script: the JSON in the page's #clip element.
const QByteArray clipScript = "globalThis.readingClip = function (target) {\n"
                              "  var element = document.getElementById('clip');\n"
                              "  return element ? JSON.parse(element.textContent) : null;\n"
                              "};\n";

// Pages of the captured site are served on 127.0.0.1, where the fake service lives too.
CaptureSites testSites()
{
    return CaptureSites {{u"127.0.0.1"_s}, {}, {}, QString(), u"http"_s, true};
}

QCoro::Task<> keep(QCoro::Task<bool> task, std::optional<bool> *result)
{
    *result = co_await std::move(task);
}

bool isOperationId(const QString &text)
{
    static const QRegularExpression form(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    return form.match(text).hasMatch();
}

enum class Kind { Accepted, Refused, ThisLinkOnly, Everything };

} // namespace

Q_DECLARE_METATYPE(Kind)

// The capture queue against the fake reading service over real HTTP on 127.0.0.1.
class TestCaptureQueue : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture {signInToken};
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    QTemporaryDir m_scripts;

    std::unique_ptr<LibraryStore> makeStore()
    {
        auto store = m_fixture.storeFor(signInToken);
        useTestSites(*store);
        return store;
    }

    void useTestSites(LibraryStore &store) const
    {
        store.setPageCapture(std::make_unique<WebPageCapture>(testSites(), m_scripts.filePath(u"clip.js"_s)));
    }

    QString libraryFolder() const
    {
        return m_fixture.caches.path() + u'/' + LibrarySession::cacheKey(m_service->url(), signInToken);
    }

    static std::optional<Queue> stored(LibraryStore &store) { return store.cache()->get<Queue>(u"captures"_s); }

    QList<FakeReadingService::Request> sends() const { return m_service->requests("POST", "/v1/captures"); }

    void knob(const QByteArray &path, int status, const QByteArray &body = {}, int times = -1)
    {
        FakeReadingService::Knob knob;
        knob.method = "POST";
        knob.path = path;
        knob.status = status;
        knob.body = body;
        knob.times = times;
        m_service->addKnob(knob);
    }

    // The connection closes without an answer: the service cannot be reached.
    void unreachable(int times = -1)
    {
        FakeReadingService::Knob knob;
        knob.method = "POST";
        knob.path = "/v1/captures";
        knob.raw = QByteArray();
        knob.times = times;
        m_service->addKnob(knob);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.caches.isValid());
        QVERIFY(m_scripts.isValid());
        QFile script(m_scripts.filePath(u"clip.js"_s));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(clipScript);
    }

    void init()
    {
        QVERIFY(m_fixture.start(Snapshot()));
        useTestSites(*m_store);
        QVERIFY(m_store->cache());
    }

    void cleanup() { m_fixture.stop(); }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("taken");
        const QString base = u"https://example.org/"_s;
        QTest::newRow("8192 bytes") << base + QString(8192 - base.size(), u'a') << true;
        QTest::newRow("8193 bytes") << base + QString(8193 - base.size(), u'a') << false;
        // Three bytes each in UTF-8: far fewer UTF-16 units than bytes.
        QTest::newRow("8196 bytes, 2752 characters") << base + QString(2732, QChar(0x6587)) << false;
        QTest::newRow("characters, within the limit") << base + QString(2724, QChar(0x6587)) << true;
        QTest::newRow("scheme in capitals") << u"HTTPS://example.org/Story"_s << true;
        QTest::newRow("scheme in mixed case") << u"Http://example.org/story"_s << true;
        QTest::newRow("user name") << u"https://reader@example.org/story"_s << false;
        QTest::newRow("user name and password") << u"https://reader:secret@example.org/story"_s << false;
        QTest::newRow("ftp") << u"ftp://example.org/story"_s << false;
        QTest::newRow("mailto") << u"mailto:reader@example.org"_s << false;
        QTest::newRow("bare word") << u"story"_s << false;
        QTest::newRow("no host") << u"https:///story"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void links()
    {
        QFETCH(QString, link);
        QFETCH(bool, taken);
        const bool result = TaskWaiter::wait(m_store->capture(link));
        QCOMPARE(result, taken);
        if (!taken) {
            QCOMPARE(m_store->statusMessage(), u"请输入有效的网页链接"_s);
            QCOMPARE(m_store->queuedCount(), 0);
            QVERIFY(!stored(*m_store));
            QVERIFY(m_service->requests().isEmpty());
            return;
        }
        QCOMPARE(m_store->statusMessage(), QString());
        QCOMPARE(m_store->captureReceipt(), u"书库已接收链接"_s);
        QCOMPARE(m_store->queuedCount(), 0);
        QCOMPARE(stored(*m_store), Queue());
        // A site outside the device-capture list goes without a plan and without page data.
        QVERIFY(m_service->requests("POST", "/v1/captures/plan").isEmpty());
        const auto posted = sends();
        QCOMPARE(posted.size(), 1);
        const QJsonObject body = posted[0].json();
        QCOMPARE(body.value("url"_L1).toString(), link);
        QVERIFY(isOperationId(body.value("operationId"_L1).toString()));
        QCOMPARE(body.value("allowDeviceFallback"_L1), QJsonValue(true));
        QVERIFY(!body.contains("snapshot"_L1));
        QCOMPARE(m_service->library().captures().size(), 1);
    }

    void captureWhileSignedOut()
    {
        TaskWaiter::wait(m_store->installSession(m_service->url(), QString(), std::nullopt, std::nullopt));
        QVERIFY(!TaskWaiter::wait(m_store->capture(u"https://example.org/a"_s)));
        QCOMPARE(m_store->statusMessage(), u"请先登录澜筑"_s);
        QCOMPARE(m_store->queuedCount(), 0);
        QVERIFY(m_service->requests().isEmpty());
    }

    // No network: the link waits on disk, and goes later under the operation id it was queued with,
    // also after a restart.
    void offlineCaptureWaits()
    {
        unreachable();
        const QString link = u"https://example.org/offline"_s;
        QSignalSpy counts(m_store.get(), &LibraryStore::captureIDsChanged);
        QVERIFY(TaskWaiter::wait(m_store->capture(link)));
        QCOMPARE(m_store->captureReceipt(), u"已存本机，等待同步"_s);
        QCOMPARE(m_store->queuedCount(), 1);
        QCOMPARE(counts.size(), 1);
        const std::optional<Queue> queue = stored(*m_store);
        QVERIFY(queue);
        QCOMPARE(queue->keys(), QStringList {link});
        const QString operationId = queue->value(link);
        QVERIFY(isOperationId(operationId));

        m_store = makeStore();
        QCOMPARE(m_store->queuedCount(), 1);
        m_service->clearKnobs();
        m_service->clearRequests();
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->queuedCount(), 0);
        QCOMPARE(stored(*m_store), Queue());
        QCOMPARE(sends().size(), 1);
        QCOMPARE(sends()[0].json().value("operationId"_L1).toString(), operationId);
        QCOMPARE(m_service->library().captures().size(), 1);
        QCOMPARE(m_service->library().captures()[0].operationId, operationId);
    }

    void duplicateKeepsFirstOperationId()
    {
        knob("/v1/captures", 503);
        const QString link = u"https://example.org/twice"_s;
        QVERIFY(TaskWaiter::wait(m_store->capture(link)));
        const QString first = stored(*m_store)->value(link);
        QVERIFY(isOperationId(first));
        QVERIFY(TaskWaiter::wait(m_store->capture(link)));
        QCOMPARE(m_store->captureReceipt(), u"已存本机，等待同步"_s);
        QCOMPARE(m_store->queuedCount(), 1);
        QCOMPARE(stored(*m_store), (Queue {{link, first}}));
        m_service->clearKnobs();
        QVERIFY(TaskWaiter::wait(m_store->capture(link)));
        QCOMPARE(m_store->captureReceipt(), u"书库已接收链接"_s);
        const auto posted = sends();
        QCOMPARE(posted.size(), 3);
        for (const auto &request : posted)
            QCOMPARE(request.json().value("operationId"_L1).toString(), first);
    }

    void refusal_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("409 with the service's text") << 409 << "{\"error\":\"这个链接已经收藏过\"}"_ba
                                                    << u"这个链接已经收藏过"_s;
        QTest::newRow("422 without text") << 422 << QByteArray() << u"链接无法收藏（HTTP 422）"_s;
    }

    void refusal()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        knob("/v1/captures", status, body);
        QVERIFY(!TaskWaiter::wait(m_store->capture(u"https://example.org/refused"_s)));
        QCOMPARE(m_store->statusMessage(), text);
        QCOMPARE(m_store->queuedCount(), 0);
        QCOMPARE(stored(*m_store), Queue());
        // The receipt keeps what it held.
        QCOMPARE(m_store->captureReceipt(), u"已存本机，正在获取正文"_s);
        // Nothing is left marked as being sent: the link can be saved again.
        m_service->clearKnobs();
        QVERIFY(TaskWaiter::wait(m_store->capture(u"https://example.org/refused"_s)));
        QCOMPARE(sends().size(), 2);
        QCOMPARE(m_store->queuedCount(), 0);
    }

    // What a pass over the queue learns from one send: a refusal, an error about this link alone
    // (go on with the next link), or a failure that concerns every link (stop).
    void sendFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("queued");
        QTest::newRow("accepted") << 202 << Kind::Accepted << false;
        QTest::newRow("409") << 409 << Kind::Refused << false;
        QTest::newRow("404") << 404 << Kind::ThisLinkOnly << true;
        QTest::newRow("500") << 500 << Kind::ThisLinkOnly << true;
        QTest::newRow("401") << 401 << Kind::Everything << true;
        QTest::newRow("no answer") << 0 << Kind::Everything << true;
    }

    void sendFailures()
    {
        QFETCH(int, status);
        QFETCH(Kind, kind);
        QFETCH(bool, queued);
        // Two links wait; only the first send of the pass meets the answer under test.
        const QString first = u"https://example.org/1"_s;
        const QString second = u"https://example.org/2"_s;
        unreachable();
        QVERIFY(TaskWaiter::wait(m_store->capture(first)));
        QVERIFY(TaskWaiter::wait(m_store->capture(second)));
        QCOMPARE(m_store->queuedCount(), 2);
        m_service->clearKnobs();
        m_service->clearRequests();
        if (status == 0)
            unreachable(1);
        else
            knob("/v1/captures", status, "{\"error\":\"服务的说明\"}", 1);

        TaskWaiter::wait(m_store->refresh());
        const bool stopped = kind == Kind::Everything;
        const auto posted = sends();
        QCOMPARE(posted.size(), stopped ? 1 : 2);
        QCOMPARE(posted[0].json().value("url"_L1).toString(), first);
        QCOMPARE(m_store->queuedCount(), int(queued) + int(stopped));
        QCOMPARE(stored(*m_store)->contains(first), queued);
        QCOMPARE(stored(*m_store)->contains(second), stopped);
        QCOMPARE(m_store->sessionExpired(), status == 401);
        if (kind == Kind::Refused)
            QCOMPARE(m_store->statusMessage(), u"服务的说明"_s);
        if (status == 401)
            return;

        // Nothing is left marked as being sent: the next pass sends what is still queued.
        m_service->clearKnobs();
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->queuedCount(), 0);
        QCOMPARE(sends().size(), posted.size() + int(queued) + int(stopped));
    }

    // A queue that cannot be read is set aside, and the next capture is queued and sent.
    void aDamagedQueueStartsEmpty()
    {
        m_store.reset();
        Cache(libraryFolder()).put(u"captures"_s, QStringList {u"not a map"_s});
        m_store = makeStore();
        QCOMPARE(m_store->statusMessage(), u"本机缓存中的待发送的链接无法读取，原数据已另外保存"_s);
        QCOMPARE(m_store->queuedCount(), 0);

        QVERIFY(TaskWaiter::wait(m_store->capture(u"https://example.org/a"_s)));
        QCOMPARE(m_store->captureReceipt(), u"书库已接收链接"_s);
        QCOMPARE(sends().size(), 1);
        QCOMPARE(m_service->library().captures().size(), 1);
        QCOMPARE(stored(*m_store), Queue());
        QCOMPARE(m_store->cache()->get<QStringList>(u"damaged:captures:1"_s), QStringList {u"not a map"_s});
    }

    // One entry that cannot be read costs only itself: the readable links are written back and
    // sent under their own operation ids; the queue as it was is kept whole aside.
    void oneUnreadableEntryCostsOnlyItself()
    {
        m_store.reset();
        const QByteArray raw
            = R"({"https://example.org/a":"OP-A","https://example.org/b":5,"https://example.org/c":"OP-C"})";
        QCOMPARE(Cache(libraryFolder()).storeInBackground({{u"captures"_s, raw}}).result(), std::nullopt);
        m_store = makeStore();
        QCOMPARE(m_store->statusMessage(), u"本机缓存中的部分待发送的链接无法读取，原数据已另外保存"_s);
        const Queue readable {{u"https://example.org/a"_s, u"OP-A"_s}, {u"https://example.org/c"_s, u"OP-C"_s}};
        QCOMPARE(m_store->queuedCount(), 2);
        QCOMPARE(stored(*m_store), readable);
        QCOMPARE(m_store->cache()->read(u"damaged:captures:1"_s), std::optional(raw));

        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->queuedCount(), 0);
        QStringList sent;
        for (const FakeReadingService::Request &request : sends())
            sent.append(
                request.json().value("url"_L1).toString() + u' ' + request.json().value("operationId"_L1).toString());
        QCOMPARE(sent, (QStringList {u"https://example.org/a OP-A"_s, u"https://example.org/c OP-C"_s}));
        // The first pass repeats what opening the library found, the next says nothing.
        QCOMPARE(m_store->statusMessage(), u"本机缓存中的部分待发送的链接无法读取，原数据已另外保存"_s);
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->statusMessage(), QString());
    }

    // A library file cut short: the queued links and the queued position are there when the
    // library opens, the damaged file is kept beside the new one, the user is told, and the links
    // go out with the next pass.
    void aDamagedLibraryFileKeepsItsQueues()
    {
        m_store.reset();
        const Queue links {{u"https://example.org/1"_s, u"OP-1"_s}, {u"https://example.org/2"_s, u"OP-2"_s},
            {u"https://example.org/3"_s, u"OP-3"_s}};
        const ReadingProgress position {u"a1"_s, u"v1"_s, u"b1"_s, 5, false, u"2026-12-01T00:00:00Z"_s, 2};
        QVERIFY(writeCutShortLibrary(libraryFolder(),
            {{u"captures"_s, Json::encode(links)},
                {u"pending"_s, Json::encode(QMap<QString, Pending> {{u"a1"_s, Pending {u"OP-P"_s, position}}})},
                {u"snapshot"_s, Json::encode(Snapshot {4, {}, {}, {}})}}));

        m_store = makeStore();
        QVERIFY(m_store->cache());
        QCOMPARE(m_store->statusMessage(),
            u"本机书库缓存文件已损坏，已另存为“%1”，能读出的内容已移入新文件"_s.arg(
                QDir::toNativeSeparators(libraryFolder() + u"/library.damaged-1.sqlite"_s)));
        QVERIFY(QFileInfo::exists(libraryFolder() + u"/library.damaged-1.sqlite"_s));
        QCOMPARE(m_store->queuedCount(), 3);
        QCOMPARE(m_store->progress().value(u"a1"_s), position);

        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(sends().size(), 3);
        QCOMPARE(m_store->queuedCount(), 0);
    }

    // A library held by another program when the store opens it says so; every pass tries again,
    // and once it is free the queue kept in it goes out.
    void aLibraryThatCouldNotOpenIsTriedAgain()
    {
        m_store.reset();
        QVERIFY(QDir(libraryFolder()).removeRecursively());
        QVERIFY(QDir().mkpath(libraryFolder()));
        SqliteDatabase other;
        QVERIFY(other.open(libraryFolder() + u"/library.sqlite"_s));
        QVERIFY(other.execute("CREATE TABLE entries (k TEXT PRIMARY KEY, v BLOB NOT NULL)"));
        QVERIFY(other.execute("INSERT INTO entries VALUES('captures', '{\"https://example.org/held\":\"OP-H\"}')"));
        QVERIFY(other.execute("BEGIN EXCLUSIVE"));

        m_store = makeStore();
        QVERIFY(!m_store->cache());
        QCOMPARE(m_store->statusMessage(), u"书库缓存正被其他程序占用，无法打开"_s);
        TaskWaiter::wait(m_store->refresh());
        QVERIFY(!m_store->cache());
        QVERIFY(sends().isEmpty());

        QVERIFY(other.execute("ROLLBACK"));
        other.close();
        TaskWaiter::wait(m_store->refresh());
        QVERIFY(m_store->cache());
        QCOMPARE(sends().size(), 1);
        QCOMPARE(m_store->queuedCount(), 0);
        QCOMPARE(m_store->statusMessage(), QString());
    }

    void aQueueThatCannotBeWrittenSaysWhy_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("text");
        QTest::newRow("read-only file") << true << u"书库缓存文件为只读，无法写入"_s;
        QTest::newRow("file held by another program") << false << u"书库缓存正被其他程序占用，无法写入"_s;
    }

    void aQueueThatCannotBeWrittenSaysWhy()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, text);
        std::optional<ReadOnlyDatabases> readOnlyFiles;
        SqliteDatabase other;
        if (readOnly) {
            m_store.reset();
            readOnlyFiles.emplace();
            m_store = makeStore();
        } else {
            QVERIFY(other.open(libraryFolder() + u"/library.sqlite"_s));
            QVERIFY(other.execute("BEGIN EXCLUSIVE"));
        }
        QVERIFY(m_store->cache());
        QVERIFY(!TaskWaiter::wait(m_store->capture(u"https://example.org/a"_s)));
        QCOMPARE(m_store->statusMessage(), text);
        QCOMPARE(m_store->queuedCount(), 0);
        QVERIFY(sends().isEmpty());
    }

    void planWithoutPage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("cloudReceipt");
        QTest::newRow("plan fails") << 500 << QByteArray() << false;
        QTest::newRow("plan without target") << 200 << "{\"goal\":\"x\"}"_ba << false;
        QTest::newRow("target is no string") << 200 << "{\"target\":5}"_ba << false;
        // A target the capture may not load gives no page.
        QTest::newRow("target outside the sites") << 200 << "{\"target\":\"https://example.org/\"}"_ba << true;
    }

    void planWithoutPage()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, cloudReceipt);
        knob("/v1/captures/plan", status, reply);
        const QString link = u"http://127.0.0.1:9/story"_s;
        QStringList seen;
        connect(m_store.get(), &LibraryStore::captureReceiptChanged, this,
            [&] { seen << m_store->captureReceipt(); });
        QVERIFY(TaskWaiter::wait(m_store->capture(link)));
        const auto plans = m_service->requests("POST", "/v1/captures/plan");
        QCOMPARE(plans.size(), 1);
        QCOMPARE(plans[0].json(), (QJsonObject {{"url"_L1, link}, {"retry"_L1, false}}));
        QCOMPARE(sends().size(), 1);
        QVERIFY(!sends()[0].json().contains("snapshot"_L1));
        QStringList expected {u"已存本机，正在获取正文"_s};
        if (cloudReceipt)
            expected << u"本机未取得完整正文，正在尝试云端采集"_s;
        expected << u"书库已接收链接"_s;
        QCOMPARE(seen, expected);
    }

    // The one case with a real page capture: its page data is too large for the service, so the
    // link goes once more without it.
    void snapshotTooLargeIsResentWithout()
    {
        StaticPageServer site(QHostAddress(u"127.0.0.1"_s));
        QVERIFY(site.port() != 0);
        site.setPage(u"/story"_s,
            "<!doctype html><html><body><script type=\"application/json\" id=\"clip\">"
            "{\"title\":\"标题\",\"text\":\"正文\"}</script></body></html>");
        const QString link = site.address(u"/story"_s);
        knob("/v1/captures", 413, {}, 1);
        QVERIFY(TaskWaiter::wait(m_store->capture(link)));
        QCOMPARE(m_store->captureReceipt(), u"书库已接收链接"_s);
        QCOMPARE(m_store->queuedCount(), 0);
        const auto posted = sends();
        QCOMPARE(posted.size(), 2);
        const QJsonObject first = posted[0].json();
        QCOMPARE(first.value("snapshot"_L1).toObject(),
            (QJsonObject {{"title"_L1, u"标题"_s}, {"text"_L1, u"正文"_s}}));
        QVERIFY(!posted[1].json().contains("snapshot"_L1));
        QCOMPARE(posted[1].json().value("operationId"_L1), first.value("operationId"_L1));
        QCOMPARE(m_service->library().captures().size(), 1);
        QVERIFY(!m_service->library().captures()[0].snapshot);
    }

    // A capture and a pass over the queue never send one entry at once: the second returns.
    void secondSendOfOneEntryReturnsAtOnce()
    {
        FakeReadingService::Knob held;
        held.method = "POST";
        held.path = "/v1/captures";
        held.hold = true;
        held.times = 1;
        m_service->addKnob(held);
        const QString link = u"https://example.org/busy"_s;
        std::optional<bool> result;
        auto running = keep(m_store->capture(link), &result);
        QTRY_COMPARE(m_service->heldCount(), 1);
        // A pass over the queue meanwhile leaves the entry being sent alone.
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(sends().size(), 1);
        QCOMPARE(m_store->queuedCount(), 1);
        QVERIFY(m_service->release());
        QTRY_VERIFY(result.has_value());
        QVERIFY(*result);
        QCOMPARE(m_store->queuedCount(), 0);
        // Nothing is left marked as being sent: the link is sent when saved again.
        QVERIFY(TaskWaiter::wait(m_store->capture(link)));
        QCOMPARE(sends().size(), 2);
        QCOMPARE(m_store->queuedCount(), 0);
    }

    void librarySwitchDuringSend()
    {
        FakeReadingService::Knob held;
        held.method = "POST";
        held.path = "/v1/captures";
        held.hold = true;
        m_service->addKnob(held);
        const QString link = u"https://example.org/switch"_s;
        const QString oldFolder = m_store->cache()->root();
        std::optional<bool> result;
        auto running = keep(m_store->capture(link), &result);
        QTRY_COMPARE(m_service->heldCount(), 1);
        const QString operationId = stored(*m_store)->value(link);
        QVERIFY(isOperationId(operationId));

        TaskWaiter::wait(m_store->installSession(m_service->url(), u"other-token"_s, std::nullopt, std::nullopt));
        QVERIFY(m_store->cache()->root() != oldFolder);
        QSignalSpy receipts(m_store.get(), &LibraryStore::captureReceiptChanged);
        QSignalSpy messages(m_store.get(), &LibraryStore::statusMessageChanged);
        QSignalSpy queues(m_store.get(), &LibraryStore::captureIDsChanged);
        QVERIFY(m_service->release());
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, false);

        QCOMPARE(receipts.size(), 0);
        QCOMPARE(messages.size(), 0);
        QCOMPARE(queues.size(), 0);
        QCOMPARE(m_store->queuedCount(), 0);
        QVERIFY(!stored(*m_store));
        // Accepted by the service, yet still queued where it was queued: the next pass of that
        // library sends it again under the same operation id, which the service knows.
        QCOMPARE(Cache(oldFolder).get<Queue>(u"captures"_s), (Queue {{link, operationId}}));
        m_service->clearKnobs();
        TaskWaiter::wait(m_store->installSession(m_service->url(), signInToken, std::nullopt, std::nullopt));
        QCOMPARE(m_store->cache()->root(), oldFolder);
        QCOMPARE(m_store->queuedCount(), 1);
        TaskWaiter::wait(m_store->refresh());
        QTRY_COMPARE(m_store->queuedCount(), 0);
        QCOMPARE(sends().size(), 2);
        QCOMPARE(sends().last().json().value("operationId"_L1).toString(), operationId);
    }

    void librarySwitchDuringThePageCapture_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("another token") << u"other-token"_s;
        QTest::newRow("sign-out") << QString();
    }

    // The page captured on this device for the old library stops loading with the switch: its
    // request is closed and the capture ends at once, not at its own time-out.
    void librarySwitchDuringThePageCapture()
    {
        QFETCH(QString, next);
        StaticPageServer site(QHostAddress(u"127.0.0.1"_s));
        QVERIFY(site.port() != 0);
        site.hold(u"/slow"_s);
        const QString link = site.address(u"/slow"_s);
        knob("/v1/captures/plan", 200, QJsonDocument(QJsonObject {{"target"_L1, link}}).toJson());
        std::optional<bool> result;
        auto running = keep(m_store->capture(link), &result);
        QTRY_COMPARE(site.heldOpen(), 1);

        TaskWaiter::wait(m_store->installSession(m_service->url(), next, std::nullopt, std::nullopt));
        QTRY_COMPARE(site.heldOpen(), 0);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, false);
        QVERIFY(sends().isEmpty());
        QCOMPARE(m_store->queuedCount(), 0);
    }

    void retry_data()
    {
        QTest::addColumn<QString>("articleId");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("planned");
        QTest::addColumn<QString>("message");
        QTest::newRow("failed article of a capture site") << u"failed-site"_s << 0 << true << QString();
        QTest::newRow("failed article elsewhere") << u"failed-elsewhere"_s << 0 << false << QString();
        QTest::newRow("article that did not fail") << u"ready"_s << 0 << false << QString();
        QTest::newRow("id with a slash") << u"a/b"_s << 0 << false << QString();
        QTest::newRow("service fails") << u"ready"_s << 500 << false << u"请求失败（HTTP 500）"_s;
    }

    void retry()
    {
        QFETCH(QString, articleId);
        QFETCH(int, status);
        QFETCH(bool, planned);
        QFETCH(QString, message);
        auto article = [](const QString &id, const QString &state, const QString &link) {
            return Article(TestArticle(id).status(state).discovery(link).source(link));
        };
        m_store.reset();
        const Snapshot snapshot {3,
            {article(u"failed-site"_s, u"failed"_s, u"http://127.0.0.1:9/failed"_s),
                article(u"failed-elsewhere"_s, u"failed"_s, u"https://example.org/failed"_s),
                article(u"ready"_s, u"ready"_s, u"http://127.0.0.1:9/ready"_s)},
            {}, {}};
        Cache(libraryFolder()).put(u"snapshot"_s, snapshot);
        m_store = makeStore();
        QCOMPARE(m_store->articles().size(), 3);
        // The plan names a page the capture may not load: no page data comes back.
        knob("/v1/captures/plan", 200, "{\"target\":\"https://example.org/\"}");
        knob("/v1/captures/*", status == 0 ? 202 : status, "{}");

        TaskWaiter::wait(m_store->retry(articleId));
        const auto plans = m_service->requests("POST", "/v1/captures/plan");
        QCOMPARE(plans.size(), planned ? 1 : 0);
        if (planned)
            QCOMPARE(plans[0].json().value("retry"_L1), QJsonValue(true));
        const QByteArray path = "/v1/captures/" + QUrl::toPercentEncoding(articleId) + "/retry";
        const auto retries = m_service->requests("POST", path);
        QCOMPARE(retries.size(), 1);
        QCOMPARE(retries[0].json(), QJsonObject());
        QCOMPARE(m_store->statusMessage(), message);
        QCOMPARE(m_store->captureReceipt(),
            planned ? u"本机未取得完整正文，正在尝试云端采集"_s : QString());
        // Success refreshes the library; a failure leaves it alone.
        const bool refreshed = !m_service->requests("GET", "/v1/library").isEmpty()
            || !m_service->requests("GET", "/v1/sync").isEmpty();
        QCOMPARE(refreshed, status == 0);
        QCOMPARE(m_store->queuedCount(), 0);
    }

    // A file in the share inbox that can never be queued is removed, the note names it, and the
    // links beside it are imported in the same pass.
    void shareInboxFilesThatCannotBeQueued_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("imported");
        QTest::newRow("space in the link") << "space.link"_ba << u"file"_s << "https://example.com/a b"_ba << QString();
        QTest::newRow("NUL byte") << "nul.link"_ba << u"file"_s << QByteArray("https://example.com/\0x", 22)
                                  << QString();
        QTest::newRow("two line ends") << "ends.link"_ba << u"file"_s << "https://example.com/c\n\n"_ba << QString();
        QTest::newRow("not UTF-8") << "latin.link"_ba << u"file"_s << "https://example.com/\xe9"_ba << QString();
        QTest::newRow("socket") << "socket.link"_ba << u"socket"_s << QByteArray() << QString();
        QTest::newRow("pipe") << "pipe.link"_ba << u"pipe"_s << QByteArray() << QString();
        QTest::newRow("symbolic link") << "symlink.link"_ba << u"symlink"_s << "https://example.com/outside"_ba
                                       << QString();
        // What `echo URL > x.link` writes: the link and a line end.
        QTest::newRow("line end") << "echo.link"_ba << u"file"_s << "https://example.com/c\n"_ba
                                  << u"https://example.com/c"_s;
        QTest::newRow("CR LF") << "crlf.link"_ba << u"file"_s << "https://example.com/c\r\n"_ba
                               << u"https://example.com/c"_s;
        QTest::newRow("name that is not UTF-8")
            << "\xff\xfe.link"_ba << u"file"_s << "https://example.com/d"_ba << u"https://example.com/d"_s;
    }

    void shareInboxFilesThatCannotBeQueued()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, imported);

        // The inbox is drained only for a signed-in library kept in the user's data folder.
        const QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(u"data"_s)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_DATA_HOME", savedData);
            qputenv("XDG_CONFIG_HOME", savedConfig);
        });
        m_store.reset();
        auto store = std::make_unique<LibraryStore>(
            LibraryStore::Environment {{u"READING_SERVICE_URL"_s, m_service->url()}}, &m_fixture.keychain);
        TaskWaiter::wait(store->start());
        const BookAccount account {u"user-1"_s, u"L1"_s, u"reader@example.org"_s, false, std::nullopt};
        TaskWaiter::wait(store->installSession(m_service->url(), signInToken, account, std::nullopt));
        QVERIFY(store->cacheScope());
        const std::optional<ShareInbox> inbox = ShareInbox::shared();
        QVERIFY(inbox);
        QCOMPARE(inbox->active(), store->cacheScope());

        const QStringList links = {u"https://example.com/after-1"_s, u"https://example.com/after-2"_s};
        for (const QString &link : links)
            QVERIFY(inbox->save(QUrl(link), *store->cacheScope()));
        const QByteArray folder = QFile::encodeName(inbox->folder(*store->cacheScope()));
        const QByteArray path = folder + '/' + name;
        const QTemporaryDir outside;
        const QString outsideFile = outside.filePath(u"target"_s);
        if (kind == "file"_L1) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
            ::close(fd);
        } else if (kind == "socket"_L1) {
            QCOMPARE(::mknod(path.constData(), S_IFSOCK | 0600, 0), 0);
        } else if (kind == "pipe"_L1) {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else {
            QFile target(outsideFile);
            QVERIFY(target.open(QIODevice::WriteOnly));
            target.write(content);
            target.close();
            QCOMPARE(::symlink(QFile::encodeName(outsideFile).constData(), path.constData()), 0);
        }

        TaskWaiter::wait(store->refresh());
        QStringList sent;
        for (const FakeReadingService::Request &request : sends())
            sent.append(request.json().value("url"_L1).toString());
        QStringList expected = links;
        if (!imported.isEmpty())
            expected.append(imported);
        sent.sort();
        expected.sort();
        QCOMPARE(sent, expected);
        QCOMPARE(store->queuedCount(), 0);
        QVERIFY(QDir(QFile::decodeName(folder))
                    .isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));
        if (imported.isEmpty())
            QCOMPARE(store->statusMessage(), u"已删除无法导入的分享文件："_s + QFile::decodeName(name));
        else
            QCOMPARE(store->statusMessage(), QString());
        if (kind == "symlink"_L1)
            QVERIFY(QFileInfo::exists(outsideFile));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestCaptureQueue test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_capturequeue.moc"
