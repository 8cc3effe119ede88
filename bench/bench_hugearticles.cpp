// Very large articles in the reader, each in a fresh reader: one block of 20 MiB of ASCII text, one
// block of 7 million Chinese characters, 50,000 short paragraphs, and an ordinary article whose
// title, summary or picture caption is 20 MiB long. Measured: the time from the reader made until
// its page is shown (loaded, whole or in part, and a frame of it drawn), the longest turn of the
// main thread meanwhile (goal < 50 ms), and the memory of the web engine's helper processes and of
// this process once the page is there. A reader not shown within the limit (argument 1, seconds;
// default 120) counts as MISSED.
#include "BenchSupport.h"
#include "ReaderProbe.h"
#include "Reader/ArticleReader.h"
#include "Reader/ReaderWebView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Resident memory in MiB of one process, from /proc.
double residentMiB(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

qint64 parentOf(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...": the name may hold spaces, the last ')' ends it.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

// The resident memory of every process that descends from this one: the engine's zygotes,
// renderers and utility processes.
double helperMiB()
{
    const qint64 self = QCoreApplication::applicationPid();
    double total = 0;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        for (qint64 up = parentOf(pid); up > 1; up = parentOf(up))
            if (up == self) {
                total += residentMiB(pid);
                break;
            }
    }
    return total;
}

Article hugeArticle(const QString &id, const QList<ArticleBlock> &blocks)
{
    Article a = ReaderProbe::longArticle();
    a.id = id;
    a.blocks = blocks;
    return a;
}

// 20 MiB of ASCII text.
QString twentyMiB()
{
    return u"The quick brown fox jumps over the lazy dog. "_s.repeated(466034);
}

struct Case {
    const char *name;
    std::function<Article()> make;
    // The engine's own start in the first reader of the process is measured, not held to the goal.
    bool goal = true;
};

} // namespace

int main(int argc, char **argv)
{
    ReaderWebView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int limit = argc > 1 ? std::atoi(argv[1]) : 120;

    const QList<Case> cases {
        // The engine starts with the first page of the process, on the main thread too: apart.
        {"warm-up (engine start)", [] {
             return hugeArticle(u"small"_s, {ReaderProbe::block(u"b0"_s, u"paragraph"_s, u"短文。"_s)});
         },
            false},
        {"one 20 MiB block", [] {
             return hugeArticle(u"ascii"_s,
                 {ReaderProbe::block(u"b0"_s, u"paragraph"_s, u"The quick brown fox jumps over the lazy dog. "_s.repeated(466034))});
         }},
        {"7M Chinese characters", [] {
             return hugeArticle(u"chinese"_s,
                 {ReaderProbe::block(u"b0"_s, u"paragraph"_s, u"读书之法，在循序而渐进，熟读而精思。"_s.repeated(388889))});
         }},
        {"50,000 short blocks", [] {
             QList<ArticleBlock> blocks;
             for (int i = 0; i < 50000; ++i)
                 blocks.append(ReaderProbe::block(u"p%1"_s.arg(i), u"paragraph"_s, u"第 %1 段：读书之法，在循序而渐进。"_s.arg(i)));
             return hugeArticle(u"many"_s, blocks);
         }},
        {"20 MiB title", [] {
             Article a = hugeArticle(u"title"_s, ReaderProbe::longArticle().blocks);
             a.title = twentyMiB();
             return a;
         }},
        {"20 MiB summary", [] {
             Article a = hugeArticle(u"summary"_s, ReaderProbe::longArticle().blocks);
             a.summary = twentyMiB();
             return a;
         }},
        {"20 MiB caption", [] {
             QList<ArticleBlock> blocks = ReaderProbe::longArticle().blocks;
             blocks.insert(2, ReaderProbe::block(u"figure"_s, u"image"_s, twentyMiB()));
             return hugeArticle(u"caption"_s, blocks);
         }},
    };

    for (const Case &one : cases) {
        const Article article = one.make();
        ReaderProbe::Calls calls;
        std::unique_ptr<ArticleReader> reader;
        bool outcome = false;
        double elapsed = 0;
        // Apart: the turns from the page's hand-over to the engine on, after the web view's first
        // show (where the engine sets the view up) and the page's writing on a worker.
        Bench::Stall handOver;
        const Bench::Stall stall = Bench::measureStall([&] {
            QElapsedTimer timer;
            timer.start();
            reader = ReaderProbe::open(ReaderProbe::Setup {article}, calls);
            const bool written =
                QTest::qWaitFor([&] { return reader->webView()->navigation().has_value(); }, limit * 1000);
            handOver = Bench::measureStall([&] {
                // Shown: loaded, and a frame of it drawn.
                outcome = written && QTest::qWaitFor([&] { return reader->webView()->isLoaded(); }, limit * 1000)
                    && ReaderProbe::waitDrawn(*reader);
            });
            elapsed = timer.nsecsElapsed() / 1e6;
        });
        const int shown = outcome
            ? ReaderProbe::eval(*reader, u"document.querySelectorAll('[data-block]').length"_s).toInt()
            : 0;
        const char *verdict = !outcome ? "MISSED" : !one.goal ? "(no goal)" : stall.longest < 50 ? "ok" : "MISSED";
        std::printf("%-24s %s after %9.1f ms, %d blocks on the page; longest main-thread turn %7.1f ms"
                    " (goal < 50 ms) %s, from the hand-over on %7.1f ms; engine helpers %7.1f MiB, this process"
                    " %7.1f MiB\n",
            one.name, outcome ? "shown" : "NOT SHOWN", elapsed, shown, stall.longest, verdict, handOver.longest,
            helperMiB(), residentMiB(QCoreApplication::applicationPid()));
        std::fflush(stdout);
        reader.reset();
        QTest::qWait(500);
    }
    return 0;
}
