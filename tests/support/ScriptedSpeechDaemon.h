#pragma once

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QTemporaryDir>

class QLocalSocket;

// A speech daemon's socket that speaks just enough of SSIP for one client connection: every
// setting is taken, a round trip is answered, and every message is queued and reported ended at
// once; the next SPEAK commands can be refused, as a daemon that is there refuses one now and then.
// Answers on the thread that made it, while the client blocks on its own. Listening points
// SPEECHD_ADDRESS at it until the daemon goes.
class ScriptedSpeechDaemon
{
public:
    ScriptedSpeechDaemon();
    ~ScriptedSpeechDaemon();
    ScriptedSpeechDaemon(const ScriptedSpeechDaemon &) = delete;
    ScriptedSpeechDaemon &operator=(const ScriptedSpeechDaemon &) = delete;

    bool listen();
    // The next `count` SPEAK commands are answered with an error.
    void refuseSpeaks(int count) { m_refusals = count; }
    // SPEAK commands that came, refused ones included, and the messages queued.
    int speaks() const { return m_speaks; }
    int queued() const { return m_queued; }

private:
    void accept();
    void read(QLocalSocket *client);

    QTemporaryDir m_folder;
    QLocalServer m_server;
    QByteArray m_address;
    bool m_set = false;
    int m_refusals = 0;
    int m_speaks = 0;
    int m_queued = 0;
    // Per client: its text is being received, and the lines read so far.
    struct Client {
        QLocalSocket *socket = nullptr;
        QByteArray pending;
        bool receiving = false;
    };
    QList<Client> m_clients;
};
