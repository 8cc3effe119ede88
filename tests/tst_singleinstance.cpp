#include "Accounts/MicrosoftRequest.h"
#include "Accounts/MicrosoftSheet.h"
#include "BusyTurns.h"
#include "BytesRead.h"
#include "FakeAccounts.h"
#include "FakeBrowserLauncher.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Library/AccountCalls.h"
#include "Library/LibraryStore.h"
#include "Shell/InstanceChannel.h"
#include "Shell/InstanceLock.h"
#include "TaskWaiter.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// forward() blocks until the channel, serving in this thread, has answered.
bool forwardFromThread(const QString &command, const QString &argument)
{
    bool taken = false;
    std::unique_ptr<QThread> thread(QThread::create([&] { taken = InstanceChannel::forward(command, argument); }));
    thread->start();
    while (!thread->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    thread->wait();
    return taken;
}

// Peers that connect to the channel serving in this thread and send nothing; each is taken in by
// the channel, which holds a place for it.
std::vector<std::unique_ptr<QLocalSocket>> idlePeers(int count)
{
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    for (int i = 0; i < count; ++i) {
        auto peer = std::make_unique<QLocalSocket>();
        peer->connectToServer(*InstanceChannel::socketPath());
        if (!peer->waitForConnected(5000))
            break;
        peers.push_back(std::move(peer));
        QCoreApplication::processEvents();
    }
    return peers;
}

bool hungUp(int socket)
{
    pollfd state {socket, POLLIN, 0};
    char byte = 0;
    return ::poll(&state, 1, 0) == 1 && ::recv(socket, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Lowers this process's file-descriptor limit to what it has open, and puts it back on leaving.
class DescriptorsRunOut
{
public:
    DescriptorsRunOut()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit none = m_saved;
        none.rlim_cur = rlim_t(lowestFree);
        m_lowered = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
    }
    ~DescriptorsRunOut() { restore(); }
    DescriptorsRunOut(const DescriptorsRunOut &) = delete;
    DescriptorsRunOut &operator=(const DescriptorsRunOut &) = delete;

    bool lowered() const { return m_lowered; }
    void restore()
    {
        if (m_lowered)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
        m_lowered = false;
    }

private:
    rlimit m_saved {};
    bool m_lowered = false;
};

// The id of a process that has ended.
qint64 finishedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A lock as an instance leaves it when it is killed: naming a process that is gone.
QByteArray staleLock()
{
    return QByteArray::number(finishedProcessId()) + "\nzarnel\nelsewhere\n";
}

// Writes `content` at `path`, then makes the file `size` bytes long (sparse beyond the content).
bool writeLock(const QString &path, const QByteArray &content, qint64 size = 0)
{
    QFile lock(path);
    return lock.open(QIODevice::WriteOnly) && lock.write(content) == content.size()
        && (size == 0 || lock.resize(size));
}

// The process id the lock at `path` names, and who owns the file; none when there is no lock.
std::optional<std::pair<qint64, uid_t>> lockOwner(const QString &path)
{
    struct stat info {};
    QFile lock(path);
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !lock.open(QIODevice::ReadOnly))
        return std::nullopt;
    return std::pair(lock.read(64).split('\n').value(0).toLongLong(), info.st_uid);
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

    // The program as the running instance, its library kept in the test's folder and its service
    // out of reach, so that it never reads the keychain.
    void startZarnel(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"READING_CACHE_DIR"_s, runtime() + u"/cache"_s);
        environment.insert(u"READING_SERVICE_URL"_s, u"http://127.0.0.1:9"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process.setProcessEnvironment(environment);
        process.setProgram(zarnel);
        process.setArguments(arguments);
        process.start();
        QVERIFY(process.waitForStarted());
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

    // The lock file of a running instance deleted under it (a cleaner of old files, a user tidying
    // up): the instance still answers, so a start hands over to it rather than becoming a second
    // instance on the same library and taking its socket.
    void anInstanceWhoseLockWentStaysTheOnlyOne()
    {
        InstanceChannel first;
        QCOMPARE(first.claim(), InstanceChannel::Role::Primary);
        QVERIFY(QFile::remove(runtime() + u"/zarnel.lock"_s));
        InstanceChannel second;
        QCOMPARE(second.claim(), InstanceChannel::Role::Secondary);
        QSignalSpy received(&first, &InstanceChannel::signInCallback);
        QVERIFY(forwardFromThread(InstanceChannel::signInCallbackCommand(), u"zarnel://auth/finish?x=1"_s));
        QCOMPARE(received.size(), 1);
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

    // A process killed between creating the lock and writing its id into it leaves a lock that
    // names no owner; with nobody answering on the socket, the next start takes it over.
    void aLockNamingNoOwnerIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a lock") << "zarnel\n"_ba;
        QTest::newRow("zero bytes") << QByteArray(64, '\0');
    }

    void aLockNamingNoOwnerIsTakenOver()
    {
        QFETCH(QByteArray, content);
        QFile lock(runtime() + u"/zarnel.lock"_s);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        QCOMPARE(lock.write(content), content.size());
        lock.close();

        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        QSignalSpy received(&channel, &InstanceChannel::signInCallback);
        QVERIFY(forwardFromThread(InstanceChannel::signInCallbackCommand(), u"zarnel://auth/finish?x=1"_s));
        QCOMPARE(received.size(), 1);
        InstanceChannel second;
        QCOMPARE(second.claim(), InstanceChannel::Role::Secondary);
    }

    void zarnelStartsOverAnEmptyLock()
    {
        QFile lock(runtime() + u"/zarnel.lock"_s);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        QProcess running;
        startZarnel(running, {});
        QTRY_VERIFY_WITH_TIMEOUT(
            running.state() != QProcess::Running || InstanceChannel::forward(InstanceChannel::raiseCommand(), QString()),
            30000);
        QCOMPARE(running.state(), QProcess::Running);
        running.terminate();
        QVERIFY(running.waitForFinished(30000));
    }

    // An empty lock is no proof that its owner is gone: one that answers on the socket, or one
    // still holding the file it has just made, keeps it.
    void aLockNamingNoOwnerIsKeptWhileItsOwnerLives_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::newRow("answers on the socket") << u"listening"_s;
        QTest::newRow("holds the new file") << u"holding"_s;
    }

    void aLockNamingNoOwnerIsKeptWhileItsOwnerLives()
    {
        QFETCH(QString, owner);
        const QString lockPath = runtime() + u"/zarnel.lock"_s;
        const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QLocalServer listener;
        if (owner == "listening"_L1)
            QVERIFY(listener.listen(*InstanceChannel::socketPath()));
        else
            QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Secondary);
        ::close(fd);
        QVERIFY(QFileInfo::exists(lockPath));
    }

    // Qt closes a listener for good when accepting a peer fails for want of a file descriptor.
    void theListenerComesBackAfterDescriptorsRanOut()
    {
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        const QString path = *InstanceChannel::socketPath();
        QSignalSpy received(&channel, &InstanceChannel::signInCallback);

        // The peer's own socket exists before the descriptors run out; only the channel needs one.
        const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(peer >= 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        QVERIFY(size_t(native.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        {
            DescriptorsRunOut runOut;
            QVERIFY(runOut.lowered());
            QCOMPARE(::connect(peer, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
            // The channel could not take the peer: Qt closed the listener, which hung up on it.
            QTRY_VERIFY(hungUp(peer));
        }
        ::close(peer);

        QVERIFY(forwardFromThread(InstanceChannel::signInCallbackCommand(), u"zarnel://auth/finish?x=2"_s));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toUrl(), QUrl(u"zarnel://auth/finish?x=2"_s));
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

    // Peers that connect and send nothing hold their places until they time out; a request that
    // comes meanwhile is answered at once.
    void idlePeersDoNotHoldUpARequest()
    {
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        QSignalSpy raised(&channel, &InstanceChannel::raiseRequested);
        const auto idle = idlePeers(8);
        QCOMPARE(idle.size(), 8u);
        QElapsedTimer answered;
        answered.start();
        QVERIFY(forwardFromThread(InstanceChannel::raiseCommand(), QString()));
        // Well before the idle peers time out.
        QVERIFY(answered.elapsed() < InstanceChannel::requestTimeLimitMs - 1000);
        QCOMPARE(raised.size(), 1);
    }

    // With every place taken, a peer that sent its whole request while it waited is read once a
    // place comes free: its bytes came before anyone listened for them.
    void aRequestThatWaitedForAPlaceIsRead()
    {
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        QSignalSpy received(&channel, &InstanceChannel::signInCallback);
        auto idle = idlePeers(InstanceChannel::maxServedConnections);
        QCOMPARE(idle.size(), size_t(InstanceChannel::maxServedConnections));
        QByteArray answer;
        std::atomic<bool> written {false};
        const QString path = *InstanceChannel::socketPath();
        std::unique_ptr<QThread> waiting(QThread::create([&] {
            QLocalSocket socket;
            socket.connectToServer(path);
            if (!socket.waitForConnected(5000))
                return;
            socket.write(request(InstanceChannel::signInCallbackCommand(), u"zarnel://auth/finish?x=3"_s));
            socket.waitForBytesWritten(5000);
            written = true;
            while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(10000))
                answer += socket.readAll();
            answer += socket.readAll();
        }));
        waiting->start();
        // The request is written while every place is taken; then the idle peers go.
        QTRY_VERIFY(written);
        QCoreApplication::processEvents();
        idle.clear();
        QTRY_VERIFY(waiting->isFinished());
        waiting->wait();
        QCOMPARE(answer, "ok\n"_ba);
        QCOMPARE(received.size(), 1);
    }

    // Many senders at once, each sending one request after another: every request is answered.
    void everyRequestOfACrowdIsAnswered()
    {
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        QSignalSpy raised(&channel, &InstanceChannel::raiseRequested);
        // An instance with other work between its turns, as the application has: peers pile up.
        const BusyTurns busy(5);
        constexpr int clients = 50;
        constexpr int each = 40;
        std::atomic<int> taken {0};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int c = 0; c < clients; ++c) {
            threads.push_back(std::unique_ptr<QThread>(QThread::create([&taken] {
                for (int i = 0; i < each; ++i)
                    if (InstanceChannel::forward(InstanceChannel::raiseCommand(), QString()))
                        ++taken;
            })));
            threads.back()->start();
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(threads.cbegin(), threads.cend(),
                                     [](const std::unique_ptr<QThread> &thread) { return thread->isFinished(); }),
            120000);
        for (const auto &thread : threads)
            thread->wait();
        QCOMPARE(taken.load(), clients * each);
        QCOMPARE(raised.size(), clients * each);
    }

    // A FIFO where the lock or the socket belongs never wedges a start or a sender: opened without
    // blocking, and refused unless it is a regular file (or a socket).
    void aFifoInTheWayWedgesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("startExit");
        QTest::newRow("at the lock") << u"zarnel.lock"_s << 1;
        QTest::newRow("at the socket") << u"zarnel.socket"_s << -1;
    }

    void aFifoInTheWayWedgesNothing()
    {
        QFETCH(QString, name);
        QFETCH(int, startExit);
        QCOMPARE(::mkfifo(QFile::encodeName(runtime() + u'/' + name).constData(), 0600), 0);

        QProcess sender;
        sender.start(zarnel, {u"--collect-link"_s, u"https://example.org/a"_s});
        QVERIFY(sender.waitForFinished(15000));
        QCOMPARE(sender.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(sender.readAllStandardError()).trimmed(), u"澜筑没有响应，链接未收藏。"_s);

        QProcess start;
        startZarnel(start, {});
        if (startExit >= 0) {
            QVERIFY(start.waitForFinished(15000));
            QCOMPARE(start.exitCode(), startExit);
            // What is in the way is named, not the runtime folder blamed.
            const QString said = QString::fromUtf8(start.readAllStandardError()).trimmed();
            QVERIFY2(said.contains(runtime() + u'/' + name) && said.contains(u"命名管道"_s), qPrintable(said));
            InstanceChannel channel;
            QCOMPARE(channel.claim(), InstanceChannel::Role::Unavailable);
            QCOMPARE(channel.problem(), said);
            return;
        }
        // The FIFO was no socket of anyone's: the start takes its place.
        QTRY_VERIFY_WITH_TIMEOUT(
            start.state() != QProcess::Running || InstanceChannel::forward(InstanceChannel::raiseCommand(), QString()),
            30000);
        QCOMPARE(start.state(), QProcess::Running);
        start.terminate();
        QVERIFY(start.waitForFinished(30000));
    }

    // Something other than a regular file where the lock belongs is no lock of anyone's: it is
    // never opened, followed or removed, and the start says what is in the way.
    void somethingElseAtTheLockIsNamed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named");
        QTest::newRow("a folder") << u"folder"_s << u"文件夹"_s;
        QTest::newRow("a symbolic link to a stale lock") << u"link"_s << u"符号链接"_s;
        QTest::newRow("a socket") << u"socket"_s << u"套接字"_s;
    }

    void somethingElseAtTheLockIsNamed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, named);
        const QString lockPath = runtime() + u"/zarnel.lock"_s;
        const QString target = runtime() + u"/elsewhere"_s;
        if (kind == "folder"_L1) {
            QVERIFY(QDir().mkdir(lockPath));
        } else if (kind == "link"_L1) {
            QVERIFY(writeLock(target, staleLock()));
            QVERIFY(QFile::link(target, lockPath));
        } else {
            QCOMPARE(::mknod(QFile::encodeName(lockPath).constData(), S_IFSOCK | 0600, 0), 0);
        }

        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Unavailable);
        QVERIFY2(channel.problem().contains(lockPath) && channel.problem().contains(named), qPrintable(channel.problem()));
        QVERIFY(QFileInfo(lockPath).exists() || QFileInfo(lockPath).isSymLink());
        if (kind == "link"_L1)
            QVERIFY(QFileInfo::exists(target));
    }

    // A stale lock is taken over at start whatever lies beside it: nothing there is ever waited
    // on (a FIFO would block an open for good), and no file but the lock has to be usable. A lock of
    // any size is read only as far as its owner is named.
    void aStaleLockIsTakenOverWhateverLiesBesideIt_data()
    {
        QTest::addColumn<QString>("beside"); // made in the runtime folder, "-" for nothing
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("naming"); // the lock names a process that has ended; else nobody
        QTest::addColumn<qint64>("size");

        QTest::newRow("a FIFO at the remover's lock") << u"zarnel.lock.rmlock"_s << u"fifo"_s << true << qint64(0);
        QTest::newRow("a folder at the remover's lock") << u"zarnel.lock.rmlock"_s << u"folder"_s << true << qint64(0);
        QTest::newRow("a FIFO at the takeover's guard") << u"zarnel.lock.takeover"_s << u"fifo"_s << false << qint64(0);
        QTest::newRow("a folder at the takeover's guard")
            << u"zarnel.lock.takeover"_s << u"folder"_s << false << qint64(0);
        QTest::newRow("a lock of 1 GiB naming a process that has ended")
            << u"-"_s << QString() << true << (qint64(1) << 30);
        QTest::newRow("a lock of 1 GiB naming nobody") << u"-"_s << QString() << false << (qint64(1) << 30);
    }

    void aStaleLockIsTakenOverWhateverLiesBesideIt()
    {
        QFETCH(QString, beside);
        QFETCH(QString, kind);
        QFETCH(bool, naming);
        QFETCH(qint64, size);
        const QString lockPath = runtime() + u"/zarnel.lock"_s;
        QVERIFY(writeLock(lockPath, naming ? staleLock() : QByteArray(), size));
        const QByteArray besidePath = QFile::encodeName(runtime() + u'/' + beside);
        if (kind == "fifo"_L1)
            QCOMPARE(::mkfifo(besidePath.constData(), 0600), 0);
        else if (kind == "folder"_L1)
            QCOMPARE(::mkdir(besidePath.constData(), 0700), 0);

        QProcess start;
        startZarnel(start, {});
        QTRY_VERIFY_WITH_TIMEOUT(
            start.state() != QProcess::Running || InstanceChannel::forward(InstanceChannel::raiseCommand(), QString()),
            30000);
        QCOMPARE(start.state(), QProcess::Running);
        const auto owner = lockOwner(lockPath);
        QVERIFY(owner);
        QCOMPARE(owner->first, start.processId());
        QVERIFY(QFileInfo(lockPath).size() < InstanceLock::readLimit);
        start.terminate();
        QVERIFY(start.waitForFinished(30000));
    }

    // However large a lock is, a start and a sender read no more of it than an owner's name takes.
    void aLargeLockIsReadOnlyAsFarAsItsOwner()
    {
        const QString lockPath = runtime() + u"/zarnel.lock"_s;
        QVERIFY(writeLock(lockPath, staleLock(), qint64(1) << 30));
        const qint64 before = bytesRead();
        QVERIFY(!InstanceChannel::forward(InstanceChannel::raiseCommand(), QString()));
        InstanceChannel channel;
        QCOMPARE(channel.claim(), InstanceChannel::Role::Primary);
        const qint64 read = bytesRead() - before;
        QVERIFY2(read < 64 * InstanceLock::readLimit, qPrintable(QString::number(read)));
    }

    // A lock that another user's zarnel left in this user's runtime folder (a crashed `sudo -E
    // zarnel`): taken over as long as the folder lets it be removed; where it does not, or where the
    // lock cannot even be read, the start names the cause. Played with the test's own user as the
    // other one and "nobody" starting zarnel. The id a stale lock names may have been given to
    // another user's process since, whose program nobody else can see: nobody holds the lock all
    // the same.
    void anotherUsersStaleLock_data()
    {
        QTest::addColumn<int>("lockMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("idTaken"); // the id the lock names is the test's own process now
        QTest::addColumn<bool>("starters"); // the lock is the starting user's own after all
        QTest::addColumn<QString>("said"); // empty: the start becomes the instance

        QTest::newRow("readable") << 0644 << 0700 << false << false << QString();
        QTest::newRow("readable, with a FIFO at the remover's lock") << 0644 << 0700 << false << false << QString();
        QTest::newRow("unreadable") << 0600 << 0700 << false << false << u"属于其他用户且无法读取"_s;
        QTest::newRow("in a folder that does not let it go")
            << 0644 << 0500 << false << false << u"无法删除（没有权限）"_s;
        QTest::newRow("naming an id another user's process has now") << 0644 << 0700 << true << false << QString();
        // Not another user's: the start says what it found, and nothing more.
        QTest::newRow("the starter's own, unreadable") << 0000 << 0700 << false << true << u"无法读取锁文件"_s;
    }

    void anotherUsersStaleLock()
    {
        QFETCH(int, lockMode);
        QFETCH(int, folderMode);
        QFETCH(bool, idTaken);
        QFETCH(bool, starters);
        QFETCH(QString, said);
        if (::geteuid() != 0)
            QSKIP("playing two users takes root");
        constexpr uid_t nobody = 65534;
        const QString home = runtime() + u"/home"_s;
        const QString folder = runtime() + u"/runtime"_s;
        const QString lockPath = folder + u"/zarnel.lock"_s;
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chown(QFile::encodeName(runtime()).constData(), nobody, nobody), 0);
        QCOMPARE(::chown(QFile::encodeName(home).constData(), nobody, nobody), 0);
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
        QVERIFY(writeLock(lockPath,
            idTaken ? QByteArray::number(QCoreApplication::applicationPid()) + "\nzarnel\nelsewhere\n" : staleLock()));
        QCOMPARE(::chmod(QFile::encodeName(lockPath).constData(), mode_t(lockMode)), 0);
        const uid_t lockUser = starters ? nobody : ::getuid();
        QCOMPARE(::chown(QFile::encodeName(lockPath).constData(), lockUser, lockUser), 0);
        if (QByteArray(QTest::currentDataTag()).contains("FIFO"))
            QCOMPARE(::mkfifo(QFile::encodeName(folder + u"/zarnel.lock.rmlock"_s).constData(), 0600), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        environment.insert(u"HOME"_s, home);
        environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
        environment.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
        environment.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, folder);
        environment.insert(u"READING_CACHE_DIR"_s, home + u"/library"_s);
        environment.insert(u"READING_SERVICE_URL"_s, u"http://127.0.0.1:9"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        QProcess start;
        start.setProcessEnvironment(environment);
        start.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(126);
        });
        start.start(zarnel, {});
        QVERIFY(start.waitForStarted());

        if (!said.isEmpty()) {
            QVERIFY(start.waitForFinished(30000));
            QCOMPARE(start.exitCode(), 1);
            const QString told = QString::fromUtf8(start.readAllStandardError()).trimmed();
            QVERIFY2(told.contains(lockPath) && told.contains(said), qPrintable(told));
            QVERIFY2(!starters || !told.contains(u"其他用户"_s), qPrintable(told));
            QCOMPARE(lockOwner(lockPath)->second, lockUser);
            return;
        }
        // The other user's instance is gone: the start takes its place.
        QTRY_VERIFY_WITH_TIMEOUT(start.state() != QProcess::Running
                || lockOwner(lockPath).value_or(std::pair(qint64(0), uid_t(0))) == std::pair(start.processId(), nobody),
            30000);
        QCOMPARE(start.state(), QProcess::Running);
        start.terminate();
        QVERIFY(start.waitForFinished(30000));
    }

    // `--collect-link` asks without taking the lock, so a start in that very moment always becomes
    // the instance, and what the sender says is true either way.
    void aStartRacingASenderEndsWithOneInstance()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            QProcess start;
            QProcess sender;
            startZarnel(start, {});
            sender.start(zarnel, {u"--collect-link"_s, u"https://example.org/raced"_s});
            QVERIFY(sender.waitForFinished(30000));
            const QString said = QString::fromUtf8(sender.readAllStandardError()).trimmed();
            QVERIFY2(
                sender.exitCode() == 0 ? said.isEmpty() : said == u"澜筑没有响应，链接未收藏。"_s, qPrintable(said));
            QTRY_VERIFY_WITH_TIMEOUT(start.state() != QProcess::Running
                    || InstanceChannel::forward(InstanceChannel::raiseCommand(), QString()),
                30000);
            QVERIFY2(start.state() == QProcess::Running, qPrintable(u"attempt %1"_s.arg(attempt)));
            start.terminate();
            QVERIFY(start.waitForFinished(30000));
        }
    }

    void zarnelWithoutARunningInstance()
    {
        // Nobody waits for the address: the program starts as the running instance and drops it.
        QProcess running;
        startZarnel(running, {u"zarnel://auth/finish?state=a&ticket=b"_s});
        QTRY_VERIFY_WITH_TIMEOUT(
            running.state() != QProcess::Running || InstanceChannel::forward(InstanceChannel::raiseCommand(), QString()),
            30000);
        QCOMPARE(running.state(), QProcess::Running);
        running.terminate();
        QVERIFY(running.waitForFinished(30000));
        // The callback address is never printed.
        QVERIFY(!running.readAllStandardOutput().contains("ticket"));
        QVERIFY(!running.readAllStandardError().contains("ticket"));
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

        const MicrosoftRequest request = TaskWaiter::wait(store.accounts().beginMicrosoft(false));
        const QUrl callback = TaskWaiter::wait(sheet.open(request.url));
        // The event loop may have seen it end already.
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardOutput().isEmpty());

        const QString ticket = request.ticket(callback);
        QVERIFY(TaskWaiter::wait(store.accounts().finishMicrosoft(request, ticket, false)));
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
