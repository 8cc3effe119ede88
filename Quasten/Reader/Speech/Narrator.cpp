#include "Reader/Speech/Narrator.h"

#include "Reader/Speech/SpeechClient.h"
#include "Reader/Speech/SpeechdBackend.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

int rank(SpeechVoice::Quality quality)
{
    switch (quality) {
    case SpeechVoice::Quality::Premium:
        return 0;
    case SpeechVoice::Quality::Enhanced:
        return 1;
    case SpeechVoice::Quality::Default:
        break;
    }
    return 2;
}

// The Chinese voices the engine may choose from, best first.
QList<SpeechVoice> chineseVoices(const QList<SpeechVoice> &installed)
{
    QList<SpeechVoice> voices;
    for (const SpeechVoice &voice : installed)
        if (voice.language.startsWith("zh-"_L1) && !voice.personal)
            voices.append(voice);
    std::stable_sort(voices.begin(), voices.end(), [](const SpeechVoice &a, const SpeechVoice &b) {
        return rank(a.quality) < rank(b.quality);
    });
    const bool mainland = std::any_of(voices.cbegin(), voices.cend(),
                                      [](const SpeechVoice &voice) { return voice.language == "zh-CN"_L1; });
    if (mainland)
        voices.removeIf([](const SpeechVoice &voice) { return voice.language != "zh-CN"_L1; });
    return voices;
}

} // namespace

Narrator::Narrator(QObject *parent) : Narrator(std::make_unique<SpeechClient>(SpeechdBackend::shared()), parent) { }

Narrator::Narrator(std::unique_ptr<SpeechBackend> backend, QObject *parent)
    : QObject(parent), m_synth(std::move(backend))
{
    connect(m_synth.get(), &SpeechBackend::finished, this, &Narrator::utteranceFinished);
    connect(m_synth.get(), &SpeechBackend::cancelled, this, &Narrator::utteranceCancelled);
    connect(m_synth.get(), &SpeechBackend::voicesLoaded, this, &Narrator::voicesArrived);
}

Narrator::~Narrator()
{
    // Reports of the synthesiser after this point concern nobody.
    m_synth->disconnect(this);
    m_current.reset();
    m_synth->stop();
}

void Narrator::toggle(const Article &article, bool male, double speed)
{
    if (m_playing) {
        m_current.reset();
        m_synth->stop();
        // Paused before the voices came: nothing waits for them any more.
        if (std::exchange(m_waiting, std::nullopt))
            setNotice(QString());
        m_seeking = false;
        setPlaying(false);
        setPaused(true);
        return;
    }
    if (!m_paused) {
        // A fresh start reads the article given now; a resume keeps what was found of the old one.
        m_parts.clear();
        m_cursor = 0;
        m_source = std::make_unique<NarrationPartSource>(article.blocks);
        // Mostly the first part is found at once. One behind a long run of blanks is looked for
        // while reading waits, and its absence is told then.
        if (findPart(0) == Found::End) {
            setNotice(noTextNotice.toString());
            return;
        }
    }
    setPlaying(true);
    setPaused(false);
    m_synth->prepare();
    configure(male, speed);
}

void Narrator::configure(bool male, double speed)
{
    if (!m_playing)
        return;
    m_current.reset();
    m_synth->stop();
    if (!m_synth->voicesReady()) {
        m_waiting = Settings {male, speed};
        // After it stopped answering, the service is tried again without a new wait: saying so at
        // once beats a second silent wait for the same answer.
        const bool retrying = m_synth->availability() == SpeechBackend::Availability::NotAnswering;
        setNotice((retrying ? retryingNotice : waitingNotice).toString());
        return;
    }
    m_waiting.reset();

    const QList<SpeechVoice> voices = chineseVoices(m_synth->voices());
    if (voices.isEmpty()) {
        // No list at all, because the service is missing or silent, is no missing voice.
        if (m_synth->availability() != SpeechBackend::Availability::Available) {
            stopUnreached();
            return;
        }
        stop();
        setNotice(noVoiceNotice.toString());
        return;
    }
    const SpeechVoice::Gender wanted = male ? SpeechVoice::Gender::Male : SpeechVoice::Gender::Female;
    const auto match = std::find_if(voices.cbegin(), voices.cend(),
                                    [wanted](const SpeechVoice &voice) { return voice.gender == wanted; });
    const bool found = match != voices.cend();
    m_voice = found ? *match : voices.constFirst();
    m_rate = speed;
    // The nearest voice is tuned towards the wanted one: lower for a man, higher for a woman.
    m_pitch = found ? 1.0f : (male ? 0.84f : 1.1f);
    setNotice(found ? QString() : tunedVoiceNotice.toString());
    speak();
}

void Narrator::speak()
{
    m_current.reset();
    m_seeking = false;
    switch (findPart(m_cursor)) {
    case Found::Later:
        m_seeking = true;
        if (!std::exchange(m_seekQueued, true))
            QMetaObject::invokeMethod(this, &Narrator::findLater, Qt::QueuedConnection);
        return;
    case Found::End: {
        const bool nothing = m_parts.isEmpty();
        stop();
        if (nothing)
            setNotice(noTextNotice.toString());
        return;
    }
    case Found::Ready:
        break;
    }
    const float rate = std::min(static_cast<float>(m_rate) * m_synth->defaultRate(), m_synth->maximumRate());
    m_current = m_synth->speak(m_parts.at(m_cursor), *m_voice, m_pitch, rate);
}

Narrator::Found Narrator::findPart(qsizetype index)
{
    while (m_parts.size() <= index) {
        if (!m_source)
            return Found::End;
        NarrationPartSource::Step step = m_source->next();
        switch (step.kind) {
        case NarrationPartSource::Step::Kind::Part:
            m_parts.append(std::move(step.part));
            break;
        case NarrationPartSource::Step::Kind::Later:
            return Found::Later;
        case NarrationPartSource::Step::Kind::End:
            m_source.reset();
            return Found::End;
        }
    }
    return Found::Ready;
}

void Narrator::findLater()
{
    // A zero-time turn, not the task clock: this is no delay, only room for the events between.
    m_seekQueued = false;
    if (m_playing && m_seeking && !m_current)
        speak();
}

void Narrator::stop()
{
    m_current.reset();
    m_synth->stop();
    m_waiting.reset();
    m_seeking = false;
    setPlaying(false);
    setPaused(false);
    m_parts.clear();
    m_source.reset();
    m_cursor = 0;
    setNotice(QString());
}

void Narrator::utteranceFinished(SpeechBackend::Id id)
{
    if (m_current != id)
        return;
    ++m_cursor;
    speak();
}

void Narrator::utteranceCancelled(SpeechBackend::Id id)
{
    if (m_current != id)
        return;
    if (m_synth->availability() != SpeechBackend::Availability::Available)
        stopUnreached();
    else
        stop();
}

void Narrator::stopUnreached()
{
    const bool absent = m_synth->availability() == SpeechBackend::Availability::Absent;
    stop();
    setNotice((absent ? absentNotice : notAnsweringNotice).toString());
}

void Narrator::voicesArrived()
{
    if (!m_waiting)
        return;
    const Settings settings = *m_waiting;
    m_waiting.reset();
    configure(settings.male, settings.speed);
}

void Narrator::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged(playing);
}

void Narrator::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    emit pausedChanged(paused);
}

void Narrator::setNotice(const QString &notice)
{
    if (m_notice == notice)
        return;
    m_notice = notice;
    emit noticeChanged(notice);
}
