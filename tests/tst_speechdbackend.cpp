// The speech-dispatcher backend: how the daemon's listing maps onto voices, rates and pitches, and
// the backend against a private daemon that the test starts, kills and suspends.
#include "FakeTaskClock.h"
#include "PrivateSpeechDaemon.h"
#include "Reader/Speech/SpeechdBackend.h"
#include "ScriptedSpeechDaemon.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <libspeechd.h>

#include <atomic>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Gender = SpeechVoice::Gender;

// Long enough to be still in speech while the test acts on it (about ten seconds of synthesis).
const QString longText = QString(u"今天天气很好，我们一起去公园散步吧。"_s).repeated(60);

// A plain client of the daemon beside the backend, with its reports.
class PlainClient
{
public:
    PlainClient()
    {
        char *error = nullptr;
        m_connection = spd_open2("tests", "plain", nullptr, SPD_MODE_THREADED, nullptr, 0, &error);
        std::free(error);
        if (!m_connection)
            return;
        s_ended = 0;
        s_cancelled = 0;
        m_connection->callback_end = &PlainClient::report;
        m_connection->callback_cancel = &PlainClient::report;
        spd_execute_command(m_connection, "SET SELF NOTIFICATION end on");
        spd_execute_command(m_connection, "SET SELF NOTIFICATION cancel on");
    }
    ~PlainClient()
    {
        if (m_connection) {
            spd_cancel(m_connection);
            spd_close(m_connection);
        }
    }

    bool isOpen() const { return m_connection; }
    int say(const QString &text, SPDPriority priority)
    {
        return spd_say(m_connection, priority, text.toUtf8().constData());
    }

    static inline std::atomic<int> s_ended {0};
    static inline std::atomic<int> s_cancelled {0};

private:
    static void report(size_t, size_t, SPDNotificationType type)
    {
        if (type == SPD_EVENT_END)
            ++s_ended;
        else
            ++s_cancelled;
    }

    SPDConnection *m_connection = nullptr;
};

std::optional<SpeechVoice> firstVoice(const QList<SpeechVoice> &voices, const QString &language, Gender gender)
{
    for (const SpeechVoice &voice : voices)
        if (voice.language == language && voice.gender == gender)
            return voice;
    return std::nullopt;
}


// A daemon's socket that accepts and never answers, set as the daemon's address until restore()
// or the end of the test, whichever comes first: a failed check must not leave later tests
// talking to it.
class SilentDaemon
{
public:
    SilentDaemon() : m_address(qgetenv("SPEECHD_ADDRESS")) {}
    ~SilentDaemon() { restore(); }

    bool listen()
    {
        if (!m_server.listen(m_folder.filePath(QStringLiteral("silent"))))
            return false;
        qputenv("SPEECHD_ADDRESS", "unix_socket:" + QFile::encodeName(m_server.fullServerName()));
        m_set = true;
        return true;
    }

    void restore()
    {
        if (std::exchange(m_set, false))
            qputenv("SPEECHD_ADDRESS", m_address);
    }

    QLocalServer &server() { return m_server; }

private:
    QTemporaryDir m_folder;
    QLocalServer m_server;
    QByteArray m_address;
    bool m_set = false;
};
} // namespace

class TestSpeechdBackend : public QObject
{
    Q_OBJECT

    PrivateSpeechDaemon m_daemon;

    // A backend whose voices are ready, and a Chinese voice of it.
    static SpeechVoice readyVoice(SpeechdBackend &backend, Gender gender = Gender::Female)
    {
        backend.prepare();
        if (!QTest::qWaitFor([&] { return backend.voicesReady(); }, 60000))
            return {};
        return firstVoice(backend.voices(), u"zh-CN"_s, gender).value_or(SpeechVoice {});
    }

private slots:
    void languages_data()
    {
        QTest::addColumn<QString>("daemon");
        QTest::addColumn<QString>("tag");
        QTest::newRow("Mandarin") << u"cmn"_s << u"zh-CN"_s;
        QTest::newRow("Cantonese") << u"yue"_s << u"zh-HK"_s;
        QTest::newRow("Mandarin in Latin letters") << u"cmn-LATN-PINYIN"_s << u"cmn-LATN-PINYIN"_s;
        QTest::newRow("Hakka") << u"hak"_s << u"hak"_s;
        QTest::newRow("English") << u"en-US"_s << u"en-US"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void languages()
    {
        QFETCH(QString, daemon);
        QFETCH(QString, tag);
        QCOMPARE(SpeechdBackend::languageTag(daemon), tag);
    }

    void variants_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<Gender>("gender");
        QTest::newRow("male1") << u"male1"_s << Gender::Male;
        QTest::newRow("male8") << u"male8"_s << Gender::Male;
        QTest::newRow("female5") << u"female5"_s << Gender::Female;
        QTest::newRow("named voice") << u"Adam"_s << Gender::Unspecified;
        QTest::newRow("base voice") << u"none"_s << Gender::Unspecified;
        QTest::newRow("whisper") << u"female_whisper"_s << Gender::Unspecified;
        QTest::newRow("no number") << u"male"_s << Gender::Unspecified;
        QTest::newRow("other letter case") << u"Male1"_s << Gender::Unspecified;
        QTest::newRow("trailing text") << u"male1x"_s << Gender::Unspecified;
    }

    void variants()
    {
        QFETCH(QString, variant);
        QFETCH(Gender, gender);
        QCOMPARE(SpeechdBackend::variantGender(variant), gender);
        const SpeechVoice voice = SpeechdBackend::listedVoice(u"espeak-ng"_s, u"Chinese+"_s + variant, u"cmn"_s, variant);
        QCOMPARE(voice.gender, gender);
        QCOMPARE(voice.language, u"zh-CN"_s);
        QCOMPARE(voice.name, u"Chinese+"_s + variant);
        QCOMPARE(voice.quality, SpeechVoice::Quality::Default);
        QVERIFY(!voice.personal);
    }

    void listing()
    {
        const QByteArray reply = "200-Chinese (Mandarin, latin as English)\tcmn\tnone\r\n"
                                 "200-Chinese (Mandarin, latin as English)+male1\tcmn\tmale1\r\n"
                                 "200-Chinese (Cantonese)+female2\tyue\tfemale2\r\n"
                                 "200-English (America)+Adam\ten-US\tAdam\r\n"
                                 "200-bare name\r\n"
                                 "200 OK VOICE LIST SENT\r\n";
        const QList<SpeechVoice> voices = SpeechdBackend::listedVoices(u"espeak-ng"_s, reply);
        QCOMPARE(voices.size(), 5);
        QCOMPARE(voices.at(0).id, u"espeak-ng/Chinese (Mandarin, latin as English)"_s);
        QCOMPARE(voices.at(0).name, u"Chinese (Mandarin, latin as English)"_s);
        const QList<std::pair<QString, Gender>> expected {{u"zh-CN"_s, Gender::Unspecified}, {u"zh-CN"_s, Gender::Male},
                                                         {u"zh-HK"_s, Gender::Female}, {u"en-US"_s, Gender::Unspecified},
                                                         {QString(), Gender::Unspecified}};
        for (qsizetype i = 0; i < voices.size(); ++i) {
            QCOMPARE(voices.at(i).language, expected.at(i).first);
            QCOMPARE(voices.at(i).gender, expected.at(i).second);
        }
        QCOMPARE(voices.at(4).name, u"bare name"_s);
        QVERIFY(SpeechdBackend::listedVoices(u"espeak-ng"_s, "200 OK VOICE LIST SENT\r\n").isEmpty());
    }

    void rates_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<int>("ssip");
        QTest::newRow("normal") << 1.0f << 0;
        QTest::newRow("double") << 2.0f << 61;
        QTest::newRow("three quarters") << 0.75f << -47;
        QTest::newRow("fastest") << 449.0f / 170.0f << 100;
        QTest::newRow("slowest") << 80.0f / 170.0f << -100;
        QTest::newRow("beyond fastest") << 5.0f << 100;
        QTest::newRow("beyond slowest") << 0.1f << -100;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0;
    }

    void rates()
    {
        QFETCH(float, rate);
        QFETCH(int, ssip);
        QCOMPARE(SpeechdBackend::ssipRate(rate), ssip);
    }

    void pitches_data()
    {
        QTest::addColumn<float>("pitch");
        QTest::addColumn<int>("ssip");
        QTest::newRow("plain") << 1.0f << 0;
        QTest::newRow("lower for a man") << 0.84f << -16;
        QTest::newRow("higher for a woman") << 1.1f << 10;
        QTest::newRow("capped") << 3.0f << 100;
        QTest::newRow("floor") << 0.0f << -100;
    }

    void pitches()
    {
        QFETCH(float, pitch);
        QFETCH(int, ssip);
        QCOMPARE(SpeechdBackend::ssipPitch(pitch), ssip);
    }

    void startDaemon()
    {
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.error()));
    }

    void silentDaemon()
    {
        // A daemon that accepts and never answers holds spd_open2, where no socket of the
        // backend's can end the wait. Runs before any listing of this process succeeded.
        SilentDaemon daemon;
        QVERIFY(daemon.listen());
        QLocalServer &silent = daemon.server();
        FakeTaskClock clock;
        auto backend = std::make_unique<SpeechdBackend>(clock);
        backend->prepare();
        QVERIFY(silent.waitForNewConnection(30000));
        QLocalSocket *client = silent.nextPendingConnection();
        QTRY_VERIFY_WITH_TIMEOUT(client->bytesAvailable() > 0, 30000);
        QVERIFY(client->readAll().startsWith("SET SELF CLIENT_NAME"));

        // No list within 20 seconds counts as an empty list.
        QSignalSpy loaded(backend.get(), &SpeechBackend::voicesLoaded);
        clock.advance(SpeechdBackend::voiceListDeadline - 1ms);
        QVERIFY(!backend->voicesReady());
        clock.advance(1ms);
        QVERIFY(backend->voicesReady());
        QCOMPARE(loaded.count(), 1);
        QVERIFY(backend->voices().isEmpty());
        QCOMPARE(backend->availability(), SpeechBackend::Availability::NotAnswering);

        // Going away does not hang on the stuck worker, which ends once the silent daemon goes.
        backend.reset();
        daemon.restore();
        client->abort();
        silent.close();
    }

    // A listing given up at the deadline is still on its way when reading is asked for again, now
    // that the daemon is there. Its failure, coming after, answers the old wait only: the new
    // listing is waited for and brings the voices. Runs before any listing of this process
    // succeeded, and is the first to succeed.
    void aLateFailureAnswersOnlyItsOwnListing()
    {
        SilentDaemon daemon;
        QVERIFY(daemon.listen());
        QLocalServer &silent = daemon.server();
        FakeTaskClock clock;
        SpeechdBackend backend(clock);
        QSignalSpy loaded(&backend, &SpeechBackend::voicesLoaded);
        backend.prepare();
        // The worker connects once to open and once more to list: both are held here.
        QVERIFY(silent.waitForNewConnection(30000));
        std::unique_ptr<QLocalSocket> opening(silent.nextPendingConnection());
        clock.advance(SpeechdBackend::voiceListDeadline);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(backend.availability(), SpeechBackend::Availability::NotAnswering);

        backend.prepare();
        QVERIFY(!backend.voicesReady());
        // After a wait that timed out, the new try has no deadline of its own: the backend says the
        // daemon does not answer until it does.
        clock.advance(SpeechdBackend::voiceListDeadline);
        QCOMPARE(loaded.count(), 1);
        QVERIFY(!backend.voicesReady());
        QCOMPARE(backend.availability(), SpeechBackend::Availability::NotAnswering);
        opening->abort();
        QVERIFY(silent.waitForNewConnection(30000));
        std::unique_ptr<QLocalSocket> listing(silent.nextPendingConnection());
        // The next connection, the new listing's, reaches the daemon.
        daemon.restore();
        listing->abort();

        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 60000);
        QVERIFY(!backend.voices().isEmpty());
        QCOMPARE(backend.availability(), SpeechBackend::Availability::Available);
        silent.close();
    }

    void chineseVoicesFromTheDaemon()
    {
        SpeechdBackend backend;
        QSignalSpy loaded(&backend, &SpeechBackend::voicesLoaded);
        backend.prepare();
        QVERIFY(QTest::qWaitFor([&] { return backend.voicesReady(); }, 60000));
        const QList<SpeechVoice> voices = backend.voices();
        const auto male = firstVoice(voices, u"zh-CN"_s, Gender::Male);
        const auto female = firstVoice(voices, u"zh-CN"_s, Gender::Female);
        QVERIFY(male && female);
        QVERIFY(male->name.endsWith(u"+male1"_s) || male->name.contains(u"+male"_s));
        QVERIFY(female->name.contains(u"+female"_s));
        QVERIFY(firstVoice(voices, u"zh-HK"_s, Gender::Female));
        QVERIFY(male->id != female->id);

        // The list is loaded once per process: a second backend has it at once.
        SpeechdBackend second;
        QVERIFY(second.voicesReady());
        QCOMPARE(second.voices().size(), voices.size());
    }

    // A daemon that refuses one message while it answers otherwise is there: the message is sent
    // once more. Refused again, that message alone is given up, and the connection goes on.
    void aFailedSendIsNoAbsentDaemon()
    {
        ScriptedSpeechDaemon daemon;
        QVERIFY(daemon.listen());
        // The voices were listed by the daemon of the tests before.
        SpeechdBackend backend;
        QVERIFY(backend.voicesReady());
        const SpeechVoice voice = firstVoice(backend.voices(), u"zh-CN"_s, Gender::Female).value_or(SpeechVoice {});
        QVERIFY(!voice.id.isEmpty());
        QSignalSpy finished(&backend, &SpeechBackend::finished);
        QSignalSpy cancelled(&backend, &SpeechBackend::cancelled);

        daemon.refuseSpeaks(1);
        const auto id = backend.speak(u"你好。"_s, voice, 1.0f, 1.0f);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.constFirst().constFirst().value<SpeechBackend::Id>(), id);
        QCOMPARE(cancelled.count(), 0);
        QCOMPARE(daemon.speaks(), 2);
        QCOMPARE(backend.availability(), SpeechBackend::Availability::Available);

        daemon.refuseSpeaks(2);
        const auto refused = backend.speak(u"不行。"_s, voice, 1.0f, 1.0f);
        QVERIFY(cancelled.wait(30000));
        QCOMPARE(cancelled.constFirst().constFirst().value<SpeechBackend::Id>(), refused);
        QCOMPARE(backend.availability(), SpeechBackend::Availability::Available);

        const auto next = backend.speak(u"再来。"_s, voice, 1.0f, 1.0f);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.constLast().constFirst().value<SpeechBackend::Id>(), next);
        QCOMPARE(daemon.speaks(), 5);
        QCOMPARE(daemon.queued(), 2);
    }

    void speakFinishes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese") << u"你好。"_s;
        // libspeechd escapes the message's end marker; a NUL is sent as a space.
        QTest::newRow("end marker and NUL inside") << u"第一行\r\n.\r\n第二行"_s + QChar(0) + u"尾。"_s;
    }

    void speakFinishes()
    {
        QFETCH(QString, text);
        SpeechdBackend backend;
        const SpeechVoice voice = readyVoice(backend, Gender::Male);
        QVERIFY(!voice.id.isEmpty());
        QSignalSpy finished(&backend, &SpeechBackend::finished);
        QSignalSpy cancelled(&backend, &SpeechBackend::cancelled);
        const auto id = backend.speak(text, voice, 0.84f, 1.25f);
        // Never reported from inside speak().
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.constFirst().constFirst().value<SpeechBackend::Id>(), id);
        QCOMPARE(cancelled.count(), 0);

        const auto next = backend.speak(text, voice, 1.0f, 1.0f);
        QVERIFY(next != id);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.constLast().constFirst().value<SpeechBackend::Id>(), next);
    }

    void stopCancelsOnlyOurs()
    {
        SpeechdBackend backend;
        const SpeechVoice voice = readyVoice(backend);
        QVERIFY(!voice.id.isEmpty());
        PlainClient other;
        QVERIFY(other.isOpen());
        // A message of another program, still being spoken when ours is stopped.
        QVERIFY(other.say(u"另一个程序的消息。"_s.repeated(20), SPD_MESSAGE) > 0);

        QSignalSpy finished(&backend, &SpeechBackend::finished);
        QSignalSpy cancelled(&backend, &SpeechBackend::cancelled);
        const auto id = backend.speak(longText, voice, 1.0f, 1.0f);
        backend.stop();
        QCOMPARE(cancelled.count(), 0);
        QVERIFY(cancelled.wait(30000));
        QCOMPARE(cancelled.constFirst().constFirst().value<SpeechBackend::Id>(), id);
        QTRY_COMPARE_WITH_TIMEOUT(PlainClient::s_ended.load(), 1, 30000);
        QCOMPARE(PlainClient::s_cancelled.load(), 0);
        QCOMPARE(finished.count(), 0);
    }

    // Stopped before the worker sent it, an utterance is never sent: as text it would cut off
    // another program's text, as the text of a reader that stopped or went away. The daemon is held
    // while the worker waits on an earlier cancel, so the utterance is surely still unsent when it
    // is stopped.
    void stoppedBeforeSentIsNeverSpoken()
    {
        FakeTaskClock clock;
        SpeechdBackend backend(clock);
        const SpeechVoice voice = readyVoice(backend);
        QVERIFY(!voice.id.isEmpty());
        PlainClient other;
        QVERIFY(other.isOpen());
        QVERIFY(other.say(u"另一个程序的消息。"_s.repeated(20), SPD_TEXT) > 0);

        QSignalSpy cancelled(&backend, &SpeechBackend::cancelled);
        m_daemon.suspend();
        backend.stop();
        const auto id = backend.speak(longText, voice, 1.0f, 1.0f);
        backend.stop();
        m_daemon.resume();
        QVERIFY(cancelled.wait(30000));
        QCOMPARE(cancelled.constFirst().constFirst().value<SpeechBackend::Id>(), id);
        // The other text is spoken to its end.
        QTRY_COMPARE_WITH_TIMEOUT(PlainClient::s_ended.load() + PlainClient::s_cancelled.load(), 1, 30000);
        QCOMPARE(PlainClient::s_cancelled.load(), 0);
    }

    void anotherProgramsTextCancelsOurs()
    {
        FakeTaskClock clock;
        SpeechdBackend backend(clock);
        const SpeechVoice voice = readyVoice(backend);
        QVERIFY(!voice.id.isEmpty());
        QSignalSpy cancelled(&backend, &SpeechBackend::cancelled);
        const auto id = backend.speak(longText, voice, 1.0f, 1.0f);
        // Once a round trip after it is answered, the daemon is speaking it.
        clock.advance(SpeechdBackend::roundTripInterval);
        QTRY_COMPARE_WITH_TIMEOUT(backend.roundTripsAnswered(), quint64(1), 30000);
        PlainClient other;
        QVERIFY(other.isOpen());
        QVERIFY(other.say(u"插话。"_s, SPD_TEXT) > 0);
        QVERIFY(cancelled.wait(30000));
        QCOMPARE(cancelled.constFirst().constFirst().value<SpeechBackend::Id>(), id);
    }

    void daemonKilledMidPart()
    {
        FakeTaskClock clock;
        SpeechdBackend backend(clock);
        const SpeechVoice voice = readyVoice(backend);
        QVERIFY(!voice.id.isEmpty());
        QSignalSpy finished(&backend, &SpeechBackend::finished);
        QSignalSpy cancelled(&backend, &SpeechBackend::cancelled);
        const auto id = backend.speak(longText, voice, 1.0f, 1.0f);
        // The first round trip is answered after the utterance went out: the daemon is speaking it.
        clock.advance(SpeechdBackend::roundTripInterval);
        QTRY_COMPARE_WITH_TIMEOUT(backend.roundTripsAnswered(), quint64(1), 30000);
        QCOMPARE(cancelled.count(), 0);

        // The daemon dies and says nothing more; the next round trip fails.
        m_daemon.kill();
        clock.advance(SpeechdBackend::roundTripInterval);
        QVERIFY(cancelled.wait(30000));
        QCOMPARE(cancelled.constFirst().constFirst().value<SpeechBackend::Id>(), id);
        QCOMPARE(finished.count(), 0);
        // A daemon gone is told apart from one that does not answer.
        QCOMPARE(backend.availability(), SpeechBackend::Availability::Absent);

        // The next utterance reconnects, to a daemon started again.
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.error()));
        const auto again = backend.speak(u"又好了。"_s, voice, 1.0f, 1.0f);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.constFirst().constFirst().value<SpeechBackend::Id>(), again);
        QCOMPARE(backend.availability(), SpeechBackend::Availability::Available);
    }

    void wedgedDaemon()
    {
        FakeTaskClock clock;
        auto backend = std::make_unique<SpeechdBackend>(clock);
        const SpeechVoice voice = readyVoice(*backend);
        QVERIFY(!voice.id.isEmpty());
        QSignalSpy cancelled(backend.get(), &SpeechBackend::cancelled);
        const auto id = backend->speak(longText, voice, 1.0f, 1.0f);
        clock.advance(SpeechdBackend::roundTripInterval);
        QTRY_COMPARE_WITH_TIMEOUT(backend->roundTripsAnswered(), quint64(1), 30000);

        // Stopped, the daemon keeps the connection and answers nothing.
        m_daemon.suspend();
        clock.advance(SpeechdBackend::roundTripInterval);
        QCOMPARE(cancelled.count(), 0);
        clock.advance(SpeechdBackend::roundTripDeadline - 1ms);
        QCOMPARE(cancelled.count(), 0);
        clock.advance(1ms);
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(cancelled.constFirst().constFirst().value<SpeechBackend::Id>(), id);
        QCOMPARE(backend->availability(), SpeechBackend::Availability::NotAnswering);
        // The round trip that the shut socket ended makes the daemon no absent one.
        QTRY_COMPARE_WITH_TIMEOUT(backend->roundTripsAnswered(), quint64(2), 30000);
        QCOMPARE(backend->availability(), SpeechBackend::Availability::NotAnswering);

        // Asked to get ready again, the backend reaches for the daemon, and is ready once it
        // answers, with no deadline of its own meanwhile.
        QSignalSpy loaded(backend.get(), &SpeechBackend::voicesLoaded);
        backend->prepare();
        QVERIFY(!backend->voicesReady());
        clock.advance(SpeechdBackend::voiceListDeadline);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(backend->availability(), SpeechBackend::Availability::NotAnswering);

        // The wait was ended by shutting the socket; once the daemon answers again, it is reached
        // on a new connection.
        m_daemon.resume();
        QVERIFY(loaded.wait(30000));
        QVERIFY(backend->voicesReady());
        QCOMPARE(backend->availability(), SpeechBackend::Availability::Available);
        QSignalSpy finished(backend.get(), &SpeechBackend::finished);
        const auto again = backend->speak(u"又好了。"_s, voice, 1.0f, 1.0f);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.constFirst().constFirst().value<SpeechBackend::Id>(), again);
    }

    void wedgedWhileClosing()
    {
        SpeechdBackend *backend = new SpeechdBackend;
        const SpeechVoice voice = readyVoice(*backend);
        QVERIFY(!voice.id.isEmpty());
        QSignalSpy finished(backend, &SpeechBackend::finished);
        backend->speak(u"先说一句。"_s, voice, 1.0f, 1.0f);
        QVERIFY(finished.wait(30000));
        // The worker is held in a call on its open connection; closing shuts the socket down.
        m_daemon.suspend();
        backend->speak(u"没有回答。"_s, voice, 1.0f, 1.0f);
        delete backend;
        m_daemon.resume();
    }

    void cleanupTestCase()
    {
        m_daemon.kill();
    }
};

QTEST_GUILESS_MAIN(TestSpeechdBackend)
#include "tst_speechdbackend.moc"
