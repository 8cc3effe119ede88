#include "Shell/InstanceChannel.h"

#include "Share/PrivateFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QTimer>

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

InstanceChannel::InstanceChannel(QObject *parent)
    : QObject(parent)
{
}

InstanceChannel::~InstanceChannel()
{
    if (m_server) {
        m_server->close();
        // The socket file goes with the listener; the lock file goes with the lock.
        QLocalServer::removeServer(m_server->fullServerName());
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

InstanceChannel::Role InstanceChannel::claim()
{
    if (m_role != Role::Unavailable)
        return m_role;
    const std::optional<QString> base = folder();
    if (!base)
        return m_role;
    auto lock = std::make_unique<QLockFile>(*base + u'/' + lockName);
    // Only a lock whose process is gone counts as stale, however old it is.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            m_role = Role::Secondary;
        return m_role;
    }

    // Holding the lock, any socket file left here belongs to a process that is gone.
    const QString path = *base + u'/' + socketName;
    QLocalServer::removeServer(path);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(8);
    if (!server->listen(path)) {
        delete server;
        return m_role;
    }
    connect(server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    m_server = server;
    m_lock = std::move(lock);
    m_role = Role::Primary;
    return m_role;
}

void InstanceChannel::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsUs(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that does not finish its request in time is dropped.
        QTimer::singleShot(requestTimeLimitMs, socket, [socket] { socket->abort(); });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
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
            const bool taken = handle(line);
            if (!alive)
                return;
            socket->write(taken ? "ok\n" : "refused\n");
            socket->disconnectFromServer();
        });
    }
}

bool InstanceChannel::handle(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject request = document.object();
    const QJsonValue command = request.value("command"_L1);
    const QJsonValue argument = request.value("argument"_L1);
    if (!command.isString() || !argument.isString())
        return false;
    if (command.toString() == signInCallbackCommand()) {
        const QUrl address(argument.toString(), QUrl::StrictMode);
        if (!address.isValid() || address.scheme() != "zarnel"_L1)
            return false;
        emit signInCallback(address);
        return true;
    }
    return false;
}

bool InstanceChannel::forward(const QString &command, const QString &argument)
{
    const std::optional<QString> path = socketPath();
    if (!path)
        return false;
    QJsonObject request {{u"command"_s, command}, {u"argument"_s, argument}};
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    if (line.size() > maxRequestBytes)
        return false;

    QDeadlineTimer deadline(requestTimeLimitMs);
    QLocalSocket socket;
    // The running instance may hold the lock a moment before it listens.
    for (;;) {
        socket.connectToServer(*path);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        socket.abort();
        QThread::msleep(50);
    }
    socket.write(line);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < 64) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer.append(socket.read(64));
    }
    return answer.startsWith("ok\n");
}
