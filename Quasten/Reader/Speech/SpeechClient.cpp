/*
 * Relays speech calls to a shared backend and filters the reports that come back. Each id from
 * speak goes into two sets: stop empties one, while a report takes the id out of both and is
 * passed on. Once the shared backend is destroyed, fixed fallback values answer instead.
 */
#include "Reader/Speech/SpeechClient.h"

SpeechClient::SpeechClient(SpeechBackend &shared, QObject *parent)
    : SpeechBackend(parent), m_shared(&shared)
{
    connect(&shared, &SpeechBackend::voicesLoaded, this, &SpeechBackend::voicesLoaded);
    connect(&shared, &SpeechBackend::finished, this, [this](Id id) { ended(id, true); });
    connect(&shared, &SpeechBackend::cancelled, this, [this](Id id) { ended(id, false); });
}

SpeechClient::~SpeechClient()
{
    stop();
}

void SpeechClient::prepare()
{
    if (m_shared)
        m_shared->prepare();
}

bool SpeechClient::voicesReady() const
{
    // A backend gone with the application lists nothing, for good.
    return !m_shared || m_shared->voicesReady();
}

QList<SpeechVoice> SpeechClient::voices() const
{
    return m_shared ? m_shared->voices() : QList<SpeechVoice>();
}

SpeechBackend::Availability SpeechClient::availability() const
{
    return m_shared ? m_shared->availability() : Availability::Absent;
}

float SpeechClient::defaultRate() const
{
    return m_shared ? m_shared->defaultRate() : 1.0f;
}

float SpeechClient::maximumRate() const
{
    return m_shared ? m_shared->maximumRate() : 1.0f;
}

SpeechBackend::Id SpeechClient::speak(const QString &text, const SpeechVoice &voice, float pitch, float rate)
{
    if (!m_shared) {
        // Gone with the application: reported cancelled, later, as every utterance ends.
        QMetaObject::invokeMethod(this, [this] { emit cancelled(0); }, Qt::QueuedConnection);
        return 0;
    }
    const Id id = m_shared->speak(text, voice, pitch, rate);
    // Noting the id after the call is early enough, because a backend never reports from inside
    // speak.
    m_mine.insert(id);
    m_unstopped.insert(id);
    return id;
}

void SpeechClient::stop()
{
    // The shared stop also silences other clients, so a repeated stop, or one after the last
    // report, must not reach it.
    if (m_shared && !m_unstopped.isEmpty())
        m_shared->stop();
    // The ids stay in m_mine, so the reports that follow the stop are still passed on.
    m_unstopped.clear();
}

void SpeechClient::ended(Id id, bool finished)
{
    m_unstopped.remove(id);
    // An id not found here belongs to another client or has already been reported.
    if (!m_mine.remove(id))
        return;
    if (finished)
        emit this->finished(id);
    else
        emit cancelled(id);
}
