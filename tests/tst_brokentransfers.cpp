#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Gzipped.h"
#include "Library/Cache.h"
#include "Library/LibraryStore.h"
#include "Library/Pending.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
enum class Target { ProgressWrite, Sync, Capture };

Article articleWithBlocks(const QString &id)
{
    return TestArticle(id).title(u"标题"_s).paragraphs({u"第一段"_s, u"第二段"_s});
}
} // namespace
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(FakeReadingService::Knob)

// A service that breaks off or misbehaves in the middle of an answer, against the store's queues and
// passes over real HTTP: what did not arrive whole is no answer, whatever its status line said, so a
// queued write stays queued and goes out with the next pass.
class TestBrokenTransfers : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    const Article m_article = articleWithBlocks(u"a1"_s);
    const QString m_link = u"https://example.org/story"_s;

    QMap<QString, Pending> storedQueue() const
    {
        return m_fixture.store->cache()->get<QMap<QString, Pending>>(u"pending"_s).value_or(QMap<QString, Pending>());
    }

    QMap<QString, QString> storedCaptures() const
    {
        return m_fixture.store->cache()->get<QMap<QString, QString>>(u"captures"_s).value_or(QMap<QString, QString>());
    }

    static QString operationOf(const FakeReadingService::Request &request)
    {
        return request.json().value("operationId"_L1).toString();
    }

private slots:
    void init()
    {
        QVERIFY(m_fixture.start(Snapshot {1, {m_article}, {}, {}}));
        m_fixture.store->setRequestTimeout(400);
        m_fixture.store->setRequestDeadline(800);
    }

    void cleanup() { m_fixture.stop(); }

    void brokenAnswers_data()
    {
        using RawEnd = FakeReadingService::RawEnd;
        QTest::addColumn<Target>("target");
        QTest::addColumn<FakeReadingService::Knob>("knob");
        QTest::addColumn<QString>("text");
        const QString broken = u"澜筑服务意外断开了连接"_s;
        const QString timedOut = u"连接澜筑服务超时，请稍后再试"_s;
        const QString tooLarge = u"服务返回的数据过大"_s;

        // Each target gets the status line that today's answer would act on: a success for the
        // position and the library, a refusal for the link.
        const QList<std::tuple<const char *, Target, QByteArray>> targets {
            {"progress write", Target::ProgressWrite, "HTTP/1.1 200 OK\r\n"},
            {"sync", Target::Sync, "HTTP/1.1 200 OK\r\n"},
            {"capture", Target::Capture, "HTTP/1.1 422 Unprocessable Entity\r\n"},
        };
        for (const auto &[name, target, statusLine] : targets) {
            const auto row = [&, name = name, target = target](
                                 const char *fault, QByteArray raw, RawEnd end, int dripMs, const QString &text) {
                FakeReadingService::Knob knob;
                knob.raw.emplace(std::move(raw));
                knob.rawEnd = end;
                knob.dripMs = dripMs;
                QTest::addRow("%s: %s", name, fault) << target << knob << text;
            };
            const QByteArray head = statusLine + "Content-Type: application/json\r\nContent-Length: 64\r\n\r\n{\"";
            row("reset after the status line", head, RawEnd::Reset, 0, broken);
            row("short body", head, RawEnd::Close, 0, broken);
            row("stall mid-body", head, RawEnd::Stall, 0, timedOut);
            // A blank every 20 ms keeps the transfer from going quiet; whole, it would take two seconds.
            row("drip", statusLine + "Content-Length: 100\r\n\r\n{\"", RawEnd::Stall, 20, timedOut);
            // A tebibyte: past the library call's bound, which follows the machine's memory, anywhere.
            row("oversized", statusLine + "Content-Length: 1099511627776\r\n\r\n{\"", RawEnd::Stall, 0, tooLarge);
            row("broken chunked encoding", statusLine + "Transfer-Encoding: chunked\r\n\r\n2\r\n{\"\r\n-5\r\n",
                RawEnd::Stall, 0, timedOut);
        }
        // Answers that Qt 6.4 itself would take for a success: a body that does not inflate, a
        // compressed stream cut short, and a chunk-size line it reads as the body's end. None of
        // them takes anything off a queue.
        const QString damaged = u"澜筑服务的响应已损坏，请稍后再试"_s;
        const QString notJson = u"数据无法读取：不是有效的 JSON"_s;
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        const QByteArray compressed = gzipped("{\"progress\":" + QByteArray(20000, ' ') + "{}}");
        for (const auto &[name, target, statusLine] : targets) {
            Q_UNUSED(statusLine);
            const auto row = [&, name = name, target = target](const char *fault, QByteArray raw, const QString &text) {
                FakeReadingService::Knob knob;
                knob.raw.emplace(std::move(raw));
                knob.rawEnd = RawEnd::Close;
                QTest::addRow("%s: %s", name, fault) << target << knob << text;
            };
            row("a body that does not inflate",
                ok + "Content-Encoding: gzip\r\nContent-Length: 15\r\n\r\nnot gzip at all", damaged);
            row("gzip cut short",
                ok + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(compressed.size()) + "\r\n\r\n"
                    + compressed.left(compressed.size() / 2),
                broken);
            row("gzip cut short in whole chunks",
                ok + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
                    + QByteArray::number(compressed.size() / 2, 16) + "\r\n" + compressed.left(compressed.size() / 2)
                    + "\r\n0\r\n\r\n",
                damaged);
            // Qt 6.4 cannot tell: what came before the line is the whole body to it. Only that it
            // does not decode as the answer the call expects keeps the item queued.
            row("broken chunk-size line",
                ok + "Transfer-Encoding: chunked\r\n\r\n6\r\n{\"prog\r\nzz\r\nress\":{}}\r\n0\r\n\r\n", notJson);
        }
    }

    void brokenAnswers()
    {
        QFETCH(Target, target);
        QFETCH(FakeReadingService::Knob, knob);
        QFETCH(QString, text);

        switch (target) {
        case Target::ProgressWrite: {
            knob.method = "PUT";
            knob.path = "/v1/progress/a1";
            m_fixture.service->addKnob(knob);
            QCOMPARE(TaskWaiter::wait(m_fixture.store->saveProgress(m_article, u"b2"_s, 4, true, 0)), std::nullopt);
            QCOMPARE(m_fixture.store->statusMessage(), text);
            QVERIFY(storedQueue().contains(u"a1"_s));
            QCOMPARE(m_fixture.store->pendingFinishBase(u"a1"_s), std::optional<qint64>(0));

            m_fixture.service->clearKnobs();
            TaskWaiter::wait(m_fixture.store->refresh());
            QVERIFY(m_fixture.store->statusMessage().isEmpty());
            QVERIFY(storedQueue().isEmpty());
            QCOMPARE(m_fixture.service->library().progress(u"a1"_s)->blockId, u"b2"_s);
            QVERIFY(m_fixture.service->library().progress(u"a1"_s)->finished);
            // The same write, under the same operation id.
            const auto sent = m_fixture.service->requests("PUT", "/v1/progress/a1");
            QCOMPARE(operationOf(sent.last()), operationOf(sent.first()));
            break;
        }
        case Target::Capture: {
            knob.method = "POST";
            knob.path = "/v1/captures";
            m_fixture.service->addKnob(knob);
            QVERIFY(TaskWaiter::wait(m_fixture.store->capture(m_link)));
            QCOMPARE(m_fixture.store->captureReceipt(), u"已存本机，等待同步"_s);
            QCOMPARE(m_fixture.store->queuedCount(), 1);
            QVERIFY(storedCaptures().contains(m_link));

            m_fixture.service->clearKnobs();
            TaskWaiter::wait(m_fixture.store->refresh());
            QCOMPARE(m_fixture.store->queuedCount(), 0);
            QVERIFY(storedCaptures().isEmpty());
            QCOMPARE(m_fixture.service->library().captures().size(), 1);
            QCOMPARE(m_fixture.service->library().captures().first().url, m_link);
            const auto sent = m_fixture.service->requests("POST", "/v1/captures");
            QCOMPARE(operationOf(sent.last()), operationOf(sent.first()));
            break;
        }
        case Target::Sync: {
            knob.method = "GET";
            knob.path = "/v1/library";
            m_fixture.service->addKnob(knob);
            TaskWaiter::wait(m_fixture.store->refresh());
            QCOMPARE(m_fixture.store->statusMessage(), text);
            QVERIFY(m_fixture.store->articles().isEmpty());
            QCOMPARE(m_fixture.store->revision(), -1);

            m_fixture.service->clearKnobs();
            TaskWaiter::wait(m_fixture.store->refresh());
            QVERIFY(m_fixture.store->statusMessage().isEmpty());
            QCOMPARE(m_fixture.store->articles().size(), 1);
            QCOMPARE(m_fixture.store->revision(), m_fixture.service->library().revision());
            break;
        }
        }
    }
};

QTEST_GUILESS_MAIN(TestBrokenTransfers)
#include "tst_brokentransfers.moc"
