#include "Accounts/MicrosoftRequest.h"
#include "Accounts/MicrosoftSheet.h"
#include "FakeAccounts.h"
#include "FakeBrowserLauncher.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Library/LibraryStore.h"
#include "Shell/InstanceChannel.h"
#include "TaskWaiter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {
const QString zarnel = QStringLiteral(ZARNEL_BINARY);

// Plays a second process by hand: one raw request, and whatever comes back until the peer closes.
QByteArray exchange(const QString &path, const QByteArray &request)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000))
        return "(no connection)";
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    return answer;
}

// The channel serves in this thread, so the peer talks from another one.
QByteArray exchangeFromThread(const QString &path, const QByteArray &bytes)
{
    QByteArray got;
    std::unique_ptr<QThread> thread(QThread::create([&] { got = exchange(path, bytes); }));
    thread->start();
    while (!thread->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    thread->wait();
    return got;
}

QByteArray request(const QString &command, const QString &argument)
{
    return QJsonDocument(QJsonObject {{u"command"_s, command}, {u"argument"_s, argument}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}
} // namespace

// The single-instance channel through a real local socket, and a real second `zarnel` process.
class TestSingleInstance : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_runtime;

    QString runtime() const { return m_runtime->path(); }

    int runZarnel(const QStringList &arguments, QByteArray *output = nullptr)
    {
        QProcess process;
        process.setProgram(zarnel);
        process.setArguments(arguments);
        process.start();
        if (!process.waitForFinished(30000))
            return -1;
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

private slots:
    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime().toUtf8());
    }

    void cleanup() { m_runtime.reset(); }

    void oneInstancePerUser()
    {
        InstanceChannel first;
        QCOMPARE(first.claim(), InstanceChannel::Role::Primary);
        InstanceChannel second;
        QCOMPARE(second.claim(), InstanceChannel::Role::Secondary);
        // The socket is the user's alone.
        const QFileInfo socket(*InstanceChannel::socketPath());
        QVERIFY(socket.exists());
        QVERIFY(
            !(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
    }

    void aFolderOpenToOthersIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("readable by all") << u"mode"_s;
        QTest::newRow("relative") << u"relative"_s;
        QTest::newRow("missing") << u"missing"_s;
    }

    void aFolderOpenToOthersIsRefused()
    {
        QFETCH(QString, kind);
        if (kind == "mode"_L1)
            QFile::setPermissions(
                runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        else if (kind == "relative"_L1)
            qputenv("XDG_RUNTIME_DIR", "runtime");
        else
            qputenv("XDG_RUNTIME_DIR", (runtime() + u"/nowhere"_s).toUtf8());
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Unavailable);
        QVERIFY(!InstanceChannel::forward(InstanceChannel::signInCallbackCommand(), u"zarnel://auth/finish"_s));
    }

    void aStaleSocketIsReplaced()
    {
        // Left by a process that is gone: a plain file where the socket belongs.
        QFile stale(runtime() + u"/zarnel.socket"_s);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        QSignalSpy received(&channel, &InstanceChannel::signInCallback);
        QCOMPARE(exchangeFromThread(*InstanceChannel::socketPath(),
                     request(InstanceChannel::signInCallbackCommand(), u"zarnel://auth/finish?x=1"_s)),
            "ok\n"_ba);
        QCOMPARE(received.size(), 1);
    }

    void aLockOfAFinishedProcessIsStale()
    {
        {
            InstanceChannel earlier;
            QCOMPARE(earlier.claim(), InstanceChannel::Role::Primary);
        }
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
    }

    void badRequestsAreDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("not JSON") << "hello\n"_ba
                                  << "refused\n"_ba;
        QTest::newRow("unknown command") << request(u"open"_s, u"zarnel://auth/finish"_s) << "refused\n"_ba;
        QTest::newRow("not a zarnel address")
            << request(InstanceChannel::signInCallbackCommand(), u"https://a.example"_s) << "refused\n"_ba;
        QTest::newRow("argument not a text") << "{\"command\":\"sign-in-callback\",\"argument\":5}\n"_ba
                                             << "refused\n"_ba;
        // Larger than the cap without ever ending the line: the channel hangs up without an answer.
        QTest::newRow("oversized") << QByteArray(InstanceChannel::maxRequestBytes + 100, 'a') << QByteArray();
    }

    void badRequestsAreDropped()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, answer);
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        QSignalSpy received(&channel, &InstanceChannel::signInCallback);
        QCOMPARE(exchangeFromThread(*InstanceChannel::socketPath(), bytes), answer);
        QCOMPARE(received.size(), 0);
    }

    void zarnelWithoutARunningInstance()
    {
        QByteArray output;
        QCOMPARE(runZarnel({u"zarnel://auth/finish?state=a&ticket=b"_s}, &output), 0);
        QVERIFY(output.contains("应用程序窗口尚未完成"));
        // The callback address is never printed.
        QVERIFY(!output.contains("ticket"));
    }

    // The whole browser sign-in: the browser comes back to the callback address, the desktop starts a
    // second zarnel with it, and that process hands it over to the waiting sheet through the socket.
    void browserSignInThroughASecondProcess()
    {
        FakeAccounts accounts;
        FakeReadingService service {QString()};
        service.setAccounts(&accounts);
        QVERIFY(service.listen());
        QTemporaryDir caches;
        FakeCredentialStore keychain;
        LibraryStore store(LibraryStore::Environment {{u"READING_SERVICE_URL"_s, service.url()},
                               {u"READING_CACHE_DIR"_s, caches.path()}},
            &keychain);
        TaskWaiter::wait(store.start());

        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        FakeBrowserLauncher browser;
        QProcess second;
        browser.onOpen = [&](const QUrl &authorize) {
            const std::optional<QUrl> callback = accounts.visit(authorize);
            QVERIFY(callback);
            second.start(zarnel, {callback->toString(QUrl::FullyEncoded)});
        };
        MicrosoftSheet sheet(nullptr, browser, &channel);

        const MicrosoftRequest request = TaskWaiter::wait(store.beginMicrosoft(false));
        const QUrl callback = TaskWaiter::wait(sheet.open(request.url));
        // The event loop may have seen it end already.
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardOutput().isEmpty());

        const QString ticket = request.ticket(callback);
        QVERIFY(TaskWaiter::wait(store.finishMicrosoft(request, ticket, false)));
        QVERIFY(!store.token().isEmpty());
        QVERIFY(store.account());
        QCOMPARE(browser.opened, QList<QUrl> {request.url});
    }

    void aSecondProcessWithNobodyWaiting()
    {
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        FakeBrowserLauncher browser;
        MicrosoftSheet sheet(nullptr, browser, &channel);
        QSignalSpy received(&channel, &InstanceChannel::signInCallback);
        QProcess second;
        second.start(zarnel, {u"zarnel://auth/finish?state=a&ticket=b"_s});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 20000);
        // The event loop may have seen it end already.
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!sheet.isWaiting());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
