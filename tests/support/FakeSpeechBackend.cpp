/*
 * Plays a speech synthesiser by logging what it is asked to do. speak() and stop() both go through
 * record(), which stores the call and then announces it; speak() returns only afterwards, so a
 * directly connected slot of called() runs before the caller knows the id. An utterance ends when
 * the test passes that id to finish() or cancel().
 */
#include "FakeSpeechBackend.h"

FakeSpeechBackend::FakeSpeechBackend(QObject *parent) : SpeechBackend(parent) { }

FakeSpeechBackend::FakeSpeechBackend(QList<SpeechVoice> voices, QObject *parent)
    : SpeechBackend(parent), m_ready(true), m_voices(std::move(voices))
{
}

void FakeSpeechBackend::setVoices(QList<SpeechVoice> voices)
{
    // Stored before the signal, so a slot of voicesLoaded finds them ready.
    m_voices = std::move(voices);
    m_ready = true;
    emit voicesLoaded();
}

void FakeSpeechBackend::setRates(float defaultRate, float maximumRate)
{
    m_defaultRate = defaultRate;
    m_maximumRate = maximumRate;
}

SpeechBackend::Id FakeSpeechBackend::speak(const QString &text, const SpeechVoice &voice, float pitch, float rate)
{
    Call call;
    call.kind = Call::Speak;
    call.id = ++m_lastId;
    call.text = text;
    call.voice = voice;
    call.pitch = pitch;
    call.rate = rate;
    record(call);
    return call.id;
}

void FakeSpeechBackend::stop()
{
    // A default Call is a Stop with id 0. No cancelled signal follows by itself; the test calls
    // cancel() for that.
    record(Call {});
}

QList<FakeSpeechBackend::Call> FakeSpeechBackend::speaks() const
{
    QList<Call> result;
    for (const Call &call : m_calls)
        if (call.kind == Call::Speak)
            result.append(call);
    return result;
}

void FakeSpeechBackend::record(Call call)
{
    m_calls.append(call);
    emit called(call);
}

SpeechVoice FakeSpeechBackend::voice(const QString &id, const QString &language, SpeechVoice::Gender gender,
                                     SpeechVoice::Quality quality, bool personal)
{
    SpeechVoice result;
    result.id = id;
    result.name = id;
    result.language = language;
    result.gender = gender;
    result.quality = quality;
    result.personal = personal;
    return result;
}
