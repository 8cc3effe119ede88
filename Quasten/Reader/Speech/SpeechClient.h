#pragma once

#include "Reader/Speech/SpeechBackend.h"

#include <QPointer>
#include <QSet>

// One narrator's share of a speech backend that the whole process speaks through (for the
// daemon: one connection and one voice list for every narration bar). It hears only its own
// utterances, stops the backend only while some of them are out and not stopped yet, and going away
// cancels those and waits for nothing.
//
// The backend's stop cuts off everything it speaks: a client that stops while another one speaks
// ends that one's reading too. The window shows one reader at a time, so one narrator speaks.
class SpeechClient : public SpeechBackend
{
    Q_OBJECT

public:
    explicit SpeechClient(SpeechBackend &shared, QObject *parent = nullptr);
    ~SpeechClient() override;

    void prepare() override;
    bool voicesReady() const override;
    QList<SpeechVoice> voices() const override;
    Availability availability() const override;
    float defaultRate() const override;
    float maximumRate() const override;
    Id speak(const QString &text, const SpeechVoice &voice, float pitch, float rate) override;
    void stop() override;

    SpeechBackend *shared() const { return m_shared.data(); }

private:
    void ended(Id id, bool finished);

    QPointer<SpeechBackend> m_shared;
    // This client's utterances not yet reported ended, and those of them no stop has reached.
    QSet<Id> m_mine;
    QSet<Id> m_unstopped;
};
