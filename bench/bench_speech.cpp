// Reading aloud against a private speech-dispatcher daemon, as ratios to B, a bare blocking
// spd_open + spd_list_synthesis_voices on the same daemon in the same run: the backend made until
// its voices are ready (goal at most 1.2 B), and the longest stretch in which the main thread could
// not run during that and during 20 speak/stop cycles (goal under 50 ms).
#include "PrivateSpeechDaemon.h"
#include "Reader/SpeechdBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <libspeechd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Notes the longest gap between turns of the event loop while it runs.
class StallProbe
{
public:
    StallProbe()
    {
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }
    double longestMilliseconds() const { return m_longest / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop until `done` holds; false after `limit` milliseconds.
bool runUntil(const std::function<bool()> &done, int limit = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.hasExpired(limit))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// B: connect and list, blocking, as a program would without a worker thread.
double bareListing(int *count)
{
    QElapsedTimer timer;
    timer.start();
    char *error = nullptr;
    SPDConnection *connection = spd_open2("bench", "bare", nullptr, SPD_MODE_THREADED, nullptr, 0, &error);
    std::free(error);
    if (!connection)
        return -1;
    SPDVoice **voices = spd_list_synthesis_voices(connection);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    *count = 0;
    for (SPDVoice **voice = voices; voices && *voice; ++voice)
        ++*count;
    free_spd_voices(voices);
    spd_close(connection);
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PrivateSpeechDaemon daemon;
    if (!daemon.start()) {
        std::printf("no private daemon: %s\n", qPrintable(daemon.error()));
        return 1;
    }

    std::vector<double> bare;
    int listed = 0;
    for (int i = 0; i < 3; ++i)
        bare.push_back(bareListing(&listed));
    std::sort(bare.begin(), bare.end());
    const double baseline = bare[1];
    if (baseline <= 0) {
        std::printf("the bare listing failed\n");
        return 1;
    }
    std::printf("B (bare open + list, %d voices)   %9.1f ms\n", listed, baseline);

    double ready = 0;
    double stallWhileListing = 0;
    double stallWhileSpeaking = 0;
    {
        StallProbe probe;
        QElapsedTimer timer;
        timer.start();
        SpeechdBackend backend;
        if (!runUntil([&] { return backend.voicesReady(); })) {
            std::printf("the backend's voices never came\n");
            return 1;
        }
        ready = timer.nsecsElapsed() / 1e6;
        stallWhileListing = probe.longestMilliseconds();

        SpeechVoice voice;
        for (const SpeechVoice &candidate : backend.voices())
            if (candidate.language == "zh-CN"_L1 && candidate.gender == SpeechVoice::Gender::Female) {
                voice = candidate;
                break;
            }
        if (voice.id.isEmpty()) {
            std::printf("no Chinese female voice listed (%d voices)\n", int(backend.voices().size()));
            return 1;
        }

        StallProbe speaking;
        int ended = 0;
        QObject::connect(&backend, &SpeechBackend::finished, [&] { ++ended; });
        QObject::connect(&backend, &SpeechBackend::cancelled, [&] { ++ended; });
        for (int cycle = 0; cycle < 20; ++cycle) {
            backend.speak(u"今天天气很好，我们一起去公园散步吧。"_s, voice, 1.0f, 1.0f);
            backend.stop();
            if (!runUntil([&] { return ended == cycle + 1; })) {
                std::printf("utterance %d never ended\n", cycle);
                return 1;
            }
        }
        stallWhileSpeaking = speaking.longestMilliseconds();
    }

    const double ratio = ready / baseline;
    std::printf("backend made -> voices ready       %9.1f ms  %6.2f B  (goal <= 1.2 B) %s\n", ready, ratio,
                ratio <= 1.2 ? "ok" : "MISSED");
    const double stall = std::max(stallWhileListing, stallWhileSpeaking);
    std::printf("longest main-thread stall          %9.1f ms  (listing %.1f, 20 speak/stop %.1f; goal < 50 ms) %s\n",
                stall, stallWhileListing, stallWhileSpeaking, stall < 50 ? "ok" : "MISSED");
    return 0;
}
