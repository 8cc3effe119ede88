#pragma once

#include "Core/CancelToken.h"
#include "Core/TaskClock.h"
#include "Reader/Speech/SpeechBackend.h"

#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QSet>

#include <chrono>
#include <memory>

class QThread;
class SpeechdLink;
class SpeechdWorker;

// The speech synthesiser on Linux: the speech-dispatcher daemon through libspeechd, one
// connection per backend, and one backend per process (`shared`) that every narration bar speaks
// through (SpeechClient). Qt 6.4's QTextToSpeech has no voice genders, names Mandarin by the C
// locale and stops every program's speech, so the daemon is spoken to directly.
//
// Nothing is started before the first `prepare` or `speak`: an article opened and never read
// aloud costs no thread and no connection. Every libspeechd call runs on the backend's worker
// thread; the main thread never waits for the daemon, not even when the backend goes. The voice
// list is loaded once per process and shared (SpeechdVoiceCatalog); a list that has not come within
// 20 seconds counts as empty until it comes, and the daemon as not answering.
//
// A daemon that dies or wedges mid-utterance reports neither its end nor its cancellation, so
// while an utterance is out a round trip is made every 2 seconds; one that fails, or is not
// answered within 5 seconds, cancels what was out (the connection is shut down and the next
// utterance reconnects). `spd_say` failing cancels its utterance alike.
//
// After a wait timed out (the list or a round trip), the daemon is tried again at the next
// `prepare` without another deadline: `voicesReady` stays false while `availability` says the
// daemon does not answer, until it answers (or turns out absent).
class SpeechdBackend : public SpeechBackend
{
    Q_OBJECT

public:
    // The espeak-ng module speaks 80, 170 and 449 words a minute at SSIP rates -100, 0 and +100.
    static constexpr float slowestWords = 80.0f;
    static constexpr float normalWords = 170.0f;
    static constexpr float fastestWords = 449.0f;

    static constexpr std::chrono::milliseconds voiceListDeadline {20000};
    static constexpr std::chrono::milliseconds roundTripInterval {2000};
    static constexpr std::chrono::milliseconds roundTripDeadline {5000};

    explicit SpeechdBackend(TaskClock &clock = TaskClock::system(), QObject *parent = nullptr);
    // Asks the worker to close the connection and returns at once: a worker stuck in a call has
    // its socket shut down, and one that stays stuck (connecting to a daemon that never answers)
    // ends when the call does, or with the process.
    ~SpeechdBackend() override;

    // The process's backend, made on first use and released with the application object.
    static SpeechdBackend &shared();

    void prepare() override;
    bool voicesReady() const override { return m_ready; }
    QList<SpeechVoice> voices() const override { return m_voices; }
    Availability availability() const override { return m_availability; }
    float defaultRate() const override { return 1.0f; }
    float maximumRate() const override { return fastestWords / normalWords; }
    Id speak(const QString &text, const SpeechVoice &voice, float pitch, float rate) override;
    void stop() override;

    // Round trips the daemon answered so far (every 2 seconds while an utterance is out). One
    // answered after an utterance means the daemon has that utterance.
    quint64 roundTripsAnswered() const { return m_pingsAnswered; }

    // How the daemon's listing maps onto voices: "cmn" is Mandarin ("zh-CN"), "yue" Cantonese
    // ("zh-HK"); espeak-ng's variants "male<n>" and "female<n>" declare their gender, the others
    // none. The daemon tells no quality and knows no personal voices.
    static SpeechVoice listedVoice(const QString &module, const QString &name, const QString &language,
                                   const QString &variant);
    // The voices of one module from the daemon's reply to LIST SYNTHESIS_VOICES: a line
    // "200-<name>\t<language>\t<variant>" per voice, ended by "200 OK ...".
    static QList<SpeechVoice> listedVoices(const QString &module, QByteArrayView reply);
    static QString languageTag(const QString &daemonLanguage);
    static SpeechVoice::Gender variantGender(const QString &variant);
    // SSIP rate (-100..100) of a multiple of the normal speed, linear on each side of normal.
    static int ssipRate(float rate);
    // SSIP pitch (-100..100) of a pitch multiplier.
    static int ssipPitch(float pitch);

private:
    // Starts the worker and its connection unless that was done.
    void start();
    void setAvailability(Availability availability);
    void takeCatalog();
    void listingFailed(quint64 listing);
    void reachedAgain(quint64 attempt, bool answered);
    void workerEnded(Id id, bool finished);
    void answered(quint64 sequence, bool reached);
    void reportLater(Id id);
    void watch();
    QCoro::Task<> awaitVoices(quint64 listing);
    QCoro::Task<> keepWatch();
    QCoro::Task<> expectAnswer(quint64 sequence);
    void connectionLost();

    TaskClock &m_clock;
    CancelToken m_life;
    std::shared_ptr<SpeechdLink> m_link;
    QThread *m_thread = nullptr;
    SpeechdWorker *m_worker = nullptr;

    bool m_ready = false;
    bool m_listed = false;
    bool m_listingFailed = false;
    QList<SpeechVoice> m_voices;
    Availability m_availability = Availability::Available;
    // Counts the waits for a voice list; a wait that a newer one replaced does nothing, and a
    // listing that fails answers only the wait it was asked for: one still on its way when a
    // `prepare` tries again must not end the new wait.
    quint64 m_listings = 0;

    Id m_lastId = 0;
    // Utterances handed over and not yet reported ended.
    QSet<Id> m_outstanding;
    bool m_watching = false;
    quint64 m_pingsSent = 0;
    quint64 m_pingsAnswered = 0;
    bool m_pingOut = false;
};
