#pragma once

#include "Reader/Speech/SpeechBackend.h"

#include <QList>

// A scripted speech synthesiser: its voices come when the test gives them (or from the start),
// its rates are set by the test, every call is recorded, and utterances end only when the test
// says so.
class FakeSpeechBackend : public SpeechBackend
{
    Q_OBJECT

public:
    struct Call {
        enum Kind { Speak, Stop };
        Kind kind = Stop;
        Id id = 0;
        QString text;
        SpeechVoice voice;
        float pitch = 0.0f;
        float rate = 0.0f;
    };

    // Voices not ready until `setVoices`.
    explicit FakeSpeechBackend(QObject *parent = nullptr);
    // Voices ready from the start.
    explicit FakeSpeechBackend(QList<SpeechVoice> voices, QObject *parent = nullptr);

    // Makes the voices ready now and emits `voicesLoaded`.
    void setVoices(QList<SpeechVoice> voices);
    void setRates(float defaultRate, float maximumRate);

    // Makes the voices not ready again, as a backend that lists them anew.
    void unsetVoices() { m_ready = false; m_voices.clear(); }
    void setAvailability(Availability availability) { m_availability = availability; }
    // How often an engine asked the synthesiser to get ready.
    int prepared() const { return m_prepared; }

    void prepare() override { ++m_prepared; }
    Availability availability() const override { return m_availability; }
    bool voicesReady() const override { return m_ready; }
    QList<SpeechVoice> voices() const override { return m_voices; }
    float defaultRate() const override { return m_defaultRate; }
    float maximumRate() const override { return m_maximumRate; }
    Id speak(const QString &text, const SpeechVoice &voice, float pitch, float rate) override;
    void stop() override;

    const QList<Call> &calls() const { return m_calls; }
    QList<Call> speaks() const;
    // The last utterance handed over; 0 before the first.
    Id lastId() const { return m_lastId; }
    void forgetCalls() { m_calls.clear(); }

    // Ends an utterance, as the synthesiser would report it.
    void finish(Id id) { emit finished(id); }
    void cancel(Id id) { emit cancelled(id); }

    // A voice of the given language, gender and quality.
    static SpeechVoice voice(const QString &id, const QString &language,
                             SpeechVoice::Gender gender = SpeechVoice::Gender::Unspecified,
                             SpeechVoice::Quality quality = SpeechVoice::Quality::Default, bool personal = false);

Q_SIGNALS:
    void called(const FakeSpeechBackend::Call &call);

private:
    void record(Call call);

    bool m_ready = false;
    QList<SpeechVoice> m_voices;
    float m_defaultRate = 0.5f;
    float m_maximumRate = 1.0f;
    QList<Call> m_calls;
    Id m_lastId = 0;
    Availability m_availability = Availability::Available;
    int m_prepared = 0;
};
