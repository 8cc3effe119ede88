#pragma once

#include "Reader/Speech/SpeechVoice.h"

#include <QList>
#include <QObject>
#include <QString>

// The speech synthesiser as the read-aloud engine sees it. Every utterance handed to `speak`
// ends exactly once, in `finished` or `cancelled`; both always arrive later on the main thread,
// never from inside `speak` or `stop`, so the caller can note the id `speak` returns before any
// word about it comes back. A failure of the synthesiser counts as a cancellation.
class SpeechBackend : public QObject
{
    Q_OBJECT

public:
    // The backend's own utterance ids; never reused by one backend.
    using Id = qint64;

    // Whether the synthesiser's service could be reached when it was last needed.
    enum class Availability {
        Available,
        // Not there: it could not be reached or started.
        Absent,
        // There, but it did not answer in time.
        NotAnswering,
    };

    using QObject::QObject;
    ~SpeechBackend() override = default;

    // About to be used: reach the synthesiser and list its voices unless that is done, and try
    // again after it failed. Never waits.
    virtual void prepare() { }
    // Whether `voices` holds the installed voices yet. Listing them can take seconds, so a fresh
    // backend may answer false and emit `voicesLoaded` later.
    virtual bool voicesReady() const = 0;
    // The installed voices in the synthesiser's order; empty until they are ready.
    virtual QList<SpeechVoice> voices() const = 0;

    virtual Availability availability() const { return Availability::Available; }

    // Rates are multiples of the synthesiser's normal speed.
    virtual float defaultRate() const = 0;
    virtual float maximumRate() const = 0;

    // Queues `text` in `voice` (one of `voices`) with a pitch multiplier and a rate.
    virtual Id speak(const QString &text, const SpeechVoice &voice, float pitch, float rate) = 0;
    // Stops every utterance of this backend at once, not at a word boundary; each is reported
    // cancelled (or finished, when it ended first).
    virtual void stop() = 0;

Q_SIGNALS:
    // The voice list arrived or changed, or listing it was given up; `voicesReady` is true from now
    // on, until a `prepare` tries again.
    void voicesLoaded();
    void finished(SpeechBackend::Id id);
    void cancelled(SpeechBackend::Id id);
};
