/*
 * Plays the server side of a speech connection over a local socket. accept() registers each
 * client, and read() cuts its bytes into lines and answers them by a small state machine: a client
 * is either giving commands or, after an accepted SPEAK, sending text. The owner's thread must run
 * its event loop, or nothing is answered.
 */
#include "ScriptedSpeechDaemon.h"

#include <QFile>
#include <QLocalSocket>

namespace {
// Far from the ids a real daemon of the same test hands out, which key the client's own table.
constexpr QByteArrayView clientId = "990001";
} // namespace

ScriptedSpeechDaemon::ScriptedSpeechDaemon()
    : m_address(qgetenv("SPEECHD_ADDRESS"))
{
    QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [this] { accept(); });
}

ScriptedSpeechDaemon::~ScriptedSpeechDaemon()
{
    // Restores the address found at construction, but only if listen() replaced it.
    if (m_set)
        qputenv("SPEECHD_ADDRESS", m_address);
}

bool ScriptedSpeechDaemon::listen()
{
    if (!m_server.listen(m_folder.filePath(QStringLiteral("scripted"))))
        return false;
    qputenv("SPEECHD_ADDRESS", "unix_socket:" + QFile::encodeName(m_server.fullServerName()));
    m_set = true;
    return true;
}

void ScriptedSpeechDaemon::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        m_clients.append(Client {socket, {}, false});
        QObject::connect(socket, &QLocalSocket::readyRead, &m_server, [this, socket] { read(socket); });
    }
}

void ScriptedSpeechDaemon::read(QLocalSocket *socket)
{
    for (Client &client : m_clients) {
        if (client.socket != socket)
            continue;
        client.pending += socket->readAll();
        // Data arrives in arbitrary pieces, so only complete lines are taken and the rest waits:
        // "SPEAK\r\nHel" yields one command and keeps "Hel".
        for (qsizetype end = client.pending.indexOf("\r\n"); end >= 0; end = client.pending.indexOf("\r\n")) {
            const QByteArray line = client.pending.left(end);
            client.pending.remove(0, end + 2);
            if (client.receiving) {
                // The text ends with a line holding a single full stop.
                if (line != ".")
                    continue;
                client.receiving = false;
                // Message ids count from 1, so the first message is answered with "225-1".
                const QByteArray id = QByteArray::number(++m_queued);
                socket->write("225-" + id + "\r\n225 OK MESSAGE QUEUED\r\n");
                // The end event follows the queue reply at once and names the message, then the
                // client.
                socket->write("702-" + id + "\r\n702-" + clientId.toByteArray() + "\r\n702 END\r\n");
                continue;
            }
            const QByteArray command = line.toUpper();
            if (command == "SPEAK") {
                ++m_speaks;
                // A refused SPEAK leaves `receiving` false, so the next line is read as a command.
                // Three SPEAKs with one refusal make speaks() 3 and queued() 2.
                if (m_refusals > 0) {
                    --m_refusals;
                    socket->write("301 ERR CANT SPEAK\r\n");
                } else {
                    client.receiving = true;
                    socket->write("230 OK RECEIVING DATA\r\n");
                }
            } else if (command == "HISTORY GET CLIENT_ID") {
                socket->write("240-" + clientId.toByteArray() + "\r\n240 OK CLIENT ID SENT\r\n");
            } else if (command == "GET OUTPUT_MODULE") {
                socket->write("251-espeak-ng\r\n251 OK GET RETURNED\r\n");
            } else {
                socket->write("200 OK\r\n");
            }
        }
        return;
    }
}
