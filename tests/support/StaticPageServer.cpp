/*
 * Answers HTTP requests from a table keyed by path, which setPage, setRedirect and hold fill.
 * Bytes of a new connection go to serve, which gathers them in a property of the socket until the
 * header block is complete. It then records the path, emits requested, and either replies and
 * hangs up or keeps the socket in m_held. An answer has to be set before its request arrives,
 * because a request is looked up once.
 */
#include "StaticPageServer.h"

using namespace Qt::StringLiterals;

StaticPageServer::StaticPageServer(const QHostAddress &address, QObject *parent)
    : QObject(parent)
    , m_address(address)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection can stand for several waiting clients, so the queue is drained until
        // it gives null.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system choose a free port, which port() then reports.
    m_server.listen(address, 0);
}

QUrl StaticPageServer::url(const QString &path) const
{
    return QUrl(u"http://%1:%2%3"_s.arg(m_address.toString()).arg(port()).arg(path));
}

void StaticPageServer::setPage(const QString &path, const QByteArray &body, const QByteArray &contentType,
    const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    Answer answer {"200 OK", headers, body};
    answer.headers.prepend({"Content-Type", contentType});
    m_answers.insert(path, answer);
}

void StaticPageServer::setRedirect(const QString &path, const QString &location)
{
    m_answers.insert(path, Answer {"302 Found", {{"Location", location.toUtf8()}}, {}});
}

void StaticPageServer::hold(const QString &path)
{
    Answer answer;
    answer.held = true;
    m_answers.insert(path, answer);
}

int StaticPageServer::heldOpen() const
{
    int count = 0;
    for (const QPointer<QTcpSocket> &socket : m_held)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++count;
    return count;
}

void StaticPageServer::serve(QTcpSocket *socket)
{
    if (socket->property("served").toBool())
        return;
    // A request may arrive in pieces, so earlier bytes are kept on the socket and joined with the
    // new ones.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    if (!buffer.contains("\r\n\r\n"))
        return;
    socket->setProperty("served", true);

    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    QString path = requestLine.size() >= 2 ? QString::fromUtf8(requestLine.at(1)) : QString();
    const qsizetype query = path.indexOf(u'?');
    // "/a?x=1" is recorded and looked up as "/a".
    if (query >= 0)
        path.truncate(query);
    m_requests.append(path);
    Q_EMIT requested(path);

    const auto it = m_answers.constFind(path);
    if (it != m_answers.constEnd() && it->held) {
        m_held.append(socket);
        connect(socket, &QTcpSocket::disconnected, this, [this, path] { Q_EMIT heldClosed(path); });
        return;
    }
    const Answer answer = it != m_answers.constEnd() ? *it : Answer {"404 Not Found", {}, "not found"};
    QByteArray reply = "HTTP/1.1 " + answer.status + "\r\n";
    for (const auto &[name, value] : answer.headers)
        reply += name + ": " + value + "\r\n";
    reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    reply += answer.body;
    socket->write(reply);
    // Closes after the pending bytes of the reply are written.
    socket->disconnectFromHost();
}
