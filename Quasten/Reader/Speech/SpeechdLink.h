#pragma once

#include <QtGlobal>

#include <atomic>
#include <mutex>

// What a speech-dispatcher backend on the main thread and its worker share. The worker may be
// stuck in a call that waits for a daemon that never answers; the backend can then end the wait
// by shutting the connection's socket down, and tells the worker which utterances it gave up.
class SpeechdLink
{
public:
    // The worker's own duplicate of the connection's socket: libspeechd closes its descriptor
    // when it reads the end of the stream, and a number closed elsewhere could be reused by an
    // unrelated file before a shutdown reached it. -1 clears it.
    void setSocket(int socket);
    // Clears the socket and hands it over to be closed; -1 when there is none.
    int takeSocket();
    // Ends every wait on the connection: pending and later calls fail at once.
    void shutDown();
    // The connection's calls fail because `shutDown` ended them, not because of the daemon; a
    // fresh socket clears it.
    bool cutOff() const { return m_cutOff.load(); }

    // Utterances up to this id were stopped or given up; the worker drops them unsent and reports
    // them cancelled (the backend ignores that for those it reported already).
    qint64 abandonedThrough() const { return m_abandoned.load(); }
    void abandonThrough(qint64 id);

    // The backend is going: the worker does nothing more than closing.
    bool closing() const { return m_closing.load(); }
    void setClosing() { m_closing.store(true); }

private:
    std::mutex m_mutex;
    int m_socket = -1;
    std::atomic<qint64> m_abandoned {0};
    std::atomic<bool> m_closing {false};
    std::atomic<bool> m_cutOff {false};
};
