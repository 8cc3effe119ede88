/*
 * Drives the search results widget the way a user would and checks what it shows and which
 * searches it runs. A term, a filter or a change in the store starts a pause on the fake clock;
 * when the test advances the clock, the view calls its runner, which records the term and passes
 * the work to LibrarySearch::find, and the hits land through the event loop. Tests therefore
 * change something, look at the waiting state, call settle() and then look at the result. The
 * store, the clock and the list of recorded terms are renewed before each test. Two tests replace
 * the store with one that syncs from the fixture's service, and one replaces the runner to hold a
 * search back.
 */
#include "FakeCredentialStore.h"
#include "FakeTaskClock.h"
#include "Library/BodySearchCache.h"
#include "Library/LibrarySearch.h"
#include "Library/LibraryStore.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Views/Theme/Appearance.h"
#include "Views/Search/LibraryHitDelegate.h"
#include "Views/Search/LibraryHitModel.h"
#include "Views/Theme/TextStyle.h"
#include "Views/Search/LibrarySearchResults.h"
#include "WidgetGrabs.h"

#include <QCoro/QCoroSignal>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Opens when the test says so; a held search waits for it.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// Takes the hits by value, so the coroutine still owns them when it resumes after the caller has
// returned. The gate is only pointed to and must outlive the wait.
QCoro::Task<QList<LibraryHit>> heldSearch(Gate *gate, QList<LibraryHit> hits)
{
    co_await qCoro(gate, &Gate::opened);
    co_return hits;
}

} // namespace

// The search results view on a real store holding the sample library; its pause runs on a fake
// clock, so every wait is the test's to end.
class TestSearchResults : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // A reference to the fixture's own pointer: assigning to m_store replaces the store that the
    // fixture holds. It must be declared after m_fixture, which it binds to.
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    // Views receive this as a raw pointer. Each test's views are locals, so they are gone before
    // init() replaces the clock.
    std::unique_ptr<FakeTaskClock> m_clock;
    // The term of every search the view ran, in order.
    QStringList m_searches;

    // Returns a shown view whose search is still waiting out its pause. The clock and the runner
    // are set before the term, so that even the first search waits on the fake clock and is
    // recorded in m_searches.
    std::unique_ptr<LibrarySearchResults> view(const QString &term, const CollectionFilter &filter = CollectionFilter::active())
    {
        auto result = std::make_unique<LibrarySearchResults>(m_store.get());
        result->setClock(m_clock.get());
        result->setRunner([this](QString term, QList<Article> articles, QList<Topic> topics,
                              std::shared_ptr<BodySearchCache> cache, CancelToken cancel) {
            m_searches.append(term);
            return LibrarySearch::find(std::move(term), std::move(articles), std::move(topics), std::move(cache),
                std::move(cancel));
        });
        result->setTerm(term);
        result->setFilter(filter);
        result->resize(560, 520);
        result->show();
        return result;
    }

    // isVisible() is true only when the ancestors are shown as well, which is why view() shows the
    // widget. A child that does not exist counts as not shown.
    static bool shows(LibrarySearchResults &results, const QString &name)
    {
        QWidget *child = results.findChild<QWidget *>(name);
        return child && child->isVisible();
    }

    // Ends the pause and waits for the search to land.
    void settle(LibrarySearchResults &results)
    {
        // The clock has to move first, since the pause would otherwise never end. The search
        // itself finishes asynchronously, so the next line keeps the event loop running until it
        // has landed.
        m_clock->advance(LibrarySearchResults::settleTime);
        QTRY_VERIFY(!results.isSearching());
    }

    static QStringList ids(const QList<LibraryHit> &hits)
    {
        QStringList result;
        for (const LibraryHit &hit : hits)
            result.append(hit.id);
        return result;
    }

    QListView *list(LibrarySearchResults &results)
    {
        return results.findChild<QListView *>(u"search-results"_s);
    }

private slots:
    void initTestCase()
    {
        // Keeps QStandardPaths away from the user's own directories while the tests run.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.caches.isValid());
        Appearance::shared().install();
        Appearance::shared().setMode(Appearance::Mode::Light);
    }

    void init()
    {
        m_store = m_fixture.offlineStore();
        m_store->startGuest();
        // The sample articles must be there as soon as startGuest() returns; nothing here waits
        // for them.
        QVERIFY(!m_store->articles().isEmpty());
        m_clock = std::make_unique<FakeTaskClock>();
        m_searches.clear();
    }

    void cleanup() { m_fixture.stop(); }

    void progressLineThenResults()
    {
        auto results = view(u"苏轼"_s);
        QVERIFY(shows(*results, u"search-progress"_s));
        QCOMPARE(results->findChild<QLabel *>(u"search-progress-title"_s)->text(), u"正在搜索书库"_s);
        QVERIFY(!shows(*results, u"search-results"_s));
        // Exactly one wait is pending, of 180 ms. At 179 ms no search may have run yet, and the
        // advance in settle() covers the last millisecond.
        QCOMPARE(m_clock->waiting(), QList<FakeTaskClock::Duration>({180ms}));
        m_clock->advance(179ms);
        QVERIFY(results->isSearching());
        QVERIFY(m_searches.isEmpty());
        settle(*results);
        QVERIFY(!shows(*results, u"search-progress"_s));
        QVERIFY(shows(*results, u"search-results"_s));
        QVERIFY(results->hits().size() >= 2);
        QCOMPARE(results->hits().first().id, u"article-sample-sushi"_s);
        // A hit's id is the kind of its target, a hyphen and the target's own id. The topic's id
        // itself begins with "topic-", hence the doubled word.
        QVERIFY(ids(results->hits()).contains(u"topic-topic-su-shi"_s));
        QCOMPARE(results->findChild<QLabel *>(u"search-count"_s)->text(),
            u"找到 %1 条结果"_s.arg(results->hits().size()));
        QCOMPARE(m_searches, QStringList {u"苏轼"_s});
    }

    // Each key restarts the pause. The keys come at 0, 100 and 200 ms and the clock then goes on
    // to 379 ms: a pause counted from the first key would have ended at 180 ms, but the one from
    // the last key ends at 380 ms.
    void keysWithinThePauseRunOneSearch()
    {
        auto results = view(u"睡"_s);
        m_clock->advance(100ms);
        results->setTerm(u"睡眠"_s);
        m_clock->advance(100ms);
        results->setTerm(u"睡眠与"_s);
        m_clock->advance(179ms);
        QVERIFY(m_searches.isEmpty());
        settle(*results);
        QCOMPARE(m_searches, QStringList {u"睡眠与"_s});
        // The waits of the two replaced terms must be gone too, not merely ignored when they end.
        QCOMPARE(m_clock->waitingCount(), 0);
    }

    void changingTheCollectionShowsTheProgressLine()
    {
        auto results = view(u"学习"_s);
        settle(*results);
        QVERIFY(shows(*results, u"search-results"_s));
        // A new filter goes through the same pause as a new term, so the view is searching again
        // as soon as this call returns.
        results->setFilter(CollectionFilter::archived());
        // The old rows never flash back while the new search runs.
        QVERIFY(shows(*results, u"search-progress"_s));
        QVERIFY(!shows(*results, u"search-results"_s));
        QVERIFY(!shows(*results, u"search-count"_s));
        settle(*results);
        QCOMPARE(m_searches.size(), 2);
    }

    // The second column says whether the line about topics is expected: it belongs to the active
    // collection alone.
    void emptyTexts_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("topics");
        QTest::newRow("active") << int(CollectionFilter::Kind::Active) << true;
        QTest::newRow("notes") << int(CollectionFilter::Kind::Notes) << false;
        QTest::newRow("archived") << int(CollectionFilter::Kind::Archived) << false;
        QTest::newRow("trash") << int(CollectionFilter::Kind::Trash) << false;
        QTest::newRow("folder") << int(CollectionFilter::Kind::Folder) << false;
    }

    void emptyTexts()
    {
        QFETCH(int, filter);
        QFETCH(bool, topics);
        const auto kind = CollectionFilter::Kind(filter);
        // A folder filter needs a name, so a kind is not enough to build a filter from; each kind
        // is mapped to its factory function, and the last branch stands for Folder.
        const CollectionFilter chosen = kind == CollectionFilter::Kind::Active ? CollectionFilter::active()
            : kind == CollectionFilter::Kind::Notes                           ? CollectionFilter::notes()
            : kind == CollectionFilter::Kind::Archived                        ? CollectionFilter::archived()
            : kind == CollectionFilter::Kind::Trash                           ? CollectionFilter::trash()
                                                                              : CollectionFilter::folder(u"学习方法"_s);
        auto results = view(u"火星移民"_s, chosen);
        settle(*results);
        QVERIFY(shows(*results, u"search-empty"_s));
        QCOMPARE(results->findChild<QLabel *>(u"search-empty"_s)->text(), u"没有匹配的文章"_s);
        QCOMPARE(shows(*results, u"search-empty-topics"_s), topics);
        // The label exists with its text under each of these filters; only its visibility differs.
        QCOMPARE(results->findChild<QLabel *>(u"search-empty-topics"_s)->text(), u"也没有匹配的知识条目。"_s);
        QVERIFY(!shows(*results, u"search-results"_s));
        QVERIFY(!shows(*results, u"search-count"_s));
    }

    // A term that is blank after trimming ends in the empty message too.
    void blankTermEndsEmpty()
    {
        auto results = view(u"  "_s);
        settle(*results);
        QVERIFY(shows(*results, u"search-empty"_s));
    }

    void savedNoteIsFound()
    {
        // The word must not occur in the sample library. The first search proves that by finding
        // nothing, so the later hit can only come from the saved note.
        const QString word = u"银杏叶书签"_s;
        auto results = view(word);
        settle(*results);
        QVERIFY(results->hits().isEmpty());

        const std::optional<Article> article = m_store->canonicalArticle(u"sample-git"_s);
        QVERIFY(article);
        // Starts from the personal data already there, so that saving the note does not drop the
        // rest of it.
        Personal personal = article->personal.value_or(Personal());
        personal.note = u"夹着一枚"_s + word;
        TaskWaiter::wait(m_store->savePersonal(personal, *article, m_store->epoch()));
        // No term or filter was set here: the change in the store alone must start the second
        // search, which is why the same word is recorded twice below.
        QVERIFY(results->isSearching());
        settle(*results);
        QCOMPARE(ids(results->hits()), QStringList {u"article-sample-git"_s});
        QCOMPARE(results->hits().first().field, u"个人笔记"_s);
        QCOMPARE(m_searches, QStringList({word, word}));
    }

    // A search still running when the library is opened afresh never lands.
    void librarySwitchDropsAHeldSearch()
    {
        // The gate, the stale hit and the counter are declared before the view, so they outlive
        // the runner that refers to them.
        Gate gate;
        LibraryHit stale {u"article-stale"_s, LibraryHit::Target::article(u"stale"_s), u"旧书库的结果"_s, u"标题"_s, {}, u"苏轼"_s};
        int calls = 0;
        auto results = view(u"苏轼"_s);
        // Replaces the runner while the first pause is still waiting, so the recording runner
        // never runs in this test and calls does the counting instead.
        results->setRunner([&](QString term, QList<Article> articles, QList<Topic> topics,
                               std::shared_ptr<BodySearchCache> cache, CancelToken cancel) {
            // Only the first search is held. The one started after the switch goes through the
            // real search.
            if (calls++ == 0)
                return heldSearch(&gate, {stale});
            return LibrarySearch::find(std::move(term), std::move(articles), std::move(topics), std::move(cache),
                std::move(cancel));
        });
        m_clock->advance(LibrarySearchResults::settleTime);
        QTRY_COMPARE(calls, 1);

        // The held search is already running at this point, so stopping a pause is not enough: its
        // result must be dropped when it arrives.
        m_store->startGuest();
        QVERIFY(results->isSearching());
        emit gate.opened();
        // Gives the late result its chance to land. The new search is still in its pause, as the
        // clock has not moved, so the view must go on searching with no hits.
        QCoreApplication::processEvents();
        QVERIFY(results->isSearching());
        QVERIFY(results->hits().isEmpty());
        settle(*results);
        QCOMPARE(calls, 2);
        QVERIFY(!ids(results->hits()).contains(u"article-stale"_s));
        QCOMPARE(results->hits().first().id, u"article-sample-sushi"_s);
    }

    void aSyncEndsWithTheArticlesShown_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("a term typed as the sync lands") << true;
        QTest::newRow("the results shown as the sync lands") << false;
    }

    // A sync brings an article that matches the term. A search asked for at the first sight of the
    // sync's change (the search revision or the articles) goes over the articles shown after it,
    // and the view ends on the new article's hit rather than on "没有匹配的文章".
    void aSyncEndsWithTheArticlesShown()
    {
        QFETCH(bool, typed);
        const Article tides = TestArticle(u"a1"_s).title(u"潮汐与月亮"_s).paragraphs({u"正文"_s});
        QVERIFY(m_fixture.serve(Snapshot {1, {tides}, {}, {}}));
        // Replaces the guest store from init() with one that syncs from the service, so the
        // library holds just the served article.
        m_store = m_fixture.storeFor(m_fixture.token, u"synced"_s);
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->articles().size(), 1);
        // The typed case starts with a shorter term and completes it during the sync. The other
        // case has the full term from the start and asks again by being shown, so it is hidden
        // before the sync.
        auto results = view(typed ? u"灯塔守"_s : u"灯塔守望者"_s);
        settle(*results);
        QVERIFY(results->hits().isEmpty());
        if (!typed)
            results->hide();

        const Article lighthouse = TestArticle(u"a2"_s).title(u"灯塔守望者的一天"_s).paragraphs({u"正文"_s});
        m_fixture.service->library().putArticle(lighthouse);
        // The state before the sync, which the probe compares with to notice the first change.
        const qint64 revision = m_store->searchRevision();
        const QList<Article> before = m_store->articles();
        bool asked = false;
        QTimer probe;
        // A zero interval fires on each pass of the event loop, so the probe can look at the store
        // between the steps of the refresh that the test is waiting for.
        probe.setInterval(0);
        connect(&probe, &QTimer::timeout, this, [&] {
            // Either change is enough, since the revision and the articles need not change in the
            // same step. The flag makes the probe act only once.
            if (asked || (m_store->searchRevision() == revision && m_store->articles() == before))
                return;
            asked = true;
            if (typed)
                results->setTerm(u"灯塔守望者"_s);
            else
                results->show();
            // Ends the pause at once, so the search starts right at the change and not after the
            // sync is over.
            m_clock->advance(LibrarySearchResults::settleTime);
        });
        probe.start();
        TaskWaiter::wait(m_store->refresh());
        probe.stop();
        // Without this the test could pass although the probe had never seen a change.
        QVERIFY(asked);
        // settle() is not used here: the clock stands still from now on, so a view left waiting in
        // another pause would time out.
        QTRY_VERIFY(!results->isSearching());
        QCOMPARE(ids(results->hits()), QStringList {u"article-a2"_s});
        QVERIFY(!shows(*results, u"search-empty"_s));
        QVERIFY(shows(*results, u"search-results"_s));
    }

    // A pass that changes nothing shown (the service sends an article again as it was) lands while
    // a search waits: the search still ends, on the same hits, rather than "正在搜索书库" for ever.
    void aSyncThatChangesNothingShownLetsTheSearchEnd()
    {
        const Article tides = TestArticle(u"a1"_s).title(u"潮汐与月亮"_s).paragraphs({u"正文"_s});
        QVERIFY(m_fixture.serve(Snapshot {1, {tides}, {}, {}}));
        m_store = m_fixture.storeFor(m_fixture.token, u"unchanged"_s);
        TaskWaiter::wait(m_store->refresh());
        const QList<Article> shown = m_store->articles();
        QCOMPARE(shown.size(), 1);
        auto results = view(u"潮汐"_s);
        QVERIFY(results->isSearching());

        // Sends the same article again. The two checks after the refresh pin down the case: the
        // revision goes up while the list of articles stays equal.
        m_fixture.service->library().putArticle(tides);
        const qint64 revision = m_store->searchRevision();
        TaskWaiter::wait(m_store->refresh());
        QVERIFY(m_store->searchRevision() > revision);
        QCOMPARE(m_store->articles(), shown);
        settle(*results);
        QCOMPARE(ids(results->hits()), QStringList {u"article-a1"_s});
        QVERIFY(shows(*results, u"search-results"_s));
        QVERIFY(!shows(*results, u"search-progress"_s));
    }

    // Terms are compared as typed, without trimming: the added space starts a new search and
    // reaches the runner, though the hits come out the same.
    void trailingSpaceSearchesAgain()
    {
        auto results = view(u"咖啡"_s);
        settle(*results);
        const QList<LibraryHit> before = results->hits();
        QVERIFY(!before.isEmpty());
        results->setTerm(u"咖啡 "_s);
        QVERIFY(shows(*results, u"search-progress"_s));
        QVERIFY(!shows(*results, u"search-results"_s));
        settle(*results);
        QCOMPARE(results->hits(), before);
        QCOMPARE(m_searches, QStringList({u"咖啡"_s, u"咖啡 "_s}));
    }

    // A key typed and taken back within the pause shows the hits already found, and the search for
    // the other term never lands.
    void termTakenBackKeepsTheResults()
    {
        auto results = view(u"咖啡"_s);
        settle(*results);
        const QList<LibraryHit> before = results->hits();
        results->setTerm(u"咖啡豆"_s);
        QVERIFY(results->isSearching());
        results->setTerm(u"咖啡"_s);
        QVERIFY(!results->isSearching());
        QVERIFY(shows(*results, u"search-results"_s));
        // Taking the key back must cancel the pause for the other term. Advancing the clock
        // afterwards shows that nothing was left to fire.
        QCOMPARE(m_clock->waitingCount(), 0);
        m_clock->advance(LibrarySearchResults::settleTime);
        QCOMPARE(results->hits(), before);
        QCOMPARE(m_searches, QStringList {u"咖啡"_s});
    }

    void oneHit()
    {
        auto results = view(u"行道树如何给街道降温"_s);
        settle(*results);
        QCOMPARE(results->hits().size(), 1);
        QCOMPARE(results->findChild<QLabel *>(u"search-count"_s)->text(), u"找到 1 条结果"_s);
        const QModelIndex row = list(*results)->model()->index(0, 0);
        // The row's identifier is "search-" followed by the hit's id, and its accessible text
        // joins the title and the place of the match with a middle dot.
        QCOMPARE(row.data(LibraryHitModel::IdentifierRole).toString(), u"search-article-sample-street-trees"_s);
        QCOMPARE(row.data(Qt::AccessibleTextRole).toString(), u"城市里的树：行道树如何给街道降温 · 标题"_s);
    }

    // The line that says where a hit was found is never cut: a long author wraps onto more lines.
    void whereFoundLineWraps()
    {
        auto results = view(u"苏轼"_s);
        settle(*results);
        QVERIFY(!results->hits().isEmpty());
        LibraryHit hit = results->hits().first();
        const int width = 240;
        hit.field = u"正文"_s;
        const int oneLine = LibraryHitDelegate::labelHeight(hit, width);
        hit.field = u"正文 · "_s + QString(80, QChar(0x6797));
        const QFontMetrics caption(TextStyle::font(TextStyle::Caption));
        // At least this many more lines, whatever the breaks.
        const int more = (caption.horizontalAdvance(hit.field) - 1) / width;
        QVERIFY(more >= 2);
        // Each extra line may be one pixel less than the font's height, so the check does not
        // depend on exact line spacing.
        QVERIFY2(LibraryHitDelegate::labelHeight(hit, width) >= oneLine + more * (caption.height() - 1),
            qPrintable(u"%1 against %2"_s.arg(LibraryHitDelegate::labelHeight(hit, width)).arg(oneLine)));
    }

    void clickAndReturnActivate()
    {
        auto results = view(u"费曼"_s);
        settle(*results);
        QSignalSpy activated(results.get(), &LibrarySearchResults::hitActivated);
        QSignalSpy current(results.get(), &LibrarySearchResults::currentHitChanged);
        QListView *rows = list(*results);
        // Rows may be laid out only after the event loop has run, and the click needs a valid
        // rectangle. Mouse events of an item view go to its viewport, whose coordinates
        // visualRect() uses.
        QTRY_VERIFY(rows->visualRect(rows->model()->index(1, 0)).isValid());
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(1, 0)).center());
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).value<LibraryHit>(), results->hits().at(1));

        // Focusing a hit makes it current without activating it: the count goes from 1 to 3
        // through the two key presses alone.
        results->focusHit(results->hits().at(0).id);
        QCOMPARE(results->currentHit(), results->hits().at(0).id);
        QCOMPARE(current.last().at(0).toString(), results->hits().at(0).id);
        QTest::keyClick(rows, Qt::Key_Return);
        QTest::keyClick(rows, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(activated.size(), 3);
        QCOMPARE(activated.at(2).at(0).value<LibraryHit>(), results->hits().at(0));

        // The page keys move the current row a page at a time; all rows fit in one page here.
        QTest::keyClick(rows, Qt::Key_PageDown);
        QCOMPARE(results->currentHit(), results->hits().last().id);
        QTest::keyClick(rows, Qt::Key_PageUp);
        QCOMPARE(results->currentHit(), results->hits().first().id);
    }

    void grabs()
    {
        WidgetGrabs::inBothAppearances([&](bool dark) {
            auto searching = view(u"咖啡"_s);
            // This grab must come before settle() is called for the next view. The views share one
            // clock, so advancing it would end this view's pause as well.
            QVERIFY(WidgetGrabs::save(*searching, u"search-searching"_s, dark));
            auto empty = view(u"火星移民"_s);
            settle(*empty);
            QVERIFY(WidgetGrabs::save(*empty, u"search-empty"_s, dark));
            // A title, topics and passages.
            auto found = view(u"苏轼"_s);
            settle(*found);
            QSet<int> kinds;
            for (const LibraryHit &hit : found->hits())
                kinds.insert(int(hit.target.kind()));
            // The picture should hold a row for each of the three kinds of target, so the test
            // fails if the sample library no longer gives all of them for this term.
            QCOMPARE(kinds.size(), 3);
            QVERIFY(WidgetGrabs::save(*found, u"search-results"_s, dark));
        });
    }
};

// Widgets, fonts and grabs need a full application object, unlike a test of plain data. The moc
// file covers both Q_OBJECT classes defined in this source file.
QTEST_MAIN(TestSearchResults)
#include "tst_searchresults.moc"
