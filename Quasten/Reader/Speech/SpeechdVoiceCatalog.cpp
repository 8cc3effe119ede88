/*
 * Moves one voice list through Unlisted, Listing and Listed under a mutex, with the signal sent
 * outside it.
 */
#include "Reader/Speech/SpeechdVoiceCatalog.h"

SpeechdVoiceCatalog &SpeechdVoiceCatalog::shared()
{
    // Never destroyed: a worker left stuck at exit may still publish or release.
    static auto *catalog = new SpeechdVoiceCatalog;
    return *catalog;
}

std::optional<QList<SpeechVoice>> SpeechdVoiceCatalog::voices() const
{
    const std::lock_guard lock(m_mutex);
    if (m_state != State::Listed)
        return std::nullopt;
    return m_voices;
}

bool SpeechdVoiceCatalog::claim()
{
    const std::lock_guard lock(m_mutex);
    if (m_state != State::Unlisted)
        return false;
    m_state = State::Listing;
    return true;
}

void SpeechdVoiceCatalog::publish(QList<SpeechVoice> voices)
{
    {
        const std::lock_guard lock(m_mutex);
        m_voices = std::move(voices);
        m_state = State::Listed;
    }
    // Emitted with the lock released: a directly connected slot may call `voices` or `claim`,
    // which take the same non-recursive mutex.
    emit changed();
}

void SpeechdVoiceCatalog::release()
{
    {
        const std::lock_guard lock(m_mutex);
        // Only a pending claim goes back to Unlisted; a list already published stays.
        if (m_state == State::Listing)
            m_state = State::Unlisted;
    }
    emit changed();
}
