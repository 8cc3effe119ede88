#include "Reader/Speech/SpeechdBackend.h"

#include "Core/Cancellation.h"
#include "Reader/Speech/SpeechdLink.h"
#include "Reader/Speech/SpeechdVoiceCatalog.h"
#include "Reader/Speech/SpeechdWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar voiceIdSeparator = u'/';

// Module and voice name are sent as the rest of an SSIP line.
bool fitsOnLine(const QString &text)
{
    return !text.isEmpty() && !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}

} // namespace

SpeechdBackend::SpeechdBackend(TaskClock &clock, QObject *parent)
    : SpeechBackend(parent), m_clock(clock), m_link(std::make_shared<SpeechdLink>())
{
    if (const auto voices = SpeechdVoiceCatalog::shared().voices()) {
        m_voices = *voices;
        m_ready = m_listed = true;
    }
}

SpeechdBackend::~SpeechdBackend()
{
    m_life.cancel();
    if (!m_thread)
        return;
    // The worker cancels this connection's speech and closes it when it is free; a daemon that
    // never answers keeps it until the process ends. Nobody waits for it.
    m_link->setClosing();
    QMetaObject::invokeMethod(m_worker, &SpeechdWorker::close, Qt::QueuedConnection);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    if (m_thread->wait(QDeadlineTimer(0)))
        delete m_thread;
}

SpeechdBackend &SpeechdBackend::shared()
{
    static QPointer<SpeechdBackend> backend;
    if (!backend)
        backend = new SpeechdBackend(TaskClock::system(), QCoreApplication::instance());
    return *backend;
}

void SpeechdBackend::start()
{
    if (m_thread)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(u"speech-dispatcher"_s);
    m_worker = new SpeechdWorker(m_link);
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &SpeechdWorker::ended, this, &SpeechdBackend::workerEnded);
    connect(m_worker, &SpeechdWorker::answered, this, &SpeechdBackend::answered);
    connect(m_worker, &SpeechdWorker::unreachable, this, [this] { setAvailability(Availability::Absent); });
    connect(m_worker, &SpeechdWorker::voicesUnavailable, this, &SpeechdBackend::listingFailed);
    connect(m_worker, &SpeechdWorker::reached, this, &SpeechdBackend::reachedAgain);
    connect(&SpeechdVoiceCatalog::shared(), &SpeechdVoiceCatalog::changed, this, &SpeechdBackend::takeCatalog,
            Qt::QueuedConnection);
    m_thread->start();
    // Another backend of the process may have listed them meanwhile.
    if (!m_ready) {
        if (const auto voices = SpeechdVoiceCatalog::shared().voices()) {
            m_voices = *voices;
            m_ready = m_listed = true;
        }
    }
    const quint64 listing = m_ready ? m_listings : ++m_listings;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, listing] { worker->open(listing); }, Qt::QueuedConnection);
    if (!m_ready)
        awaitVoices(listing);
}

void SpeechdBackend::prepare()
{
    if (!m_thread) {
        start();
        return;
    }
    if (!m_ready)
        return;
    // A daemon whose wait timed out is asked again with no deadline: one more wait would tell
    // nothing new, and the engine says at once that it does not answer.
    const bool timedOut = m_availability == Availability::NotAnswering;
    // A listing that failed or never came is tried again: the daemon may be there now.
    if (!m_listed) {
        m_ready = false;
        m_listingFailed = false;
        const quint64 listing = ++m_listings;
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, listing] { worker->listVoices(listing); }, Qt::QueuedConnection);
        if (!timedOut)
            awaitVoices(listing);
        return;
    }
    // Listed, but a round trip went unanswered since: nothing is spoken until the daemon answers.
    if (timedOut) {
        m_ready = false;
        const quint64 attempt = ++m_listings;
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, attempt] { worker->reach(attempt); }, Qt::QueuedConnection);
    }
}

void SpeechdBackend::reachedAgain(quint64 attempt, bool answered)
{
    if (attempt != m_listings || m_ready)
        return;
    m_ready = true;
    setAvailability(answered ? Availability::Available : Availability::Absent);
    emit voicesLoaded();
}

void SpeechdBackend::setAvailability(Availability availability)
{
    m_availability = availability;
}

SpeechBackend::Id SpeechdBackend::speak(const QString &text, const SpeechVoice &voice, float pitch, float rate)
{
    start();
    const Id id = ++m_lastId;
    m_outstanding.insert(id);
    const qsizetype separator = voice.id.indexOf(voiceIdSeparator);
    const QString module = voice.id.left(separator);
    const QString name = voice.id.mid(separator + 1);
    if (separator <= 0 || !fitsOnLine(module) || !fitsOnLine(name)) {
        reportLater(id);
        return id;
    }
    SpeechdWorker::Utterance utterance;
    utterance.id = id;
    // A NUL would end the C string early; libspeechd escapes the message's end marker itself.
    QString spoken = text;
    spoken.replace(QChar(0), u' ');
    utterance.text = spoken.toUtf8();
    utterance.module = module.toUtf8();
    utterance.voice = name.toUtf8();
    utterance.rate = ssipRate(rate);
    utterance.pitch = ssipPitch(pitch);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, utterance] { worker->speak(utterance); }, Qt::QueuedConnection);
    watch();
    return id;
}

void SpeechdBackend::stop()
{
    if (!m_worker)
        return;
    // What the worker has not sent yet is never sent: the daemon would start the text of a reader
    // already stopped or gone, and as text it cuts off another connection's text.
    m_link->abandonThrough(m_lastId);
    QMetaObject::invokeMethod(m_worker, &SpeechdWorker::cancel, Qt::QueuedConnection);
}

void SpeechdBackend::reportLater(Id id)
{
    QMetaObject::invokeMethod(this, [this, id] { workerEnded(id, false); }, Qt::QueuedConnection);
}

void SpeechdBackend::workerEnded(Id id, bool finished)
{
    if (!m_outstanding.remove(id))
        return;
    if (finished)
        setAvailability(Availability::Available);
    if (finished)
        emit this->finished(id);
    else
        emit cancelled(id);
}

void SpeechdBackend::takeCatalog()
{
    if (m_listed)
        return;
    if (const auto voices = SpeechdVoiceCatalog::shared().voices()) {
        m_voices = *voices;
        m_listed = m_ready = true;
        setAvailability(Availability::Available);
        emit voicesLoaded();
        return;
    }
    // A listing was given up (its backend went away mid-way): ours tries, unless it failed itself.
    if (!m_listingFailed) {
        const quint64 listing = m_listings;
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, listing] { worker->listVoices(listing); }, Qt::QueuedConnection);
    }
}

void SpeechdBackend::listingFailed(quint64 listing)
{
    if (listing != m_listings)
        return;
    m_listingFailed = true;
    if (m_ready)
        return;
    m_ready = true;
    setAvailability(Availability::Absent);
    emit voicesLoaded();
}

QCoro::Task<> SpeechdBackend::awaitVoices(quint64 listing)
{
    // Detached: catches everything itself.
    QPointer<SpeechdBackend> self(this);
    TaskClock &clock = m_clock;
    const CancelToken life = m_life;
    try {
        co_await clock.sleep(voiceListDeadline, life);
    } catch (...) {
        co_return;
    }
    if (!self || m_ready || m_listings != listing)
        co_return;
    m_ready = true;
    setAvailability(Availability::NotAnswering);
    emit voicesLoaded();
}

void SpeechdBackend::watch()
{
    if (m_watching)
        return;
    m_watching = true;
    keepWatch();
}

QCoro::Task<> SpeechdBackend::keepWatch()
{
    // Detached: catches everything itself.
    QPointer<SpeechdBackend> self(this);
    TaskClock &clock = m_clock;
    const CancelToken life = m_life;
    for (;;) {
        try {
            co_await clock.sleep(roundTripInterval, life);
        } catch (...) {
            co_return;
        }
        if (!self)
            co_return;
        if (m_outstanding.isEmpty())
            break;
        if (m_pingOut)
            continue;
        const quint64 sequence = ++m_pingsSent;
        m_pingOut = true;
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, sequence] { worker->ping(sequence); }, Qt::QueuedConnection);
        expectAnswer(sequence);
    }
    m_watching = false;
}

QCoro::Task<> SpeechdBackend::expectAnswer(quint64 sequence)
{
    // Detached: catches everything itself.
    QPointer<SpeechdBackend> self(this);
    TaskClock &clock = m_clock;
    const CancelToken life = m_life;
    try {
        co_await clock.sleep(roundTripDeadline, life);
    } catch (...) {
        co_return;
    }
    if (!self || m_pingsAnswered >= sequence || m_pingsSent != sequence)
        co_return;
    connectionLost();
}

void SpeechdBackend::answered(quint64 sequence, bool reached)
{
    if (reached)
        setAvailability(Availability::Available);
    m_pingsAnswered = std::max(m_pingsAnswered, sequence);
    if (sequence == m_pingsSent)
        m_pingOut = false;
}

void SpeechdBackend::connectionLost()
{
    // The worker waits on a daemon that does not answer. Everything handed over is given up:
    // the worker drops what it has not sent yet, and the shut socket ends its wait, so the next
    // utterance reconnects.
    m_pingOut = false;
    setAvailability(Availability::NotAnswering);
    m_link->abandonThrough(m_lastId);
    m_link->shutDown();
    QList<Id> ids = m_outstanding.values();
    m_outstanding.clear();
    std::sort(ids.begin(), ids.end());
    for (const Id id : ids)
        emit cancelled(id);
}

SpeechVoice SpeechdBackend::listedVoice(const QString &module, const QString &name, const QString &language,
                                        const QString &variant)
{
    SpeechVoice voice;
    voice.id = module + voiceIdSeparator + name;
    voice.name = name;
    voice.language = languageTag(language);
    voice.gender = variantGender(variant);
    return voice;
}

QList<SpeechVoice> SpeechdBackend::listedVoices(const QString &module, QByteArrayView reply)
{
    QList<SpeechVoice> voices;
    qsizetype start = 0;
    while (start < reply.size()) {
        qsizetype end = reply.indexOf("\r\n", start);
        if (end < 0)
            end = reply.size();
        const QByteArrayView line = reply.sliced(start, end - start);
        start = end + 2;
        // "NNN-" carries a voice, "NNN " ends the reply; anything else is not a listing.
        if (line.size() < 4 || line.at(3) != '-')
            break;
        const QByteArrayView fields = line.sliced(4);
        const qsizetype first = fields.indexOf('\t');
        const qsizetype second = first < 0 ? -1 : fields.indexOf('\t', first + 1);
        const QByteArrayView name = first < 0 ? fields : fields.first(first);
        if (name.isEmpty())
            continue;
        const qsizetype languageEnd = second < 0 ? fields.size() : second;
        const QByteArrayView language = first < 0 ? QByteArrayView() : fields.sliced(first + 1, languageEnd - first - 1);
        const QByteArrayView variant = second < 0 ? QByteArrayView() : fields.sliced(second + 1);
        voices.append(listedVoice(module, QString::fromUtf8(name), QString::fromUtf8(language),
                                  QString::fromUtf8(variant)));
    }
    return voices;
}

QString SpeechdBackend::languageTag(const QString &daemonLanguage)
{
    // espeak-ng names no language "zh-…": Mandarin is "cmn" (also "cmn-LATN-PINYIN", read as
    // Latin letters), Cantonese "yue", Hakka "hak".
    if (daemonLanguage == "cmn"_L1)
        return u"zh-CN"_s;
    if (daemonLanguage == "yue"_L1)
        return u"zh-HK"_s;
    return daemonLanguage;
}

SpeechVoice::Gender SpeechdBackend::variantGender(const QString &variant)
{
    // As espeak-ng's variant files declare; "Adam", "klatt" and the like declare none.
    static const QRegularExpression male(u"^male\\d+$"_s);
    static const QRegularExpression female(u"^female\\d+$"_s);
    if (male.match(variant).hasMatch())
        return SpeechVoice::Gender::Male;
    if (female.match(variant).hasMatch())
        return SpeechVoice::Gender::Female;
    return SpeechVoice::Gender::Unspecified;
}

int SpeechdBackend::ssipRate(float rate)
{
    if (!std::isfinite(rate))
        return 0;
    const double words = double(rate) * normalWords;
    const double span = words >= normalWords ? fastestWords - normalWords : normalWords - slowestWords;
    const double value = (words - normalWords) / span * 100.0;
    return int(std::lround(std::clamp(value, -100.0, 100.0)));
}

int SpeechdBackend::ssipPitch(float pitch)
{
    if (!std::isfinite(pitch))
        return 0;
    const double value = 100.0 * (double(pitch) - 1.0);
    return int(std::lround(std::clamp(value, -100.0, 100.0)));
}
