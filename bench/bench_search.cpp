// The library search over a large library, as ratios to S, Qt's own case-insensitive
// QStringView::indexOf of the term over every text the search may read, measured per term in the
// same run: the search on one thread with a warm and with a cold body cache; then the results view
// on a real store, shown, while a term is typed key by key and the list is paged to its end: the
// longest stall of the main thread, and the time from the last key to the results.
#include "BenchSupport.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Library/BodySearchCache.h"
#include "Library/LibrarySearch.h"
#include "Library/LibraryStore.h"
#include "LibraryGenerator.h"
#include "ServiceThread.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "Views/Theme/Appearance.h"
#include "Views/Search/LibraryHitModel.h"
#include "Views/Search/LibrarySearchResults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using Bench::median;

namespace {

double milliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// Every text the search may read, in its order: names, authors, the bodies' non-picture blocks,
// summaries, points, notes; then the topics' names, syntheses and claims.
template<class Visit>
void searchableTexts(const Snapshot &library, Visit &&visit)
{
    for (const Article &article : library.articles) {
        visit(article, article.title.isEmpty() ? article.sourceURL : article.title);
        visit(article, article.author);
        if (!article.versionId.isEmpty())
            for (const ArticleBlock &block : article.blocks)
                if (block.kind != "image"_L1)
                    visit(article, block.text);
        visit(article, article.summary);
        for (const QString &point : article.points)
            visit(article, point);
        if (article.personal) {
            visit(article, article.personal->note);
            for (const Highlight &highlight : article.personal->highlights)
                visit(article, highlight.note);
        }
    }
    const Article none;
    for (const Topic &topic : library.topics) {
        visit(none, topic.name);
        visit(none, topic.synthesis);
        for (const Claim &claim : topic.claims)
            visit(none, claim.text);
    }
}

void runEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the event loop until `done`; false when it took longer than `limit` milliseconds.
bool runEventsUntil(const std::function<bool()> &done, int limit = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

const char *verdict(bool met)
{
    return met ? "ok" : "MISSED";
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"QuastenBench"_s);
    const int articles = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = 5;

    const Snapshot library = LibraryGenerator().snapshot(articles);
    qsizetype units = 0;
    searchableTexts(library, [&](const Article &, const QString &text) { units += text.size(); });
    std::printf("library: %d articles, %d topics, %.1f M UTF-16 units searchable\n", int(library.articles.size()),
        int(library.topics.size()), units / 1e6);

    struct Term {
        QString text;
        // Folding gives other matches than a plain comparison: the hit check does not apply.
        bool folds;
    };
    const QList<Term> terms {{u"火星移民"_s, false}, {u"湿地"_s, false}, {u"的真实价格吗"_s, false},
        {u"ＱＵＡＮＴＵＭ"_s, true}, {u"的"_s, false}};

    volatile qsizetype sink = 0;
    for (const Term &term : terms) {
        std::vector<double> bare, warm, cold;
        for (int i = 0; i < rounds; ++i) {
            bare.push_back(milliseconds([&] {
                qsizetype found = 0;
                searchableTexts(library, [&](const Article &, const QString &text) {
                    found += QStringView(text).indexOf(term.text, 0, Qt::CaseInsensitive);
                });
                sink = sink + found;
            }));
        }
        auto warmCache = std::make_shared<BodySearchCache>();
        QList<LibraryHit> hits = LibrarySearch::search(term.text, library.articles, library.topics, warmCache.get());
        for (int i = 0; i < rounds; ++i) {
            warm.push_back(milliseconds([&] {
                sink = sink + LibrarySearch::search(term.text, library.articles, library.topics, warmCache.get()).size();
            }));
            auto coldCache = std::make_shared<BodySearchCache>();
            cold.push_back(milliseconds([&] {
                sink = sink + LibrarySearch::search(term.text, library.articles, library.topics, coldCache.get()).size();
            }));
        }
        const double s = median(bare), w = median(warm), c = median(cold);
        const double warmGoal = term.text == u"的"_s ? 2.0 : 1.0;
        std::printf("%-14s S %7.1f ms | warm %7.1f ms %5.2f S (goal <= %.1f S) %s | cold %7.1f ms %5.2f S (goal <= 2.0 S) %s | %lld hits\n",
            qPrintable(term.text), s, w, w / s, warmGoal, verdict(w <= warmGoal * s), c, c / s, verdict(c <= 2.0 * s),
            qlonglong(hits.size()));

        if (!term.folds) {
            QSet<QString> expected;
            searchableTexts(library, [&](const Article &article, const QString &text) {
                if (!article.id.isEmpty() && text.contains(term.text))
                    expected.insert(article.id);
            });
            QSet<QString> found;
            for (const LibraryHit &hit : std::as_const(hits))
                if (hit.target.kind() != LibraryHit::Target::Kind::Topic)
                    found.insert(hit.target.id());
            if (found != expected)
                std::printf("    MISMATCH: %lld articles hit, %lld contain the term\n", qlonglong(found.size()),
                    qlonglong(expected.size()));
        }
    }

    // The view on a real store holding the library, synchronised from the fake service as the
    // program would.
    ServiceThread serving;
    if (!serving.listening())
        return 1;
    FakeReadingService &served = serving.service();
    serving.run([&] {
        // Pictures play no part here; without them the store's picture task stays quiet.
        Snapshot textOnly = library;
        for (Article &article : textOnly.articles) {
            article.coverURL.clear();
            for (ArticleBlock &block : article.blocks)
                block.assetURL.clear();
        }
        served.library().seed(textOnly);
    });
    FakeCredentialStore keys;
    QTemporaryDir folder;
    std::unique_ptr<LibraryStore> store = startedStore(served.url(), served.token(), folder.path(), &keys);
    TaskWaiter::wait(store->refresh());
    if (store->articles().size() != library.articles.size()) {
        std::printf("the library did not land: %s\n", qPrintable(store->statusMessage()));
        return 1;
    }

    Appearance::shared().install();
    LibrarySearchResults results(store.get());
    results.resize(800, 900);
    results.show();
    auto *list = results.findChild<QListView *>(u"search-results"_s);
    double typedToResults = 0;
    double frequentToResults = 0;
    qsizetype pages = 0;
    bool landed = true;
    // Typing, the frequent term, then paging: each phase's longest stall, the goal on the worst.
    const Bench::Stall typing = Bench::measureStall([&] {
        const QString typed = u"湿地保护"_s;
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            results.setTerm(typed.first(i));
            if (i < typed.size())
                runEventsFor(100);
        }
        QElapsedTimer sinceKey;
        sinceKey.start();
        landed = runEventsUntil([&] { return !results.isSearching(); }) && landed;
        typedToResults = sinceKey.nsecsElapsed() / 1e6;
        runEventsFor(200);
    });
    const Bench::Stall frequent = Bench::measureStall([&] {
        results.setTerm(u"的"_s);
        QElapsedTimer sinceKey;
        sinceKey.start();
        landed = runEventsUntil([&] { return !results.isSearching(); }) && landed;
        frequentToResults = sinceKey.nsecsElapsed() / 1e6;
        runEventsFor(200);
    });
    const Bench::Stall paging = Bench::measureStall([&] {
        list->setFocus();
        const int last = list->model()->rowCount() - 1;
        landed = runEventsUntil([&] {
            const QRect row = list->visualRect(list->model()->index(last, 0));
            if (row.isValid() && list->viewport()->rect().contains(row))
                return true;
            QTest::keyClick(list, Qt::Key_PageDown);
            runEventsFor(16);
            ++pages;
            return false;
        }) && landed;
    });
    const double longest = std::max({typing.longest, frequent.longest, paging.longest});
    std::printf("view: \"湿地保护\" typed 100 ms apart: results %.1f ms after the last key; \"的\": %.1f ms, %lld hits, %lld pages\n",
        typedToResults, frequentToResults, qlonglong(results.hits().size()), qlonglong(pages));
    std::printf("    longest main-thread stall      %9.1f ms  (goal <= 50 ms) %s; typing %.1f, \"的\" %.1f, paging %.1f\n",
        longest, verdict(longest <= 50 && landed), typing.longest, frequent.longest, paging.longest);
    if (!landed)
        std::printf("    the view did not finish\n");

    results.hide();
    store.reset();
    return 0;
}
