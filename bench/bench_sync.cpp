// Synchronisation of a large library against the fake reading service over real HTTP, as ratios to
// P, the bare QJsonDocument parse of the same library bytes: the first whole-library pass into an
// empty cache (and, apart, the transfer from the service and the store's own share), the same
// pass with the library sent gzip-compressed, a pass
// answered 304, a delta of 20 changed articles, opening the cache at start-up, one saved note and
// one saved reading position, and publishing one changed article against publishing the whole
// library. P is measured again before every run of every figure whose goal is in P, and each such
// figure is the median of its ratios to the P beside it: the machine's speed drifts during a run,
// and a P taken once moves every figure with it.
#include "BenchSupport.h"
#include "Core/Json.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Gzipped.h"
#include "Library/Cache.h"
#include "Library/LibraryStore.h"
#include "Library/PictureFolder.h"
#include "Library/Publication.h"
#include "LibraryGenerator.h"
#include "ServiceThread.h"
#include "StartedStore.h"
#include "TaskWaiter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <sqlite3.h>
#include <QHash>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
using Bench::median;
using Bench::milliseconds;

// Lets the store's background picture task finish, so it does not run into the next measurement: it
// works in slices between turns of the event loop, and goes on after its last request.
std::atomic<int> requestCount {0};

void settle(const LibraryStore *store = nullptr)
{
    int seen = -1;
    while (seen != requestCount.load() || (store && store->fetchingPictures())) {
        seen = requestCount.load();
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

// Picture references the fake service can actually serve, so the pictures land once and stay: the
// library's references are rewritten to content addresses, and the pictures' bytes returned.
QList<QByteArray> servablePictures(Snapshot &library)
{
    QHash<QString, QString> served;
    QList<QByteArray> pictures;
    auto serve = [&](QString &reference) {
        if (reference.isEmpty())
            return;
        auto it = served.constFind(reference);
        if (it == served.constEnd()) {
            const QByteArray bytes = (u"picture "_s + reference).toUtf8();
            pictures.append(bytes);
            it = served.insert(reference,
                u"/v1/assets/"_s
                    + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        }
        reference = *it;
    };
    for (Article &article : library.articles) {
        serve(article.coverURL);
        for (ArticleBlock &block : article.blocks)
            serve(block.assetURL);
    }
    return pictures;
}

std::unique_ptr<LibraryStore> storeFor(const FakeReadingService &service, const QString &folder, CredentialStore *keys)
{
    return startedStore(service.url(), service.token(), folder, keys);
}

// Where the saves' writes of the stored library spent their time: the median of each part.
struct Parts {
    std::vector<double> read, decode, change, encode, write;
    void add(const LibraryStore::SnapshotWriteTimes &times)
    {
        read.push_back(times.read);
        decode.push_back(times.decode);
        change.push_back(times.change);
        encode.push_back(times.encode);
        write.push_back(times.write);
    }
    void print() const
    {
        std::printf("    read %.1f ms, decode %.1f ms, change %.1f ms, encode %.1f ms, write %.1f ms\n", median(read),
            median(decode), median(change), median(encode), median(write));
    }
};

void report(const char *name, const Bench::Paired &figure, const char *goal, bool met)
{
    std::printf(
        "%-36s %9.1f ms  %6.2f P  (goal %s) %s\n", name, figure.work, figure.ratio, goal, met ? "ok" : "MISSED");
}

Personal noteLayer(const Article &article, int round)
{
    const qint64 revision = article.personal ? article.personal->revision : 0;
    return Personal {revision, u"基准"_s, false, false, u"基准笔记 "_s + QString::number(round), {}};
}
qint64 statusField(const QByteArray &name)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// The store alone in a process of its own, against the service of the benchmark's process: a first
// pass, then (once told) a delta, a saved note and a saved position; prints the process's peak
// resident memory.
int storeAlone(const QString &address, const QString &token, const QString &folder)
{
    // What the process holds before there is a store: the libraries and Qt's own start.
    std::printf("base %lld\n", statusField("VmRSS:"));
    FakeCredentialStore keys;
    auto store = startedStore(address, token, folder, &keys);
    TaskWaiter::wait(store->refresh());
    if (store->articles().isEmpty() || !store->statusMessage().isEmpty())
        return 1;
    const auto phase = [](const char *name) {
        std::printf("phase after the %s: resident %lld MiB, peak %lld MiB, SQLite's own %lld MiB\n", name,
            statusField("VmRSS:") >> 20, statusField("VmHWM:") >> 20, (long long)(sqlite3_memory_used() >> 20));
    };
    phase("first pass");
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    TaskWaiter::wait(store->refresh());
    phase("delta");
    const Article article = store->articles().at(5 % store->articles().size());
    TaskWaiter::wait(store->savePersonal(noteLayer(article, 0), article, store->epoch()));
    phase("note");
    if (!article.blocks.isEmpty())
        TaskWaiter::wait(store->saveProgress(article, article.blocks.last().id, 1, false, 0));
    phase("position");
    // The pictures the passes queued are the store's work as well.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("peak %lld\n", statusField("VmHWM:"));
    return 0;
}
} // namespace
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"QuastenBench"_s);
    if (argc == 5 && qstrcmp(argv[1], "--store-alone") == 0)
        return storeAlone(
            QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    const int articles = argc > 1 ? std::atoi(argv[1]) : 5000;
    // Five at least: each figure is a median.
    const int rounds = std::max(argc > 2 ? std::atoi(argv[2]) : 5, 5);

    ServiceThread serving;
    if (!serving.listening())
        return 1;
    FakeReadingService &service = serving.service();
    serving.run([&] { QObject::connect(&service, &FakeReadingService::requestArrived, [] { ++requestCount; }); });
    Snapshot library = LibraryGenerator().snapshot(articles);
    QByteArray bytes;
    serving.run([&] {
        // Seeding starts the service afresh, pictures and all: they are added after it.
        const QList<QByteArray> pictures = servablePictures(library);
        service.library().seed(library);
        for (const QByteArray &picture : pictures)
            service.library().addPicture(picture);
        bytes = Json::encode(service.library().snapshot());
    });
    std::printf("library: %d articles, %d topics, %.1f MiB of JSON\n", int(library.articles.size()),
        int(library.topics.size()), bytes.size() / 1048576.0);

    volatile qsizetype sink = 0;
    const auto parse
        = [&] { return milliseconds([&] { sink = sink + QJsonDocument::fromJson(bytes).object().size(); }); };
    FakeCredentialStore keys;
    // The longest main-thread stall seen in each figure's runs.
    std::vector<std::pair<const char *, double>> stalls;
    const auto noteStall = [&stalls](const char *figure, double ms) {
        for (auto &[name, longest] : stalls)
            if (qstrcmp(name, figure) == 0) {
                longest = std::max(longest, ms);
                return;
            }
        stalls.push_back({figure, ms});
    };
    bool failed = false;
    // A first pass of a store into an empty cache, which must land the whole library.
    const auto firstPass = [&](LibraryStore &fresh, const char *figure) {
        const Bench::Stall pass = Bench::measureStall([&] { TaskWaiter::wait(fresh.refresh()); });
        if (fresh.articles().size() != library.articles.size() || !fresh.statusMessage().isEmpty()) {
            std::printf("%s: the first pass did not land: %s\n", figure, qPrintable(fresh.statusMessage()));
            failed = true;
        }
        noteStall(figure, pass.longest);
        return pass;
    };

    // (a) the first pass into an empty cache, a fresh cache folder each round; the library request
    // alone right after it, on the same store, is the service's share.
    std::vector<double> transfers, shares, transferRatios, shareRatios, ps;
    const Bench::Paired first = Bench::interleaved(rounds, parse, [&] {
        QTemporaryDir scratch;
        auto fresh = storeFor(service, scratch.path(), &keys);
        const Bench::Stall pass = firstPass(*fresh, "(a)");
        // The pictures the pass queued are fetched first: their task shares the main thread.
        settle(fresh.get());
        const double transfer = milliseconds([&] { TaskWaiter::wait(fresh->request(u"/v1/library"_s, u"GET"_s)); });
        const double p = parse();
        transfers.push_back(transfer);
        shares.push_back(pass.total - transfer);
        transferRatios.push_back(transfer / p);
        shareRatios.push_back((pass.total - transfer) / p);
        fresh.reset();
        settle();
        return pass.total;
    });
    if (failed)
        return 1;

    // (a) again, the library sent compressed, as a service behind an ordinary web server sends it.
    // The compressed answer is made once, outside the timing, and written as it stands.
    {
        const QByteArray compressed = gzipped(bytes, 6);
        std::printf("compressed: %.1f MiB (%.1f:1)\n", compressed.size() / 1048576.0,
            double(bytes.size()) / double(compressed.size()));
        FakeReadingService::Knob knob;
        knob.method = "GET";
        knob.path = "/v1/library";
        knob.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: "
            + QByteArray::number(compressed.size()) + "\r\n\r\n" + compressed;
        serving.run([&] { service.addKnob(knob); });
    }
    const Bench::Paired firstCompressed = Bench::interleaved(rounds, parse, [&] {
        QTemporaryDir scratch;
        auto fresh = storeFor(service, scratch.path(), &keys);
        const Bench::Stall pass = firstPass(*fresh, "(a) gzip");
        settle(fresh.get());
        fresh.reset();
        settle();
        return pass.total;
    });
    serving.run([&] { service.clearKnobs(); });
    if (failed)
        return 1;

    QTemporaryDir folder;
    auto store = storeFor(service, folder.path(), &keys);
    TaskWaiter::wait(store->refresh());
    settle(store.get());

    // (b) nothing changed: 304. Its goal is a share of (a), not of P, so no P runs between its
    // passes. The blocks a parse frees stay unsorted in the allocator until an allocation of a size
    // it has no block for, which was the pass's own first: 6 of the 7 ms measured that way were the
    // sorting of what P left behind, a cost no pass of the program meets.
    std::vector<double> unchangedRuns;
    for (int i = 0; i < rounds * 3; ++i)
        unchangedRuns.push_back(milliseconds([&] { TaskWaiter::wait(store->refresh()); }));
    const double unchangedMs = median(unchangedRuns);
    const Bench::Paired unchanged {first.reference, unchangedMs, unchangedMs / first.reference};

    // (c) 20 changed articles. Publishing the whole library is worked out on a worker thread while
    // the library is written (timed apart below) and then announced in one turn of the event loop.
    std::vector<double> wholePublish;
    int deltaRound = 0;
    const Bench::Paired delta = Bench::interleaved(rounds, parse, [&] {
        const int i = deltaRound++;
        for (int j = 0; j < 20; ++j) {
            Article article = library.articles.at((i * 20 + j) * 7 % library.articles.size());
            article.title += u" 修订"_s + QString::number(i);
            article.versionId = u"bench-%1"_s.arg(i);
            serving.run([&] { service.library().putArticle(article); });
        }
        const qint64 before = store->revision();
        Bench::LoopWatch watch;
        const QMetaObject::Connection marking
            = QObject::connect(store.get(), &LibraryStore::articlesChanged, [&watch] { watch.mark(); });
        watch.start();
        const double ms = milliseconds([&] { TaskWaiter::wait(store->refresh()); });
        watch.stop();
        QObject::disconnect(marking);
        if (store->revision() == before || !store->statusMessage().isEmpty()) {
            std::printf("delta did not land: %s\n", qPrintable(store->statusMessage()));
            failed = true;
        }
        wholePublish.push_back(watch.marked());
        noteStall("(c)", watch.longest());
        settle(store.get());
        return ms;
    });
    if (failed)
        return 1;
    Snapshot current;
    serving.run([&] { current = service.library().snapshot(); });
    std::vector<double> wholePreparation;
    for (int i = 0; i < rounds; ++i)
        wholePreparation.push_back(milliseconds([&] {
            const Publication prepared = Publication::of(current, PictureFolder::listed(store->cache()->root()));
            sink = sink + prepared.articles.size();
        }));

    // (e) one saved note, the service answering at once; the turn that announced the one changed
    // article is what publishing it cost.
    std::vector<double> onePublish;
    Parts noteParts, positionParts;
    int noteRound = 0;
    const Bench::Paired note = Bench::interleaved(rounds, parse, [&] {
        const int i = noteRound++;
        const Article article = store->articles().at((i * 13 + 5) % store->articles().size());
        Bench::LoopWatch watch;
        const QMetaObject::Connection marking
            = QObject::connect(store.get(), &LibraryStore::articleChanged, [&watch] { watch.mark(); });
        watch.start();
        const double ms = milliseconds(
            [&] { TaskWaiter::wait(store->savePersonal(noteLayer(article, i), article, store->epoch())); });
        watch.stop();
        QObject::disconnect(marking);
        onePublish.push_back(watch.marked());
        noteStall("(e)", watch.longest());
        noteParts.add(store->lastSnapshotWrite());
        return ms;
    });

    // (f) one saved reading position, the service answering at once.
    int positionRound = 0;
    const Bench::Paired position = Bench::interleaved(rounds, parse, [&] {
        const int i = positionRound++;
        const Article article = store->articles().at(i * 11 % store->articles().size());
        const std::optional<qint64> base = store->progress().contains(article.id)
            ? std::optional(store->progress().value(article.id).revision)
            : std::optional<qint64>(0);
        const QString block = article.blocks.isEmpty() ? QString() : article.blocks.last().id;
        const Bench::Stall stall
            = Bench::measureStall([&] { TaskWaiter::wait(store->saveProgress(article, block, 1, false, base)); });
        noteStall("(f)", stall.longest);
        positionParts.add(store->lastSnapshotWrite());
        return stall.total;
    });
    const QString errorAfterSave = store->statusMessage();
    store.reset();

    // (d) opening that library's cache at start-up.
    const Bench::Paired open = Bench::interleaved(rounds, parse, [&] {
        std::unique_ptr<LibraryStore> opened;
        const double ms = milliseconds([&] { opened = storeFor(service, folder.path(), &keys); });
        if (opened->articles().size() != library.articles.size())
            failed = true;
        return ms;
    });
    if (failed) {
        std::printf("the cache did not open\n");
        return 1;
    }

    // The store's own memory: the same work once more in a process without the service.
    qint64 storePeak = 0;
    qint64 processPeak = 0;
    // Where the store's process stood after each step: which step the peak falls in.
    QList<QByteArray> phases;
    {
        QTemporaryDir alone;
        QProcess child;
        // A profiler may be put in front of the store's process (BENCH_STORE_WRAPPER=heaptrack).
        const QStringList arguments {u"--store-alone"_s, service.url(), service.token(), alone.path()};
        const QString wrapper = qEnvironmentVariable("BENCH_STORE_WRAPPER");
        if (wrapper.isEmpty())
            child.start(QCoreApplication::applicationFilePath(), arguments);
        else
            child.start(wrapper, QStringList {QCoreApplication::applicationFilePath()} + arguments);
        child.waitForStarted();
        QByteArray said;
        while (!said.contains("ready") && child.state() == QProcess::Running)
            if (child.waitForReadyRead(600000))
                said += child.readAllStandardOutput();
        for (int j = 0; j < 20; ++j) {
            Article article = library.articles.at((j * 13 + 3) % library.articles.size());
            article.title += u" 内存"_s;
            article.versionId = u"bench-memory"_s;
            serving.run([&] { service.library().putArticle(article); });
        }
        child.write("go\n");
        child.waitForFinished(600000);
        said += child.readAllStandardOutput();
        qint64 base = -1;
        for (const QByteArray &line : said.split('\n')) {
            if (line.startsWith("phase "))
                phases.append(line.mid(6));
            else if (line.startsWith("peak "))
                processPeak = line.mid(5).trimmed().toLongLong();
            else if (line.startsWith("base "))
                base = line.mid(5).trimmed().toLongLong();
        }
        if (processPeak > 0 && base >= 0)
            storePeak = processPeak - base;
    }

    std::printf("P (bare parse), median of all runs  %9.1f ms\n", first.reference);
    report("(a) first pass, empty cache", first, "<= 3 P", first.ratio <= 3);
    const Bench::Paired transfer {first.reference, median(transfers), median(transferRatios)};
    const Bench::Paired share {first.reference, median(shares), median(shareRatios)};
    report("    the service's transfer", transfer, "-", true);
    report("    the store's own share", share, "<= 2.5 P", share.ratio <= 2.5);
    report("(a) first pass, gzip-compressed", firstCompressed, "-", true);
    report("(b) pass answered 304", unchanged, "< 1% of (a)", unchanged.work < first.work / 100);
    report("(c) delta of 20 articles", delta, "<= 1.5 P", delta.ratio <= 1.5);
    report("(d) opening the cache", open, "<= 1.5 P", open.ratio <= 1.5);
    report("(e) saving one note, total", note, "<= 0.8 P", note.ratio <= 0.8);
    noteParts.print();
    report("(f) saving one position, total", position, "<= 0.8 P", position.ratio <= 0.8);
    positionParts.print();
    const double announcing = median(wholePublish), preparing = median(wholePreparation);
    const double whole = announcing + preparing, one = median(onePublish);
    std::printf("%-36s %9.3f ms  (worked out %.3f ms off the main thread, announced %.3f ms on it)\n",
        "publishing the whole library", whole, preparing, announcing);
    std::printf("%-36s %9.3f ms  %6.2f%% of the whole  (goal <= 1%%) %s\n", "publishing one changed article", one,
        whole > 0 ? 100 * one / whole : 0.0, one <= whole / 100 ? "ok" : "MISSED");
    const double peakRatio = double(storePeak) / double(bytes.size());
    std::printf("%-36s %9.1f MiB  %.2fx the library's JSON  (goal < 3x) %s\n", "the store's peak memory, alone",
        storePeak / 1048576.0, peakRatio, storePeak > 0 && peakRatio < 3 ? "ok" : "MISSED");
    std::printf("    the whole process's peak, libraries and all  %.1f MiB\n", processPeak / 1048576.0);
    for (const QByteArray &phase : std::as_const(phases))
        std::printf("    %s\n", phase.constData());
    for (const auto &[figure, longest] : stalls)
        std::printf("longest main-thread stall in %-8s %9.1f ms  (goal <= 50 ms) %s\n", figure, longest,
            longest <= 50 ? "ok" : "MISSED");
    if (!errorAfterSave.isEmpty())
        std::printf("    status after saving: %s\n", qPrintable(errorAfterSave));
    return 0;
}
