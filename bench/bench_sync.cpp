// Synchronisation of a large library against the fake reading service over real HTTP, as ratios to
// P, the bare QJsonDocument parse of the same library bytes: the first whole-library pass into an
// empty cache, a pass answered 304, a delta of 20 changed articles, opening the cache at start-up,
// and one saved reading position with its cache writes.
#include "BenchSupport.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Core/Json.h"
#include "Library/LibraryStore.h"
#include "LibraryGenerator.h"
#include "StartedStore.h"
#include "TaskWaiter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

using BenchSupport::median;
using BenchSupport::measureStall;
using BenchSupport::Stall;

namespace {
double milliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// Lets the store's background picture task finish, so it does not run into the next measurement.
std::atomic<int> requestCount {0};

void settle()
{
    int seen = -1;
    while (seen != requestCount.load()) {
        seen = requestCount.load();
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

// Picture references the fake service can actually serve, so the pictures land once and stay.
void servablePictures(Snapshot &library, FakeLibrary &service)
{
    QHash<QString, QString> served;
    auto serve = [&](QString &reference) {
        if (reference.isEmpty())
            return;
        auto it = served.constFind(reference);
        if (it == served.constEnd())
            it = served.insert(reference, service.addPicture((u"picture "_s + reference).toUtf8()));
        reference = *it;
    };
    for (Article &article : library.articles) {
        serve(article.coverURL);
        for (ArticleBlock &block : article.blocks)
            serve(block.assetURL);
    }
}

std::unique_ptr<LibraryStore> storeFor(const FakeReadingService &service, const QString &folder, CredentialStore *keys)
{
    return startedStore(service.url(), service.token(), folder, keys);
}

void report(const char *name, double ms, double parse, const char *goal, bool met)
{
    std::printf("%-34s %9.1f ms  %6.2f P  (goal %s) %s\n", name, ms, ms / parse, goal, met ? "ok" : "MISSED");
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"QuastenBench"_s);
    const int articles = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    // The service answers from a thread of its own: its encoding of the library is not the store's
    // work, and must not be counted as such.
    QThread serverThread;
    serverThread.start();
    QObject anchor;
    anchor.moveToThread(&serverThread);
    const auto onServer = [&](const std::function<void()> &work) {
        QMetaObject::invokeMethod(&anchor, work, Qt::BlockingQueuedConnection);
    };
    FakeReadingService *served = nullptr;
    bool listening = false;
    onServer([&] {
        served = new FakeReadingService(u"bench-token"_s);
        listening = served->listen();
        QObject::connect(served, &FakeReadingService::requestArrived, [] { ++requestCount; });
    });
    if (!listening)
        return 1;
    FakeReadingService &service = *served;
    Snapshot library = LibraryGenerator().snapshot(articles);
    QByteArray bytes;
    onServer([&] {
        servablePictures(library, service.library());
        service.library().seed(library);
        bytes = Json::encode(service.library().snapshot());
    });
    std::printf("library: %d articles, %d topics, %.1f MiB of JSON\n", int(library.articles.size()),
        int(library.topics.size()), bytes.size() / 1048576.0);

    volatile qsizetype sink = 0;
    std::vector<double> parses;
    for (int i = 0; i < 5; ++i)
        parses.push_back(milliseconds([&] { sink = sink + QJsonDocument::fromJson(bytes).object().size(); }));
    const double parse = median(parses);
    std::printf("P (bare parse)                     %9.1f ms\n", parse);

    FakeCredentialStore keys;
    // (a) the first pass into an empty cache, a fresh cache folder each round.
    std::vector<double> full;
    for (int i = 0; i < rounds; ++i) {
        QTemporaryDir folder;
        auto store = storeFor(service, folder.path(), &keys);
        full.push_back(milliseconds([&] { TaskWaiter::wait(store->refresh()); }));
        if (store->articles().size() != library.articles.size() || !store->statusMessage().isEmpty()) {
            std::printf("first pass did not land: %s\n", qPrintable(store->statusMessage()));
            return 1;
        }
        store.reset();
    }

    QTemporaryDir folder;
    auto store = storeFor(service, folder.path(), &keys);
    // What the transfer of the library alone takes, for reading (a).
    const double transfer = milliseconds([&] { TaskWaiter::wait(store->request(u"/v1/library"_s, u"GET"_s)); });
    std::printf("    the library request alone      %9.1f ms  %6.2f P\n", transfer, transfer / parse);
    TaskWaiter::wait(store->refresh());
    settle();

    // (b) nothing changed: 304.
    std::vector<double> unchanged;
    for (int i = 0; i < rounds * 3; ++i)
        unchanged.push_back(milliseconds([&] { TaskWaiter::wait(store->refresh()); }));

    // (c) 20 changed articles.
    std::vector<double> delta;
    for (int i = 0; i < rounds; ++i) {
        for (int j = 0; j < 20; ++j) {
            Article article = library.articles.at((i * 20 + j) * 7 % library.articles.size());
            article.title += u" 修订"_s + QString::number(i);
            article.versionId = u"bench-%1"_s.arg(i);
            onServer([&] { service.library().putArticle(article); });
        }
        const qint64 before = store->revision();
        delta.push_back(milliseconds([&] { TaskWaiter::wait(store->refresh()); }));
        if (store->revision() == before || !store->statusMessage().isEmpty()) {
            std::printf("delta did not land: %s\n", qPrintable(store->statusMessage()));
            return 1;
        }
        settle();
    }

    // (e) one saved reading position, the service answering at once.
    std::vector<double> saveTotal, saveStall;
    for (int i = 0; i < rounds; ++i) {
        const Article article = store->articles().at(i * 11 % store->articles().size());
        const std::optional<qint64> base
            = store->progress().contains(article.id) ? std::optional(store->progress().value(article.id).revision)
                                                     : std::optional<qint64>(0);
        const QString block = article.blocks.isEmpty() ? QString() : article.blocks.last().id;
        const Stall stall = measureStall([&] {
            TaskWaiter::wait(store->saveProgress(article, block, 1, false, base));
        });
        saveTotal.push_back(stall.total);
        saveStall.push_back(stall.longest);
    }
    const QString errorAfterSave = store->statusMessage();
    store.reset();

    // (d) opening that library's cache at start-up.
    std::vector<double> open;
    for (int i = 0; i < rounds; ++i) {
        std::unique_ptr<LibraryStore> opened;
        open.push_back(milliseconds([&] { opened = storeFor(service, folder.path(), &keys); }));
        if (opened->articles().size() != library.articles.size()) {
            std::printf("the cache did not open\n");
            return 1;
        }
    }

    const double a = median(full), b = median(unchanged), c = median(delta), d = median(open);
    report("(a) first pass, empty cache", a, parse, "<= 4 P", a <= 4 * parse);
    report("(b) pass answered 304", b, parse, "< 1% of (a)", b < a / 100);
    std::printf("    304 is %.2f%% of (a)\n", 100 * b / a);
    report("(c) delta of 20 articles", c, parse, "<= 3 P", c <= 3 * parse);
    report("(d) opening the cache", d, parse, "<= 1.5 P", d <= 1.5 * parse);
    std::printf("(e) saveProgress, total            %9.1f ms  %6.2f P\n", median(saveTotal), median(saveTotal) / parse);
    std::printf("    longest main-thread stall      %9.1f ms  %6.2f P\n", median(saveStall), median(saveStall) / parse);
    if (!errorAfterSave.isEmpty())
        std::printf("    status after saving: %s\n", qPrintable(errorAfterSave));
    onServer([&] { delete served; });
    serverThread.quit();
    serverThread.wait();
    return 0;
}
