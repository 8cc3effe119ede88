#include "Shell/InstanceChannel.h"

#include "Share/PrivateFolder.h"
#include "Shell/InstanceLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString socketName = u"zarnel.socket"_s;
const QString lockName = u"zarnel.lock"_s;

bool isPrivateFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() && info.ownerId() == getuid()
        && !(info.permissions()
            & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                | QFile::ExeOther));
}

// While the listener is down, how long until the next try.
constexpr int relistenDelayMs = 1000;

// How long a sender waits for the answer past the time its request expires: the instance takes a
// request only before then, and its answer needs a moment to come back.
constexpr int answerGraceMs = 1000;

// Milliseconds on the clock that all of the user's processes share and that runs on while the
// machine sleeps: a request's expiry means the same to its sender and to the instance.
qint64 sharedClockMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Whether something listens on the socket: a running instance that answers.
bool someoneListens(const QString &path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool connected = socket.waitForConnected(1000);
    socket.abort();
    return connected;
}

bool peerIsUs(const QLocalSocket &socket)
{
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    const int descriptor = int(socket.socketDescriptor());
    if (descriptor < 0 || getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
}
} // namespace

QString InstanceChannel::signInCallbackCommand()
{
    return u"sign-in-callback"_s;
}

QString InstanceChannel::collectLinkCommand()
{
    return u"collect-link"_s;
}

QString InstanceChannel::raiseCommand()
{
    return u"raise"_s;
}

InstanceChannel::InstanceChannel(QObject *parent)
    : QObject(parent)
{
}

InstanceChannel::~InstanceChannel()
{
    if (m_server) {
        m_server->removeEventFilter(this);
        m_server->close();
        // The socket file goes with the listener; the lock file goes with the lock.
        QLocalServer::removeServer(m_path);
    }
}

std::optional<QString> InstanceChannel::folder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
            return QDir::cleanPath(runtime);
        return std::nullopt;
    }
    const QString fallback = QDir::cleanPath(QDir::tempPath() + u"/zarnel-%1"_s.arg(getuid()));
    if (PrivateFolder::create(fallback) != 0 || !isPrivateFolder(fallback))
        return std::nullopt;
    return fallback;
}

std::optional<QString> InstanceChannel::socketPath()
{
    const std::optional<QString> base = folder();
    if (!base)
        return std::nullopt;
    return *base + u'/' + socketName;
}

QString InstanceChannel::folderProblem()
{
    return u"无法确认澜筑是否已在运行：运行目录不可用或不归当前用户所有。"_s;
}

InstanceChannel::Role InstanceChannel::claim()
{
    if (m_role == Role::Primary)
        return m_role;
    m_role = Role::Unavailable;
    m_problem.clear();
    const std::optional<QString> base = folder();
    if (!base) {
        m_problem = folderProblem();
        return m_role;
    }
    const QString lockPath = *base + u'/' + lockName;
    const QString path = *base + u'/' + socketName;
    auto lock = std::make_unique<InstanceLock>(lockPath);
    const InstanceLock::Attempt attempt = lock->take([&path] { return someoneListens(path); });
    switch (attempt.outcome) {
    case InstanceLock::Outcome::Taken:
        break;
    case InstanceLock::Outcome::Held:
        m_role = Role::Secondary;
        return m_role;
    case InstanceLock::Outcome::Failed:
        m_problem = attempt.problem;
        return m_role;
    }

    // An instance that answers, though the lock was free: its lock file was deleted under it. It
    // stays the one instance; this start lets go of the new lock and hands over.
    if (someoneListens(path)) {
        m_role = Role::Secondary;
        return m_role;
    }
    // Holding the lock, any socket file left here belongs to a process that is gone.
    QLocalServer::removeServer(path);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(maxServedConnections);
    if (!server->listen(path)) {
        delete server;
        m_problem = u"无法启动澜筑：无法在“%1”接收其他澜筑进程的请求。"_s.arg(path);
        return m_role;
    }
    connect(server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    m_server = server;
    m_path = path;
    m_lock = std::move(lock);
    m_role = Role::Primary;

    m_relisten = new QTimer(this);
    m_relisten->setSingleShot(true);
    connect(m_relisten, &QTimer::timeout, this, &InstanceChannel::keepListening);
    // Qt 6.4 closes a QLocalServer for good when accepting fails (no file descriptor left) and
    // says so to nobody; the one trace is its socket notifier, a child of the server, going away.
    server->installEventFilter(this);
    return m_role;
}

bool InstanceChannel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_server && event->type() == QEvent::ChildRemoved && !m_relisten->isActive())
        m_relisten->start(0);
    return QObject::eventFilter(watched, event);
}

void InstanceChannel::keepListening()
{
    if (m_server->isListening())
        return;
    // This process still holds the lock, so the socket path is its own to take again.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path))
        m_relisten->start(relistenDelayMs);
}

void InstanceChannel::accept()
{
    while (m_served < maxServedConnections) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            return;
        if (!peerIsUs(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void InstanceChannel::serve(QLocalSocket *socket)
{
    ++m_served;
    connect(socket, &QObject::destroyed, this, [this] {
        --m_served;
        // Peers left waiting while every place was taken.
        QTimer::singleShot(0, this, &InstanceChannel::accept);
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that does not finish its request in time is dropped.
    QTimer::singleShot(requestTimeLimitMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    auto buffer = std::make_shared<QByteArray>();
    const auto read = [this, socket, buffer] {
        buffer->append(socket->read(maxRequestBytes + 1 - buffer->size()));
        const qsizetype end = buffer->indexOf('\n');
        if (end < 0) {
            if (buffer->size() > maxRequestBytes)
                socket->abort();
            return;
        }
        const QByteArray line = buffer->left(end);
        buffer->clear();
        QPointer<QLocalSocket> alive(socket);
        const QByteArray answer = handle(line);
        if (!alive)
            return;
        socket->write(answer);
        // Into the connection at once: the sender stops waiting soon after its request expires.
        socket->flush();
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    // A peer that waited for a place has usually sent its request already, and readyRead told
    // nobody then.
    if (socket->bytesAvailable() > 0)
        read();
}

QByteArray InstanceChannel::handle(const QByteArray &line)
{
    static const QByteArray ok = "ok\n";
    static const QByteArray refused = "refused\n";
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refused;
    const QJsonObject request = document.object();
    // Its sender has stopped waiting and told its user that nothing was taken: so it is not.
    const QJsonValue expires = request.value("expires"_L1);
    if (expires.isDouble() && sharedClockMs() >= qint64(expires.toDouble()))
        return "late\n";
    const QJsonValue command = request.value("command"_L1);
    const QJsonValue argument = request.value("argument"_L1);
    if (!command.isString() || !argument.isString())
        return refused;
    if (command.toString() == signInCallbackCommand()) {
        const QUrl address(argument.toString(), QUrl::StrictMode);
        if (!address.isValid() || address.scheme() != "zarnel"_L1)
            return refused;
        emit signInCallback(address);
        return ok;
    }
    if (command.toString() == raiseCommand()) {
        emit raiseRequested();
        return ok;
    }
    if (command.toString() == collectLinkCommand() && m_linkHandler) {
        const std::optional<QString> refusal = m_linkHandler(argument.toString());
        if (!refusal)
            return ok;
        // One line: the refusal as a JSON string, so that no line break in it ends the answer.
        QByteArray quoted = QJsonDocument(QJsonArray {*refusal}).toJson(QJsonDocument::Compact);
        return "refused " + quoted + '\n';
    }
    return refused;
}

bool InstanceChannel::forward(const QString &command, const QString &argument)
{
    // Nobody is told that a raise or a sign-in's address did not arrive: the instance may still
    // act on it when it gets to it.
    const std::optional<Answer> answer = exchange(command, argument, false);
    return answer && answer->taken;
}

std::optional<InstanceChannel::Answer> InstanceChannel::request(const QString &command, const QString &argument)
{
    return exchange(command, argument, true);
}

std::optional<InstanceChannel::Answer> InstanceChannel::exchange(
    const QString &command, const QString &argument, bool expiring)
{
    const std::optional<QString> base = folder();
    if (!base)
        return std::nullopt;
    const QString path = *base + u'/' + socketName;
    const QString lockPath = *base + u'/' + lockName;
    const qint64 expires = sharedClockMs() + requestTimeLimitMs;
    QJsonObject request {{u"command"_s, command}, {u"argument"_s, argument}};
    if (expiring)
        request.insert(u"expires"_s, double(expires));
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    if (line.size() > maxRequestBytes)
        return std::nullopt;

    // Waits past the expiry by the grace only: an answer the instance gave in time is on its way.
    QDeadlineTimer deadline(requestTimeLimitMs + answerGraceMs);
    QLocalSocket socket;
    // The running instance may hold the lock a moment before it listens; with nobody holding it,
    // nobody is coming.
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(std::min<qint64>(deadline.remainingTime(), requestTimeLimitMs))))
            break;
        if (deadline.hasExpired() || sharedClockMs() >= expires || !InstanceLock::heldByLiveProcess(lockPath))
            return std::nullopt;
        socket.abort();
        QThread::msleep(50);
    }
    socket.write(line);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return std::nullopt;
    // Our own answers are short; a longer one is not ours.
    constexpr qsizetype longestAnswer = 4096;
    QByteArray answerLine;
    while (!answerLine.contains('\n') && answerLine.size() < longestAnswer) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answerLine.append(socket.read(longestAnswer - answerLine.size()));
    }
    const qsizetype end = answerLine.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    answerLine.truncate(end);
    if (answerLine == "ok")
        return Answer {true, {}};
    Answer answer;
    if (answerLine.startsWith("refused ")) {
        const QJsonDocument quoted = QJsonDocument::fromJson(answerLine.mid(8));
        if (quoted.isArray() && quoted.array().size() == 1 && quoted.array().first().isString())
            answer.refusal = quoted.array().first().toString();
    }
    return answer;
}
