/*
 * Keeps the socket number under a mutex, so a shutdown cannot reach a descriptor that was already
 * taken back to be closed.
 */
#include "Reader/Speech/SpeechdLink.h"

#include <sys/socket.h>

void SpeechdLink::setSocket(int socket)
{
    const std::lock_guard lock(m_mutex);
    m_socket = socket;
    m_cutOff = false;
}

int SpeechdLink::takeSocket()
{
    const std::lock_guard lock(m_mutex);
    const int socket = m_socket;
    m_socket = -1;
    return socket;
}

void SpeechdLink::shutDown()
{
    const std::lock_guard lock(m_mutex);
    if (m_socket >= 0) {
        m_cutOff = true;
        ::shutdown(m_socket, SHUT_RDWR);
    }
}

void SpeechdLink::abandonThrough(qint64 id)
{
    qint64 known = m_abandoned.load();
    // The mark only rises: with 7 stored, a late call with 5 changes nothing. A failed exchange
    // reloads `known`.
    while (known < id && !m_abandoned.compare_exchange_weak(known, id)) { }
}
