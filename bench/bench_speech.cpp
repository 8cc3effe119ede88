// Reading aloud against a private speech-dispatcher daemon, as ratios to B, a bare blocking
// spd_open + spd_list_synthesis_voices on the same daemon in the same run. In a fresh process, as
// a user meets it: the first "朗读" until the voices are ready (goal at most 1.2 B); a bar closed
// 200 ms after its "朗读" while the list still loads, how long closing took and the longest turn of
// the main thread around it (goal under 50 ms); a second bar's "朗读" pressed before the list is
// ready, until it speaks; the longest main-thread stall while listing and during 20 pause/resume
// cycles (goal under 50 ms); the longest turn from "朗读" on a long article until its first part is
// spoken, a block of 20 Mi characters and 50,000 blocks (goal under 50 ms each); and closing a bar
// while it speaks to a daemon stopped (SIGSTOP) and to one that is gone (goal under 50 ms each).
#include "ArticleText.h"
#include "BenchSupport.h"
#include "PrivateSpeechDaemon.h"
#include "Reader/Speech/NarrationBar.h"
#include "Reader/Speech/NarrationParts.h"
#include "Reader/Speech/Narrator.h"
#include "Reader/Speech/SpeechBackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <libspeechd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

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

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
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

const Article article = articleOf({textBlock(u"今天天气很好，我们一起去公园散步吧。明天也去。"_s)});

std::unique_ptr<NarrationBar> bar()
{
    auto made = std::make_unique<NarrationBar>(article);
    made->resize(560, 80);
    made->show();
    return made;
}

void press(NarrationBar &bar)
{
    bar.findChild<QPushButton *>(u"narration-toggle"_s)->click();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    PrivateSpeechDaemon daemon;
    if (!daemon.start()) {
        std::printf("no private daemon: %s\n", qPrintable(daemon.error()));
        return 1;
    }

    std::vector<double> bare;
    int listed = 0;
    for (int i = 0; i < 3; ++i)
        bare.push_back(bareListing(&listed));
    const double baseline = Bench::median(bare);
    if (baseline <= 0) {
        std::printf("the bare listing failed\n");
        return 1;
    }
    std::printf("B (bare open + list, %d voices)   %9.1f ms\n", listed, baseline);

    // The first bar of the process: "朗读", then closed 200 ms later while the list loads.
    QElapsedTimer sinceFirstPress;
    auto first = bar();
    sinceFirstPress.start();
    press(*first);
    runFor(200);
    double closing = 0;
    const Bench::Stall aroundClosing = Bench::measureStall([&] {
        closing = Bench::milliseconds([&] { first.reset(); });
        runFor(100);
    });

    // A second bar pressed before the list is ready starts speaking once it is.
    auto second = bar();
    Narrator *narrator = second->narrator();
    double ready = 0;
    const Bench::Stall whileListing = Bench::measureStall([&] {
        press(*second);
        if (!runUntil([&] { return narrator->current().has_value() || !narrator->playing(); })) {
            std::printf("the second bar never started\n");
            std::exit(1);
        }
        ready = sinceFirstPress.nsecsElapsed() / 1e6;
    });
    if (!narrator->current()) {
        std::printf("the second bar stopped without speaking: %s\n", qPrintable(narrator->notice()));
        return 1;
    }

    // Speaking and stopping through the same engine.
    SpeechBackend *speech = narrator->backend();
    int ended = 0;
    QObject::connect(speech, &SpeechBackend::finished, [&] { ++ended; });
    QObject::connect(speech, &SpeechBackend::cancelled, [&] { ++ended; });
    const Bench::Stall speaking = Bench::measureStall([&] {
        for (int cycle = 0; cycle < 20; ++cycle) {
            const int before = ended;
            press(*second); // pause: the part is cut off
            press(*second); // resume: the part again
            if (!runUntil([&] { return ended > before; })) {
                std::printf("utterance %d never ended\n", cycle);
                std::exit(1);
            }
        }
    });

    // "朗读" on long articles, until the first part is spoken: the longest turn of the press.
    const auto pressLong = [](const Article &article) {
        auto made = std::make_unique<NarrationBar>(article);
        made->resize(560, 80);
        made->show();
        Narrator *reading = made->narrator();
        const Bench::Stall stall = Bench::measureStall([&] {
            press(*made);
            if (!runUntil([&] { return reading->current().has_value() || !reading->playing(); })) {
                std::printf("a long article was never read\n");
                std::exit(1);
            }
        });
        if (!reading->current()) {
            std::printf("a long article stopped without speaking: %s\n", qPrintable(reading->notice()));
            std::exit(1);
        }
        press(*made);
        return stall.longest;
    };
    QString text;
    const QString sentence = u"今天天气很好，我们一起去公园散步吧，"_s;
    while (text.size() < (20 << 20))
        text += sentence;
    text.truncate(20 << 20);
    const Article oneBlock = articleOf({textBlock(text)});
    QList<ArticleBlock> shortBlocks;
    for (int i = 0; i < 50000; ++i)
        shortBlocks.append(textBlock(u"第"_s + QString::number(i) + u"段。"_s + sentence));
    const Article manyBlocks = articleOf(shortBlocks);
    const double oneBlockPress = pressLong(oneBlock);
    const double manyBlocksPress = pressLong(manyBlocks);
    // For comparison: every part of the one block at once, as the press once did.
    qsizetype partCount = 0;
    const double wholeSplit = Bench::milliseconds([&] { partCount = narrationParts(oneBlock.blocks).size(); });

    // The daemon stops answering mid-speech, then goes away: the bar closes all the same.
    const auto closeSpeaking = [](std::unique_ptr<NarrationBar> &bar) {
        double deleting = 0;
        const Bench::Stall around = Bench::measureStall([&] {
            deleting = Bench::milliseconds([&] { bar.reset(); });
            runFor(100);
        });
        return std::max(deleting, around.longest);
    };
    press(*second); // reading again, from the start
    runFor(300);
    daemon.suspend();
    const double wedged = closeSpeaking(second);
    daemon.resume();
    daemon.kill();
    auto orphan = bar();
    press(*orphan);
    runFor(300);
    const double gone = closeSpeaking(orphan);

    const double ratio = ready / baseline;
    std::printf("first 朗读 -> second bar speaking  %9.1f ms  %6.2f B  (goal <= 1.2 B) %s\n", ready, ratio,
        ratio <= 1.2 ? "ok" : "MISSED");
    const double close = std::max(closing, aroundClosing.longest);
    std::printf("closing a bar while the list loads %9.1f ms  (delete %.1f, longest turn %.1f; goal < 50 ms) %s\n",
        close, closing, aroundClosing.longest, close < 50 ? "ok" : "MISSED");
    const double stall = std::max(whileListing.longest, speaking.longest);
    std::printf("longest main-thread stall          %9.1f ms  (listing %.1f, 20 pause/resume %.1f; goal < 50 ms) %s\n",
        stall, whileListing.longest, speaking.longest, stall < 50 ? "ok" : "MISSED");
    std::printf("朗读 on 20 Mi characters, longest  %9.1f ms  (goal < 50 ms) %s\n", oneBlockPress,
        oneBlockPress < 50 ? "ok" : "MISSED");
    std::printf("    all %lld parts at once would take %.1f ms\n", (long long)partCount, wholeSplit);
    std::printf("朗读 on 50,000 blocks, longest     %9.1f ms  (goal < 50 ms) %s\n", manyBlocksPress,
        manyBlocksPress < 50 ? "ok" : "MISSED");
    std::printf("closing a bar, daemon stopped      %9.1f ms  (goal < 50 ms) %s\n", wedged, wedged < 50 ? "ok" : "MISSED");
    std::printf("closing a bar, daemon gone         %9.1f ms  (goal < 50 ms) %s\n", gone, gone < 50 ? "ok" : "MISSED");
    return 0;
}
