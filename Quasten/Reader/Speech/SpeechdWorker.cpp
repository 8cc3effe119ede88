#include "Reader/Speech/SpeechdWorker.h"

#include "Reader/Speech/SpeechdBackend.h"
#include "Reader/Speech/SpeechdLink.h"
#include "Reader/Speech/SpeechdVoiceCatalog.h"

#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

// The workers by the daemon's client id of their connection. Both are made on first use and never
// destroyed: a worker left stuck at exit may still be reported to.
std::mutex &tableMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

std::unordered_map<size_t, SpeechdWorker *> &table()
{
    static auto *workers = new std::unordered_map<size_t, SpeechdWorker *>;
    return *workers;
}

// The client id of a fresh connection. spd_get_client_id reads a missing reply as text when the
// connection broke, so the reply is taken here ("200-<id>" on the first line).
std::optional<size_t> clientId(SPDConnection *connection)
{
    char *reply = nullptr;
    const int status = spd_execute_command_with_reply(connection, "HISTORY GET CLIENT_ID", &reply);
    std::optional<size_t> id;
    if (status == 0 && reply) {
        const QByteArray text(reply);
        if (text.startsWith("2") && text.size() > 4 && text.at(3) == '-') {
            bool ok = false;
            const qulonglong value = text.mid(4, text.indexOf('\r') - 4).toULongLong(&ok);
            if (ok)
                id = size_t(value);
        }
    }
    std::free(reply);
    return id;
}

} // namespace

SpeechdWorker::SpeechdWorker(std::shared_ptr<SpeechdLink> link, QObject *parent)
    : QObject(parent), m_link(std::move(link))
{
}

SpeechdWorker::~SpeechdWorker()
{
    dropConnection();
}

void SpeechdWorker::report(size_t message, size_t client, SPDNotificationType type)
{
    // Runs on libspeechd's reading thread, which spd_close cancels: never inside Qt's code.
    int cancelState = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    {
        const std::lock_guard lock(tableMutex());
        const auto found = table().find(client);
        if (found != table().end()) {
            SpeechdWorker *worker = found->second;
            const bool finished = type == SPD_EVENT_END;
            QMetaObject::invokeMethod(
                worker, [worker, message, finished] { worker->delivered(message, finished); }, Qt::QueuedConnection);
        }
    }
    pthread_setcancelstate(cancelState, nullptr);
}

void SpeechdWorker::open(quint64 listing)
{
    // libspeechd writes with write(): a daemon that died would end the process with SIGPIPE.
    // Blocked here, it stays pending on this thread and the write fails instead; libspeechd's
    // reading thread inherits the mask.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    if (m_link->closing())
        return;
    connectToDaemon();
    listVoices(listing);
}

bool SpeechdWorker::connectToDaemon()
{
    if (m_connection)
        return true;
    char *error = nullptr;
    // The address comes from SPEECHD_ADDRESS, else the user's default socket; a daemon that is not
    // running is started.
    SPDConnection *connection = spd_open2("zarnel", "narration", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    std::free(error);
    if (!connection)
        return false;
    const std::optional<size_t> client = clientId(connection);
    connection->callback_end = &SpeechdWorker::report;
    connection->callback_cancel = &SpeechdWorker::report;
    // Only this connection's own settings; spd_set_notification and the numeric setters format
    // into one static buffer for every connection of the process, so the lines are written here.
    const bool ready = client && spd_execute_command(connection, "SET SELF NOTIFICATION end on") == 0
        && spd_execute_command(connection, "SET SELF NOTIFICATION cancel on") == 0
        && spd_execute_command(connection, "SET SELF PUNCTUATION none") == 0;
    // connection->socket is the descriptor libspeechd reads; the duplicate is ours alone.
    const int socket = ready ? fcntl(connection->socket, F_DUPFD_CLOEXEC, 0) : -1;
    if (socket < 0) {
        spd_close(connection);
        return false;
    }
    {
        const std::lock_guard lock(tableMutex());
        table()[*client] = this;
    }
    m_link->setSocket(socket);
    m_connection = connection;
    m_client = *client;
    return true;
}

void SpeechdWorker::listVoices(quint64 listing)
{
    if (m_link->closing())
        return;
    SpeechdVoiceCatalog &catalog = SpeechdVoiceCatalog::shared();
    if (!catalog.claim())
        return;
    std::optional<QList<SpeechVoice>> voices;
    if (connectToDaemon())
        voices = readVoices();
    if (voices) {
        catalog.publish(std::move(*voices));
        return;
    }
    // The backend hears of its own failure first: the release it then sees is no other backend's
    // giving up, which it would take as a reason to try again.
    emit voicesUnavailable(listing);
    catalog.release();
}

std::optional<QList<SpeechVoice>> SpeechdWorker::readVoices()
{
    char **modules = spd_list_modules(m_connection);
    if (!modules) {
        dropConnection();
        return std::nullopt;
    }
    QList<SpeechVoice> voices;
    for (char **module = modules; *module; ++module) {
        const QByteArray name(*module);
        if (!command("SET SELF OUTPUT_MODULE " + name))
            continue;
        // spd_list_synthesis_voices scans the reply from its start again for every line: 3 s for
        // espeak-ng's 13,000 voices, and far longer under a sanitizer. The same reply is read here
        // in one pass.
        char *reply = nullptr;
        if (spd_execute_command_with_reply(m_connection, "LIST SYNTHESIS_VOICES", &reply) == 0 && reply)
            voices.append(SpeechdBackend::listedVoices(QString::fromUtf8(name), QByteArrayView(reply)));
        std::free(reply);
    }
    free_spd_modules(modules);
    // A module that lists nothing is skipped; a connection that broke on the way is a failure.
    if (!command("GET OUTPUT_MODULE")) {
        dropConnection();
        return std::nullopt;
    }
    return voices;
}

bool SpeechdWorker::command(const QByteArray &line)
{
    return m_connection && spd_execute_command(m_connection, line.constData()) == 0;
}

void SpeechdWorker::speak(const Utterance &utterance)
{
    if (m_link->closing())
        return;
    // Stopped before it was sent; one given up with a lost connection was reported already.
    if (utterance.id <= m_link->abandonedThrough()) {
        emit ended(utterance.id, false);
        return;
    }
    if (!connectToDaemon()) {
        emit unreachable();
        emit ended(utterance.id, false);
        return;
    }
    std::optional<size_t> message = send(utterance);
    if (!message) {
        // A send that fails once is no absent daemon: one failed now and then right after a
        // pause, on a connection that went on answering. Only a connection that makes no round
        // trip is broken, and only a daemon that cannot be reached again is absent; either way
        // the utterance is sent once more, unless it was given up meanwhile (the backend cut off
        // a daemon that did not answer, or reading stopped).
        const bool answering = command("GET OUTPUT_MODULE");
        if (!answering)
            dropConnection();
        if (utterance.id <= m_link->abandonedThrough()) {
            emit ended(utterance.id, false);
            return;
        }
        if (!answering && !connectToDaemon()) {
            emit unreachable();
            emit ended(utterance.id, false);
            return;
        }
        message = send(utterance);
    }
    // The daemon refused it twice while answering otherwise: this utterance alone is given up.
    if (!message) {
        emit ended(utterance.id, false);
        return;
    }
    m_messages.insert(*message, utterance.id);
}

std::optional<size_t> SpeechdWorker::send(const Utterance &utterance)
{
    // The module's own voice by its listed name: a language or voice type would make the module
    // pick its plain "zh" voice.
    const bool ready = command("SET SELF OUTPUT_MODULE " + utterance.module)
        && spd_set_synthesis_voice(m_connection, utterance.voice.constData()) == 0
        && command("SET SELF RATE " + QByteArray::number(utterance.rate))
        && command("SET SELF PITCH " + QByteArray::number(utterance.pitch));
    // Priority text: any program's new text or message cancels it, which the engine takes as
    // reading stopped from outside.
    const int message = ready ? spd_say(m_connection, SPD_TEXT, utterance.text.constData()) : -1;
    if (message < 0)
        return std::nullopt;
    return size_t(message);
}

void SpeechdWorker::cancel()
{
    if (!m_connection)
        return;
    // CANCEL SELF: another program's speech goes on.
    const bool cancelled = spd_cancel(m_connection) == 0;
    // Everything out on the connection is over now; its late reports find nothing.
    cancelOutstanding();
    if (!cancelled)
        dropConnection();
}

void SpeechdWorker::ping(quint64 sequence)
{
    const bool reached = !m_link->closing() && m_connection && command("GET OUTPUT_MODULE");
    if (!reached && m_connection) {
        // Cut off by the backend, the daemon is one that does not answer, which it knows.
        if (!m_link->cutOff())
            emit unreachable();
        dropConnection();
    }
    emit answered(sequence, reached);
}

void SpeechdWorker::reach(quint64 attempt)
{
    if (m_link->closing())
        return;
    // A connection the backend cut off is made anew.
    if (m_connection && m_link->cutOff())
        dropConnection();
    const bool answered = connectToDaemon() && command("GET OUTPUT_MODULE");
    if (!answered)
        dropConnection();
    emit reached(attempt, answered);
}

void SpeechdWorker::close()
{
    if (m_connection)
        spd_cancel(m_connection);
    dropConnection();
    QThread::currentThread()->quit();
}

void SpeechdWorker::delivered(size_t message, bool finished)
{
    const auto found = m_messages.constFind(message);
    if (found == m_messages.cend())
        return;
    const SpeechBackend::Id id = found.value();
    m_messages.erase(found);
    emit ended(id, finished);
}

void SpeechdWorker::dropConnection()
{
    if (m_connection) {
        {
            const std::lock_guard lock(tableMutex());
            const auto found = table().find(m_client);
            if (found != table().end() && found->second == this)
                table().erase(found);
        }
        const int socket = m_link->takeSocket();
        spd_close(m_connection);
        if (socket >= 0)
            ::close(socket);
        m_connection = nullptr;
        m_client = 0;
    }
    cancelOutstanding();
}

void SpeechdWorker::cancelOutstanding()
{
    QList<SpeechBackend::Id> ids = m_messages.values();
    m_messages.clear();
    std::sort(ids.begin(), ids.end());
    for (const SpeechBackend::Id id : ids)
        emit ended(id, false);
}
