// The shelf pages on generated libraries: building the library page at 5,000 articles as a ratio to
// 50; a published change of one article of 5,000 (row widgets made, and the cost as a ratio to the
// same on 50); the longest stall of the main thread while the page scrolls by a screen; and one
// keystroke of the all-reading filter over 5,000 articles in progress, also as a ratio to a bare
// QString::contains pass over the same titles and authors.
#include "BenchSupport.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Library/LibraryStore.h"
#include "LibraryGenerator.h"
#include "Pages/AllReadingPage.h"
#include "Pages/ArticleRows.h"
#include "Pages/LibraryPage.h"
#include "Pages/ListingPage.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "Views/Theme/Appearance.h"
#include "Window/PelloryState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Wall time of one synchronous call. Work that `work` only posts to the event loop counts only if
// it also runs the loop, so the page measurements call drain() inside it.
double milliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs the event loop until nothing is left to do (layouts, paints).
void drain()
{
    // Handling one event can post another, as a layout does with a paint, so one pass may not be
    // enough. No pass waits for new events to arrive.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Members are destroyed in reverse order: the state goes first, then the store it points to, then
// the service that store was started against. Moving a Library leaves the three objects where they
// are, so the raw pointers between them stay valid.
struct Library {
    std::unique_ptr<FakeReadingService> service;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<PelloryState> state;
};

// A store holding `count` generated articles, every one of them in progress.
Library open(int count, const QString &folder, CredentialStore *keys)
{
    // The service must be listening and seeded before the store refreshes, and the refresh must
    // finish before the state is built, so no measurement includes the first synchronisation.
    Library library;
    library.service = std::make_unique<FakeReadingService>(u"bench-token"_s);
    library.service->listen();
    LibraryGenerator generator;
    Snapshot snapshot = generator.snapshot(count, 3, 0);
    // The generated progress is replaced by exactly one record per article, so all `count`
    // articles count as started.
    snapshot.progress.clear();
    for (int i = 0; i < snapshot.articles.size(); ++i) {
        Article &article = snapshot.articles[i];
        article.status = ArticleStatus::Ready;
        article.personal.reset();
        ReadingProgress progress;
        progress.articleId = article.id;
        progress.versionId = article.versionId;
        // Needs at least one block in every generated article, as first() may not be called on an
        // empty list.
        progress.blockId = article.blocks.first().id;
        // The seconds are padded to two digits and repeat every 60 articles: article 75 gets
        // 08:00:15, the same as article 15. Many records of a large library therefore share a
        // time.
        progress.updatedAt = u"2026-03-01T08:00:%1Z"_s.arg(i % 60, 2, 10, QChar(u'0'));
        snapshot.progress.append(progress);
    }
    library.service->library().seed(snapshot);
    library.store = startedStore(library.service->url(), library.service->token(), folder, keys);
    TaskWaiter::wait(library.store->refresh());
    library.state = std::make_unique<PelloryState>(library.store.get(), nullptr);
    library.state->select(Shelf::Library);
    return library;
}

// Each round builds a fresh page. The page is destroyed as the lambda ends, before the timer is
// read, so teardown is part of the cost. The median keeps a slow first round from deciding the
// result.
double buildPage(Library &library)
{
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        times.push_back(milliseconds([&] {
            LibraryPage page(library.state.get(), library.store.get());
            page.resize(1000, 700);
            page.show();
            drain();
        }));
    }
    return Bench::median(times);
}

// One article renamed at the service; the cost is the page's answer to the published list.
std::pair<double, int> publishOne(Library &library, LibraryPage &page, int round)
{
    // A copy of the middle article, index 25 of 50 or 2,500 of 5,000. Only its title changes, and
    // the round number in it makes every publish a real change.
    Article changed = library.store->articles()[library.store->articles().size() / 2];
    changed.title = u"改过的标题 %1"_s.arg(round);
    library.service->library().putArticle(changed);
    QElapsedTimer timer;
    qint64 elapsed = 0;
    // This connection has no context object and its lambda refers to locals of this call, so it
    // has to be disconnected by hand before returning. The marker's connection below ends when the
    // marker is deleted.
    auto started = QObject::connect(library.store.get(), &LibraryStore::articlesChanged, [&] { timer.start(); });
    // Connected after the page, so it runs after the page's own answer.
    auto *marker = new QObject;
    QObject::connect(library.store.get(), &LibraryStore::articlesChanged, marker, [&] { elapsed = timer.nsecsElapsed(); });
    const int before = page.rows()->createdRows();
    TaskWaiter::wait(library.store->refresh());
    QObject::disconnect(started);
    delete marker;
    QElapsedTimer paint;
    paint.start();
    drain();
    // The rows are counted after drain(), so widgets made by a deferred layout are included too.
    return {double(elapsed + paint.nsecsElapsed()) / 1e6, page.rows()->createdRows() - before};
}

double publish(Library &library, int &made)
{
    // The page's own connection must come first: build it, then measure.
    LibraryPage page(library.state.get(), library.store.get());
    // The page is shown and drained before the first publish, so the rows it makes for its first
    // display are not charged to a publish.
    page.resize(1000, 700);
    page.show();
    drain();
    std::vector<double> times;
    made = 0;
    for (int round = 0; round < 5; ++round) {
        const auto [ms, rows] = publishOne(library, page, round);
        times.push_back(ms);
        // A sum over the five rounds, not a median: a single row made in any one of them misses
        // the goal of 0.
        made += rows;
    }
    return Bench::median(times);
}

// Each of the ten screens is measured on its own and the worst one is returned, since one long
// stall is what a reader would notice and an average would hide it.
double scrollStall(Library &library)
{
    LibraryPage page(library.state.get(), library.store.get());
    page.resize(1000, 700);
    page.show();
    drain();
    QScrollBar *bar = page.listing()->verticalScrollBar();
    double worst = 0;
    for (int screen = 1; screen <= 10; ++screen) {
        worst = std::max(worst, Bench::measureStall([&] {
            // The scroll bar clamps the value to its maximum, so a step past the end of the list
            // moves only as far as the list goes. The drain belongs to the stall, as the layout
            // and paint caused by the scroll happen there.
            bar->setValue(bar->value() + page.listing()->viewport()->height());
            drain();
        }).longest);
    }
    return worst;
}

std::pair<double, double> keystroke(Library &library)
{
    // The page starts from an empty query, so the first key is a change like the others.
    library.state->setQuery(QString());
    AllReadingPage page(library.state.get(), library.store.get());
    page.resize(1000, 700);
    page.show();
    drain();
    // Taken once, before any key, so every bare pass goes over the same articles whatever the
    // filter does later.
    const QList<Article> reading = library.state->reading();
    std::vector<double> typed;
    std::vector<double> bare;
    // Each query differs from the one before it, so none of them repeats the current value. They
    // cover narrowing, widening again, a switch to another term, and Latin text.
    const QStringList queries {u"知"_s, u"知识"_s, u"知"_s, u"的"_s, u"de"_s};
    for (const QString &query : queries) {
        typed.push_back(milliseconds([&] {
            library.state->setQuery(query);
            drain();
        }));
        bare.push_back(milliseconds([&] {
            int hits = 0;
            for (const Article &article : reading) {
                if (article.title.contains(query, Qt::CaseInsensitive) || article.author.contains(query, Qt::CaseInsensitive))
                    ++hits;
            }
            // Never true, as the count starts at 0 and only grows; the test merely gives the count
            // a use.
            if (hits < 0)
                std::puts("");
        }));
    }
    // The floor of 0.001 ms keeps the division in main() from dividing by zero.
    return {Bench::median(typed), std::max(Bench::median(bare), 0.001)};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"QuastenBench"_s);
    // Set before any store opens, so standard paths lead to test locations instead of the user's
    // own data.
    QStandardPaths::setTestModeEnabled(true);
    Appearance::shared().install();
    // The folder and the credentials are declared before the libraries and so outlive them.
    QTemporaryDir caches;
    FakeCredentialStore keys;
    // Every call names a new folder, so the two stores share no files.
    const auto folder = [&] { return caches.path() + u'/' + QUuid::createUuid().toString(QUuid::Id128); };

    Library small = open(50, folder(), &keys);
    Library large = open(5000, folder(), &keys);

    const double buildSmall = buildPage(small);
    const double buildLarge = buildPage(large);
    // The goal is on the ratio, not on the time: 18 ms against 10 ms is 1.80x and ok, 21 ms
    // against 10 ms is 2.10x and missed.
    std::printf("%-44s %8.1f ms vs %6.1f ms at 50: %5.2fx (goal <= 2) %s\n", "library page built, 5,000 articles",
        buildLarge, buildSmall, buildLarge / buildSmall, buildLarge / buildSmall <= 2 ? "ok" : "MISSED");

    int madeSmall = 0;
    int madeLarge = 0;
    const double publishSmall = publish(small, madeSmall);
    const double publishLarge = publish(large, madeLarge);
    std::printf("%-44s %8.1f ms vs %6.1f ms at 50: %5.2fx (goal <= 3) %s\n", "one article of 5,000 published",
        publishLarge, publishSmall, publishLarge / publishSmall, publishLarge / publishSmall <= 3 ? "ok" : "MISSED");
    std::printf("%-44s %8d (goal 0) %s\n", "row widgets made by those publishes", madeLarge, madeLarge == 0 ? "ok" : "MISSED");

    const double stall = scrollStall(large);
    std::printf("%-44s %8.1f ms (goal < 50) %s\n", "longest stall scrolling a screen", stall, stall < 50 ? "ok" : "MISSED");

    // Runs last because it leaves its final query set in the state. The goal is on the
    // milliseconds; the ratio is only printed.
    const auto [typed, bare] = keystroke(large);
    std::printf("%-44s %8.1f ms, %6.1fx a bare contains pass (goal < 50 ms) %s\n", "all-reading keystroke, 5,000 in progress",
        typed, typed / bare, typed < 50 ? "ok" : "MISSED");
    // A missed goal shows only in the printed text and does not change the exit status.
    return 0;
}
