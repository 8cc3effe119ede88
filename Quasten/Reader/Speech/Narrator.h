#pragma once

#include "Library/Article.h"
#include "Reader/Speech/NarrationPartSource.h"
#include "Reader/Speech/SpeechBackend.h"
#include "Reader/Speech/SpeechVoice.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The read-aloud engine: speaks an article part after part in a Chinese voice and can pause,
// resume, stop and change voice or speed mid-article. Idle, playing and paused are the states
// (`playing` and `paused` are never both true); `notice` is one message for the user.
//
// Every step that replaces or abandons an utterance first clears `current`, and the synthesiser's
// reports act only on the utterance that is still current, so late reports of interrupted
// utterances cannot advance or stop the reading.
//
// The parts are found as reading reaches them (NarrationPartSource), never all at the press: a
// part that takes longer to find (behind a long run of blanks) is looked for over the next turns
// of the event loop while reading waits for it.
class Narrator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    static constexpr QStringView noTextNotice = u"暂无可朗读的正文";
    static constexpr QStringView noVoiceNotice = u"请在系统辅助功能设置中下载中文朗读声音。";
    static constexpr QStringView tunedVoiceNotice = u"缺少所选中文声音，已使用本地音色调音。";
    // Reading was asked for before the synthesiser had listed its voices; it starts when they come.
    static constexpr QStringView waitingNotice = u"正在连接朗读服务…";
    // The synthesiser's service, not a voice, is what is missing.
    static constexpr QStringView absentNotice = u"无法连接朗读服务 speech-dispatcher，请确认它已安装并在运行。";
    static constexpr QStringView notAnsweringNotice = u"朗读服务 speech-dispatcher 没有响应，请稍后再试。";
    // Reading was asked for again after the service stopped answering: it is tried again in the
    // background, and reading starts once it answers.
    static constexpr QStringView retryingNotice = u"朗读服务 speech-dispatcher 没有响应，正在重试，接通后开始朗读。";

    // With the system's synthesiser (speech-dispatcher), shared by every engine of the process.
    explicit Narrator(QObject *parent = nullptr);
    // With a synthesiser of the caller's; the engine owns it.
    explicit Narrator(std::unique_ptr<SpeechBackend> backend, QObject *parent = nullptr);
    ~Narrator() override;

    bool playing() const { return m_playing; }
    bool paused() const { return m_paused; }
    QString notice() const { return m_notice; }

    // The play/pause button: pauses while playing, else starts (from the article given now) or
    // resumes (the interrupted part, from its start).
    void toggle(const Article &article, bool male, double speed);
    // Chooses voice, speed and pitch and speaks the current part again from its start; only while
    // playing. Before the synthesiser has listed its voices the choice waits for the list, and is
    // made then with the latest settings if reading is still playing.
    void configure(bool male, double speed);
    // Ends reading and returns to idle.
    void stop();

    // The engine's inner state, for the bar and the tests. `parts` holds those found so far.
    const QStringList &parts() const { return m_parts; }
    qsizetype cursor() const { return m_cursor; }
    std::optional<SpeechBackend::Id> current() const { return m_current; }
    const std::optional<SpeechVoice> &voice() const { return m_voice; }
    double rate() const { return m_rate; }
    float pitch() const { return m_pitch; }
    SpeechBackend *backend() const { return m_synth.get(); }

Q_SIGNALS:
    void playingChanged(bool playing);
    void pausedChanged(bool paused);
    void noticeChanged(const QString &notice);

private:
    struct Settings {
        bool male = false;
        double speed = 1.0;
    };

    enum class Found { Ready, Later, End };

    // Speaks the part at `cursor` once it is found; ends reading when there is none.
    void speak();
    Found findPart(qsizetype index);
    void findLater();
    void utteranceFinished(SpeechBackend::Id id);
    void utteranceCancelled(SpeechBackend::Id id);
    void voicesArrived();
    void setPlaying(bool playing);
    void setPaused(bool paused);
    void setNotice(const QString &notice);
    // Ends reading because the synthesiser's service failed, and says which way.
    void stopUnreached();

    bool m_playing = false;
    bool m_paused = false;
    QString m_notice;
    std::unique_ptr<SpeechBackend> m_synth;
    QStringList m_parts;
    // Where the parts not yet found come from; none once all are found, and while idle.
    std::unique_ptr<NarrationPartSource> m_source;
    qsizetype m_cursor = 0;
    // The part at `cursor` is being looked for, to be spoken once found.
    bool m_seeking = false;
    bool m_seekQueued = false;
    std::optional<SpeechBackend::Id> m_current;
    std::optional<SpeechVoice> m_voice;
    double m_rate = 1.0;
    float m_pitch = 1.0f;
    // A choice that waits for the voice list.
    std::optional<Settings> m_waiting;
};
