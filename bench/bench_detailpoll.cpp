// A poll that changes one article of 5,000 while the full window shows a detail layer: the capture
// status page of that very article, then the reader of another one. The poll runs against the fake
// service over HTTP as the window's own would; measured are the longest turn of the main thread
// while it ran and the turn that published the change. The goal holds for every poll, the first one
// after the reader opened included: no turn of 50 ms or more. Nothing may be rebuilt: the same page
// widget with the same children, and the reader writes no new page. BENCH_VERBOSE=1 prints every
// poll.
#include "App/PelloryWindow.h"
#include "App/ZarnelApp.h"
#include "BenchSupport.h"
#include "Detail/ArticleStatusView.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "FakeTaskClock.h"
#include "Library/LibraryStore.h"
#include "LibraryGenerator.h"
#include "Reader/ArticleReader.h"
#include "Reader/ReaderWebView.h"
#include "Shell/InstanceChannel.h"
#include "ReaderProbe.h"
#include "TaskWaiter.h"
#include "Views/Theme/Appearance.h"
#include "Assembly/Pellory.h"
#include "Window/PelloryState.h"

#include <QApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Every widget inside `page`, to tell afterwards whether any was replaced.
QList<QPointer<QWidget>> children(QWidget *page)
{
    QList<QPointer<QWidget>> all;
    for (QWidget *child : page->findChildren<QWidget *>())
        all.append(child);
    return all;
}

bool unchanged(QWidget *page, const QList<QPointer<QWidget>> &before)
{
    for (const QPointer<QWidget> &child : before)
        if (!child)
            return false;
    return page->findChildren<QWidget *>().size() == before.size();
}

// Runs the event loop until a second passes without a turn over 10 ms: the page has
// finished its own first layout and painting, which no poll caused.
void settle()
{
    int quiet = 0;
    for (int slice = 0; slice < 100; ++slice) {
        const Bench::Stall stall = Bench::measureStall([] {
            QEventLoop loop;
            QTimer::singleShot(200, &loop, &QEventLoop::quit);
            loop.exec();
        });
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::printf("  settling: longest turn %.1f ms\n", stall.longest);
        quiet = stall.longest < 10 ? quiet + 1 : 0;
        if (quiet == 5)
            return;
    }
}

struct Poll {
    double longest = 0;
    double published = 0;
};

// One poll after the service changed `id`'s title.
Poll poll(FakeReadingService &service, LibraryStore &store, const QString &id, int round)
{
    Article changed = *service.library().article(id);
    changed.title = u"第 %1 次轮询后的标题"_s.arg(round);
    service.library().putArticle(changed);
    Bench::LoopWatch watch;
    const QMetaObject::Connection marking
        = QObject::connect(&store, &LibraryStore::articlesChanged, [&watch] { watch.mark(); });
    watch.start();
    TaskWaiter::wait(store.refresh());
    // What the publication queued (layouts, the reader's update) belongs to the poll.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    watch.stop();
    QObject::disconnect(marking);
    if (store.canonicalArticle(id)->title != changed.title)
        std::printf("the poll did not bring the change\n");
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        std::printf("  round %d: longest %.1f ms, publishing %.1f ms\n", round, watch.longest(), watch.marked());
    return Poll {watch.longest(), watch.marked()};
}

void report(const char *what, const std::vector<Poll> &polls, bool rebuilt)
{
    std::vector<double> longest, published;
    double worst = 0;
    for (const Poll &one : polls) {
        longest.push_back(one.longest);
        published.push_back(one.published);
        worst = std::max(worst, one.longest);
    }
    const bool ok = worst < 50 && !rebuilt;
    std::printf("%-22s longest main-thread turn: worst poll %6.1f ms, median %6.1f ms; publishing turn %6.1f ms"
                "  (goal: every poll < 50 ms, nothing rebuilt%s) %s\n",
        what, worst, Bench::median(longest), Bench::median(published), rebuilt ? ": REBUILT" : "",
        ok ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    // As the program does: the reader's schemes and shared contexts come before the application.
    ReaderWebView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Appearance::shared().install();
    const int articleCount = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

    QTemporaryDir caches;
    FakeCredentialStore keychain;
    FakeReadingService service(u"bench-token"_s);
    if (!caches.isValid() || !service.listen()) {
        std::printf("no folder or port\n");
        return 1;
    }
    const Snapshot library = LibraryGenerator().snapshot(articleCount, 6);
    service.library().seed(library);
    // The window's own polls wait for this clock, so that only the measured ones run.
    FakeTaskClock clock;
    ZarnelApp application(std::make_unique<LibraryStore>(LibraryStore::Environment {{u"READING_SERVICE_URL"_s,
                                                                service.url()},
                                                              {u"READING_TOKEN"_s, u"bench-token"_s},
                                                              {u"READING_CACHE_DIR"_s, caches.path()}},
                              &keychain),
        nullptr, &clock);
    TaskWaiter::wait(application.start());
    LibraryStore &store = *application.store();
    // The window's first fetch may be the one under way, and a refresh asked for meanwhile
    // returns at once.
    while (store.articles().size() < library.articles.size()) {
        TaskWaiter::wait(store.refresh());
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("library: %d articles; window %dx%d\n", int(store.articles().size()),
        application.window()->width(), application.window()->height());
    Pellory *pellory = application.pellory();
    PelloryState *state = pellory->state();

    // The capture status page of the article the poll changes: updated in place.
    const QString shown = library.articles.at(articleCount / 2).id;
    state->push(Destination::article(shown));
    QCoreApplication::processEvents();
    QPointer<ArticleStatusView> status = pellory->findChild<ArticleStatusView *>();
    if (!status || !status->isVisible()) {
        std::printf("no status page\n");
        return 1;
    }
    settle();
    const QList<QPointer<QWidget>> statusChildren = children(status);
    std::vector<Poll> polls;
    for (int round = 0; round < rounds; ++round)
        polls.push_back(poll(service, store, shown, round));
    const bool statusRebuilt = !status || pellory->findChild<ArticleStatusView *>() != status
        || !unchanged(status, statusChildren) || status->article().title != store.canonicalArticle(shown)->title;
    report("capture status page", polls, statusRebuilt);

    // The reader of another article while the poll changes the same one as before.
    state->goBack();
    state->openReader(*store.canonicalArticle(library.articles.first().id));
    QCoreApplication::processEvents();
    QPointer<ArticleReader> reader = pellory->findChild<ArticleReader *>(u"article-reader"_s);
    if (!reader || !ReaderProbe::waitLoaded(*reader)) {
        std::printf("no reader\n");
        return 1;
    }
    settle();
    // The reader reported where it opened; the first poll after it opened sends that position
    // before it fetches.
    {
        Bench::LoopWatch watch;
        watch.start();
        TaskWaiter::wait(store.refresh());
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        watch.stop();
        std::printf("%-22s longest main-thread turn %6.1f ms (the opening position sent; goal < 50 ms) %s\n",
            "reader, first poll", watch.longest(), watch.longest() < 50 ? "ok" : "MISSED");
    }
    settle();
    QWidget *readerPage = reader->parentWidget();
    const QList<QPointer<QWidget>> readerChildren = children(readerPage);
    const int pages = reader->webView()->pageRequests();
    polls.clear();
    for (int round = 0; round < rounds; ++round)
        polls.push_back(poll(service, store, shown, rounds + round));
    const bool readerRebuilt = !reader || pellory->findChild<ArticleReader *>(u"article-reader"_s) != reader
        || !unchanged(readerPage, readerChildren) || reader->webView()->pageRequests() != pages;
    report("reader", polls, readerRebuilt);
    return 0;
}
