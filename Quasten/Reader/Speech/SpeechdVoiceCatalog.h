#pragma once

#include "Reader/Speech/SpeechVoice.h"

#include <QList>
#include <QObject>

#include <mutex>
#include <optional>

// The voices of the speech-dispatcher daemon, listed once per process for every backend: the
// espeak-ng module alone lists over 13,000 voices, which takes seconds each time. One backend's
// worker claims the listing and publishes it; a failed listing is released for the next to try.
// Thread-safe; `changed` is emitted on the publishing or releasing thread.
class SpeechdVoiceCatalog : public QObject
{
    Q_OBJECT

public:
    static SpeechdVoiceCatalog &shared();

    // The published voices, or nullopt before.
    std::optional<QList<SpeechVoice>> voices() const;
    // True when nobody lists yet and the caller should, false when another lists or listed.
    bool claim();
    void publish(QList<SpeechVoice> voices);
    // The claimed listing failed.
    void release();

Q_SIGNALS:
    // Voices were published, or a listing was released and may be claimed again.
    void changed();

private:
    SpeechdVoiceCatalog() = default;

    enum class State { Unlisted, Listing, Listed };

    mutable std::mutex m_mutex;
    State m_state = State::Unlisted;
    QList<SpeechVoice> m_voices;
};
