#pragma once

#include "Reader/Speech/SpeechBackend.h"
#include "Reader/Speech/SpeechVoice.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include <libspeechd.h>

#include <memory>
#include <optional>

class SpeechdLink;

// One connection to the speech-dispatcher daemon, driven on a thread of its own: every libspeechd
// call blocks until the daemon answers, which takes seconds while it starts and never when it is
// wedged. The backend posts each step here and hears back through signals.
//
// The daemon's reports arrive on libspeechd's own thread through plain function pointers without
// user data: they find their worker by client id in a locked table, which a worker leaves before
// its connection closes (never from a report), and are posted here first, so an end that is read
// before `spd_say` returned its message id still finds the id noted.
class SpeechdWorker : public QObject
{
    Q_OBJECT

public:
    struct Utterance {
        SpeechBackend::Id id = 0;
        QByteArray text;
        QByteArray module;
        QByteArray voice;
        int rate = 0;
        int pitch = 0;
    };

    explicit SpeechdWorker(std::shared_ptr<SpeechdLink> link, QObject *parent = nullptr);
    ~SpeechdWorker() override;

    // The steps, each run on the worker's thread.
    // Connects when the backend is first used, before the first utterance, and lists the voices
    // unless the process has them. `listing` is the backend's count of the wait this listing
    // answers, handed back with a failure.
    void open(quint64 listing);
    void listVoices(quint64 listing);
    void speak(const SpeechdWorker::Utterance &utterance);
    void cancel();
    // One round trip; a failure drops the connection and cancels what was out on it.
    void ping(quint64 sequence);
    // Reaches the daemon again after it stopped answering: connects unless connected, and makes a
    // round trip. `attempt` is handed back with the outcome.
    void reach(quint64 attempt);
    // Cancels this connection's speech, closes it and ends the thread.
    void close();

Q_SIGNALS:
    void ended(SpeechBackend::Id id, bool finished);
    // One round trip is over; `reached`: the daemon answered it.
    void answered(quint64 sequence, bool reached);
    // The daemon could not be reached, or broke off: what was out on the connection is reported
    // cancelled right after.
    void unreachable();
    // This worker's listing for the backend's wait `listing` failed; the daemon could not be
    // reached or broke off. Emitted before the catalog's `changed` of the release.
    void voicesUnavailable(quint64 listing);
    // The daemon was reached again for the backend's `attempt`, or could not be.
    void reached(quint64 attempt, bool answered);

private:
    static void report(size_t message, size_t client, SPDNotificationType type);

    bool connectToDaemon();
    std::optional<QList<SpeechVoice>> readVoices();
    bool command(const QByteArray &line);
    // Hands an utterance to the daemon on the open connection; its message id, none when the
    // daemon refused it or the connection failed on the way.
    std::optional<size_t> send(const SpeechdWorker::Utterance &utterance);
    void delivered(size_t message, bool finished);
    // Closes the connection; what was out on it is cancelled.
    void dropConnection();
    void cancelOutstanding();

    std::shared_ptr<SpeechdLink> m_link;
    SPDConnection *m_connection = nullptr;
    size_t m_client = 0;
    // The daemon's message ids of the utterances still out, to the backend's ids.
    QHash<size_t, SpeechBackend::Id> m_messages;
};
