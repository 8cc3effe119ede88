#include "CollectLinkRun.h"
#include "FakeNotifications.h"
#include "RuntimeFolder.h"
#include "Shell/InstanceChannel.h"
#include "Window/CollectLinkCommand.h"
#include "Window/LinkService.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {
const QString zarnel = QStringLiteral(ZARNEL_BINARY);

// An https link of exactly `bytes` bytes.
QString linkOfSize(qsizetype bytes)
{
    const QString start = u"https://example.org/"_s;
    return start + QString(bytes - start.size(), u'a');
}

} // namespace

// The link receiver on its own, and behind the single-instance channel with a real
// `zarnel --collect-link` as the sender.
class TestLinkService : public QObject
{
    Q_OBJECT

    std::unique_ptr<RuntimeFolder> m_runtime;

    // Runs the program while this thread keeps serving the channel (and the notification service).
    static CollectLinkRun collect(const QStringList &arguments, const FakeNotifications *notifications = nullptr)
    {
        return CollectLinkRun::of(zarnel, arguments, notifications ? notifications->address() : QString());
    }

private slots:
    void init()
    {
        m_runtime = std::make_unique<RuntimeFolder>();
        QVERIFY(m_runtime->isValid());
    }

    void cleanup() { m_runtime.reset(); }

    void collect_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("incoming");

        const QString none;
        const QString noLink = LinkService::noLinkText();
        const QString busy = LinkService::busyText();
        QTest::newRow("closing punctuation trimmed")
            << u"看看这篇（https://example.org/tides）。"_s << none << none << u"https://example.org/tides"_s;
        QTest::newRow("no link") << u"今天没有链接"_s << none << noLink << none;
        QTest::newRow("empty") << QString() << none << noLink << none;
        QTest::newRow("user") << u"https://reader@example.org/a"_s << none << noLink << none;
        QTest::newRow("password") << u"https://reader:secret@example.org/a"_s << none << noLink << none;
        QTest::newRow("8,192 bytes") << linkOfSize(8192) << none << none << linkOfSize(8192);
        QTest::newRow("8,193 bytes") << linkOfSize(8193) << none << noLink << none;
        QTest::newRow("a bad link, then a good one")
            << (u"https://reader@example.org/a 和 https://example.org/b"_s) << none << none
            << u"https://example.org/b"_s;
        QTest::newRow("second link") << u"https://example.org/second"_s << u"https://example.org/first"_s << busy
                                     << u"https://example.org/first"_s;
    }

    void collect()
    {
        QFETCH(QString, text);
        QFETCH(QString, waiting);
        LinkService service;
        if (!waiting.isEmpty())
            QCOMPARE(service.collectLink(waiting), std::nullopt);
        QSignalSpy changes(&service, &LinkService::incomingChanged);
        const std::optional<QString> refusal = service.collectLink(text);
        QTEST(refusal.value_or(QString()), "refusal");
        QTEST(service.incoming().value_or(QString()), "incoming");
        QCOMPARE(changes.size(), refusal ? 0 : 1);
    }

    void showsTheWindowOrAsksForOne()
    {
        LinkService service;
        QSignalSpy requested(&service, &LinkService::windowRequested);
        QVERIFY(!service.collectLink(u"https://example.org/a"_s));
        QCOMPARE(requested.size(), 1);
        service.clearIncoming();
        QVERIFY(!service.incoming());

        QWidget window;
        window.resize(400, 300);
        window.showMinimized();
        window.hide();
        service.setMainWindow(&window);
        QVERIFY(!service.collectLink(u"https://example.org/b"_s));
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QCOMPARE(requested.size(), 1);
    }

    void realSender_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errors");
        QTest::addColumn<QString>("incoming");
        const QString none;
        QTest::newRow("taken") << QStringList {u"读这个 https://example.org/tides）。"_s} << none << 0 << none
                               << u"https://example.org/tides"_s;
        QTest::newRow("busy") << QStringList {u"https://example.org/second"_s} << u"https://example.org/first"_s << 1
                              << LinkService::busyText() << u"https://example.org/first"_s;
        QTest::newRow("no link") << QStringList {u"没有链接"_s} << none << 1 << LinkService::noLinkText() << none;
        QTest::newRow("8,193 bytes") << QStringList {linkOfSize(8193)} << none << 1 << LinkService::noLinkText()
                                     << none;
        QTest::newRow("8,192 bytes") << QStringList {linkOfSize(8192)} << none << 0 << none << linkOfSize(8192);
        // No selection nor clipboard in a fresh offscreen session: nothing to collect.
        QTest::newRow("selection") << QStringList {} << none << 1 << LinkService::noLinkText() << none;
    }

    // A refusal is written to standard error; from the desktop's action (no text given), where
    // nobody reads that, it is also shown as a desktop notification.
    void realSender()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, waiting);
        QFETCH(QString, errors);
        FakeNotifications notifications;
        QVERIFY(notifications.isReady());
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        LinkService service;
        service.serve(channel);
        if (!waiting.isEmpty())
            QVERIFY(!service.collectLink(waiting));
        const CollectLinkRun run = collect(arguments, &notifications);
        QTEST(run.exitCode, "exitCode");
        QCOMPARE(run.errors, errors);
        QVERIFY(run.output.isEmpty());
        QTEST(service.incoming().value_or(QString()), "incoming");
        if (arguments.isEmpty() && !errors.isEmpty()) {
            QCOMPARE(notifications.received().size(), 1);
            const FakeNotifications::Notification &shown = notifications.received().first();
            QCOMPARE(shown.summary, CollectLinkCommand::refusedSummary());
            QCOMPARE(shown.body, errors);
            QCOMPARE(shown.application, u"澜筑"_s);
            QCOMPARE(shown.hints.value(u"desktop-entry"_s).toString(), u"zarnel"_s);
        } else {
            QVERIFY(notifications.received().isEmpty());
        }
    }

    // An instance busy for longer than the sender waits: the sender says the link was not
    // collected, so the instance, once it gets to the request, does not collect it.
    void aSenderThatGaveUpIsNotTaken()
    {
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        LinkService service;
        service.serve(channel);
        QProcess sender;
        sender.start(zarnel, {CollectLinkCommand::option.toString(), u"https://example.org/late"_s});
        QVERIFY(sender.waitForStarted(30000));
        // Busy: this thread serves nothing until the sender has given up.
        QVERIFY(sender.waitForFinished(30000));
        QCOMPARE(sender.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(sender.readAllStandardError()).trimmed(), CollectLinkCommand::noAnswerText());

        // A later sender is served after the one that gave up, so by then that one was dealt with.
        const CollectLinkRun later = collect({u"https://example.org/later"_s});
        QCOMPARE(later.exitCode, 0);
        QCOMPARE(service.incoming(), std::optional(u"https://example.org/later"_s));
    }

    void nobodyAnswers()
    {
        const CollectLinkRun run = collect({u"https://example.org/a"_s});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errors, u"澜筑没有响应，链接未收藏。"_s);
    }

    // An old instance, or one that does not take links, refuses without a reason.
    void instanceWithoutReceiver()
    {
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        const CollectLinkRun run = collect({u"https://example.org/a"_s});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errors, u"澜筑没有响应，链接未收藏。"_s);
    }
};

QTEST_MAIN(TestLinkService)
#include "tst_linkservice.moc"
