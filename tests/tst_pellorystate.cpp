/*
 * Replays short command scripts against a PelloryState built over a fixture store and compares the
 * resulting trail, focus, filter and title with a table. Helpers in the unnamed namespace turn
 * those values into plain text, so a row stays readable and a mismatch prints clearly. Separate
 * tests cover capture requests, the stored font size, page turns and the reading actions. The
 * store is started and stopped around every test function and data row, while the fake clock and
 * the font size setting outlive them, so the tests that write the setting also remove it.
 */
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "FakeTaskClock.h"
#include "StartedStore.h"
#include "TestArticle.h"
#include "Window/PelloryState.h"
#include "Window/ReadingSession.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
// Articles differ only in their id. The evidence step in run() quotes the first two characters of
// this paragraph, so the two texts have to change together.
Article article(const QString &id)
{
    return TestArticle(id).paragraphs({u"第一段"_s});
}

// Gives a field the spelling used by the "focus" steps, so row a1 becomes "row:a1". No field
// becomes "-", which keeps it apart from the empty text returned for an unhandled kind.
QString fieldText(const std::optional<PelloryState::Field> &field)
{
    if (!field)
        return u"-"_s;
    switch (field->kind) {
    case PelloryState::Field::Kind::Row:
        return u"row:"_s + field->id;
    case PelloryState::Field::Kind::Library:
        return u"library"_s;
    case PelloryState::Field::Kind::Reading:
        return u"reading"_s;
    }
    return {};
}

// Lists the kinds from the bottom of the trail to the top, for example "allReading,reader". Ids
// are left out, so a row can't tell two articles apart, and an empty trail gives an empty string.
QString trailText(const QList<Destination> &trail)
{
    QStringList kinds;
    for (const Destination &entry : trail) {
        switch (entry.kind()) {
        case Destination::Kind::Article:
            kinds << u"article"_s;
            break;
        case Destination::Kind::Reader:
            kinds << u"reader"_s;
            break;
        case Destination::Kind::Topic:
            kinds << u"topic"_s;
            break;
        case Destination::Kind::Evidence:
            kinds << u"evidence"_s;
            break;
        case Destination::Kind::AllReading:
            kinds << u"allReading"_s;
            break;
        }
    }
    return kinds.join(u',');
}

// Used for both the steps and the expected column. Any name but the two fixed ones is taken as a
// folder, so a misspelt "archived" becomes a folder filter instead of an error.
CollectionFilter filterNamed(const QString &name)
{
    if (name == "archived"_L1)
        return CollectionFilter::archived();
    if (name == "active"_L1)
        return CollectionFilter::active();
    return CollectionFilter::folder(name);
}
} // namespace

// The main window's state on its own, without any widget, over a real store.
class TestPelloryState : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // A reference to the fixture's owning pointer, so it follows every restart of the store. It
    // must stay declared after m_fixture, because members are initialised in declaration order.
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    FakeTaskClock m_clock;

    // One step of a table row: "select:<shelf>[:<filter>]", "libraryQuery:<text>", "focus:<field>",
    // "push:<kind>", "back", "search", "open", "openReplacing", "turn".
    void run(PelloryState &state, const QString &step)
    {
        // "focus:row:a1" splits into "focus", "row" and "a1". The text of a step can't itself
        // contain a colon, and value() returns an empty string for a part that is absent.
        const QStringList parts = step.split(u':');
        const QString &verb = parts.first();
        if (verb == "select"_L1) {
            const Shelf shelf = parts.value(1) == "library"_L1 ? Shelf::Library
                : parts.value(1) == "topics"_L1                ? Shelf::Topics
                                                               : Shelf::Home;
            // A step without a third part passes the active filter, so "select:home" and
            // "select:home:active" are the same call.
            state.select(shelf, parts.size() > 2 ? filterNamed(parts.value(2)) : CollectionFilter::active());
        } else if (verb == "libraryQuery"_L1) {
            state.setLibraryQuery(parts.value(1));
        } else if (verb == "focus"_L1) {
            state.setFocus(parts.value(1) == "row"_L1 ? PelloryState::Field::row(parts.value(2))
                    : parts.value(1) == "reading"_L1  ? PelloryState::Field::reading()
                                                      : PelloryState::Field::library());
        } else if (verb == "push"_L1) {
            // value() returns a temporary here; binding it to a const reference keeps it alive to
            // the end of the block.
            const QString &kind = parts.value(1);
            if (kind == "article"_L1)
                state.push(Destination::article(u"a1"_s));
            else if (kind == "topic"_L1)
                state.push(Destination::topic(u"t1"_s));
            else if (kind == "evidence"_L1)
                state.push(Destination::evidence(Evidence {u"a1"_s, u"v1"_s, u"b1"_s, 0, u"第一"_s}));
            else
                state.push(Destination::allReading());
        } else if (verb == "back"_L1) {
            state.goBack();
        } else if (verb == "search"_L1) {
            state.search();
        } else if (verb == "open"_L1) {
            state.openReader(article(u"a1"_s), false);
        } else if (verb == "openReplacing"_L1) {
            state.openReader(article(u"a1"_s), true);
        } else if (verb == "turn"_L1) {
            state.turnPage(ArticlePageTurn::Direction::Next);
        } else {
            // By default QFAIL leaves only run(), so the loop in trail() goes on with the next
            // step, but the row is already recorded as failed.
            QFAIL(qPrintable(u"unknown step "_s + step));
        }
    }

private slots:
    void initTestCase()
    {
        // Points QStandardPaths at its test locations. It comes first so that every later path
        // lookup sees the switch.
        QStandardPaths::setTestModeEnabled(true);
        // A size left behind by an interrupted run would otherwise be picked up by the first state
        // built.
        QSettings().remove(PelloryState::fontSizeKey.toString());
    }

    // Runs before every data row too, so no row sees store changes made by another. The one
    // article has the id that the steps open.
    void init() { QVERIFY(m_fixture.start(Snapshot {1, {article(u"a1"_s)}, {}, {}})); }

    // The states are locals of the test functions and are gone by now, so the store outlives each
    // of them.
    void cleanup() { m_fixture.stop(); }

    void trail_data()
    {
        // The first column is the script, the others describe the state after its last step.
        // trail() looks the columns up by name and type, so a rename has to be made in both
        // places.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("trail");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("returnFocus");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("searchRequest");
        QTest::addColumn<bool>("pageTurn");
        QTest::addColumn<QString>("title");

        QTest::newRow("initial") << QStringList {} << u""_s << u"-"_s << u"-"_s << u"active"_s << 0 << false
                                 << u"砚舍"_s;
        // No step sets a focus here: the non-empty query alone makes the library field the one to
        // return to. The third row drops the query and expects nothing to be saved.
        QTest::newRow("library query saved on push")
            << QStringList {u"select:library"_s, u"libraryQuery:岛"_s, u"push:article"_s} << u"article"_s << u"-"_s
            << u"library"_s << u"active"_s << 0 << false << u"收藏详情"_s;
        QTest::newRow("library query restored on back")
            << QStringList {u"select:library"_s, u"libraryQuery:岛"_s, u"push:article"_s, u"back"_s} << u""_s
            << u"library"_s << u"-"_s << u"active"_s << 0 << false << u"全部收藏"_s;
        QTest::newRow("empty library query restores nothing")
            << QStringList {u"select:library"_s, u"push:article"_s, u"back"_s} << u""_s << u"-"_s << u"-"_s
            << u"active"_s << 0 << false << u"全部收藏"_s;
        QTest::newRow("all-reading focus saved")
            << QStringList {u"push:allReading"_s, u"focus:reading"_s, u"open"_s} << u"allReading,reader"_s << u"-"_s
            << u"reading"_s << u"active"_s << 0 << false << u"阅读"_s;
        // The reading list's focus was saved when the reader opened. The focus on row a1 belongs
        // to a deeper page, so the topic push clears it without overwriting what was saved.
        QTest::newRow("deeper pages keep it")
            << QStringList {u"push:allReading"_s, u"focus:reading"_s, u"open"_s, u"focus:row:a1"_s, u"push:topic"_s}
            << u"allReading,reader,topic"_s << u"-"_s << u"reading"_s << u"active"_s << 0 << false
            << u"知识条目"_s;
        // Going back moves the saved field into the focus and empties the saved slot, so a second
        // back has nothing left to restore.
        QTest::newRow("back to the list restores and clears it")
            << QStringList {u"push:allReading"_s, u"focus:reading"_s, u"open"_s, u"back"_s} << u"allReading"_s
            << u"reading"_s << u"-"_s << u"active"_s << 0 << false << u"全部在读"_s;
        QTest::newRow("back once more restores nothing")
            << QStringList {u"push:allReading"_s, u"focus:reading"_s, u"open"_s, u"back"_s, u"back"_s} << u""_s
            << u"-"_s << u"-"_s << u"active"_s << 0 << false << u"砚舍"_s;
        // The filter passed with the home shelf is ignored, and the one chosen for the library
        // survives the visit.
        QTest::newRow("home keeps the filter")
            << QStringList {u"select:library:archived"_s, u"select:home:旅行"_s} << u""_s << u"-"_s << u"-"_s
            << u"archived"_s << 0 << false << u"砚舍"_s;
        QTest::newRow("library takes the filter")
            << QStringList {u"select:library:旅行"_s} << u""_s << u"-"_s << u"-"_s << u"旅行"_s << 0 << false
            << u"全部收藏"_s;
        // The archived filter is still set on the home shelf; it is the search that switches to
        // the library, resets the filter and raises the request number to 1.
        QTest::newRow("search from home resets the filter")
            << QStringList {u"select:library:archived"_s, u"select:home"_s, u"search"_s} << u""_s << u"-"_s
            << u"-"_s << u"active"_s << 1 << false << u"全部收藏"_s;
        // Already on the library, so the search only empties the trail and leaves the filter
        // alone. The second search changes nothing else, yet the number goes to 2, which makes a
        // repeated request noticeable.
        QTest::newRow("search on the library keeps it")
            << QStringList {u"select:library:archived"_s, u"push:topic"_s, u"search"_s, u"search"_s} << u""_s
            << u"-"_s << u"-"_s << u"archived"_s << 2 << false << u"全部收藏"_s;
        QTest::newRow("reader on the topics shelf")
            << QStringList {u"select:topics"_s, u"open"_s} << u"reader"_s << u"-"_s << u"-"_s << u"active"_s << 0
            << false << u"阅读"_s;
        QTest::newRow("topics shelf") << QStringList {u"select:topics"_s} << u""_s << u"-"_s << u"-"_s
                                      << u"active"_s << 0 << false << u"知识"_s;
        QTest::newRow("evidence") << QStringList {u"open"_s, u"push:evidence"_s} << u"reader,evidence"_s << u"-"_s
                                  << u"-"_s << u"active"_s << 0 << false << u"核对原文"_s;
        QTest::newRow("page turn") << QStringList {u"open"_s, u"turn"_s} << u"reader"_s << u"-"_s << u"-"_s
                                   << u"active"_s << 0 << true << u"阅读"_s;
        // A pending turn belongs to the page on top, so it is dropped as soon as the trail
        // changes, whether by a push or by a back.
        QTest::newRow("page turn dropped by a push")
            << QStringList {u"open"_s, u"turn"_s, u"push:topic"_s} << u"reader,topic"_s << u"-"_s << u"-"_s
            << u"active"_s << 0 << false << u"知识条目"_s;
        QTest::newRow("page turn dropped by back") << QStringList {u"open"_s, u"turn"_s, u"back"_s} << u""_s
                                                   << u"-"_s << u"-"_s << u"active"_s << 0 << false << u"砚舍"_s;
        // The status page was opened from a focused search row; the reader that replaces it must
        // still bring the user back to that row.
        QTest::newRow("replacing keeps the saved focus")
            << QStringList {u"select:library"_s, u"focus:row:a1"_s, u"push:article"_s, u"openReplacing"_s}
            << u"reader"_s << u"-"_s << u"row:a1"_s << u"active"_s << 0 << false << u"阅读"_s;
        QTest::newRow("and back restores it")
            << QStringList {u"select:library"_s, u"focus:row:a1"_s, u"push:article"_s, u"openReplacing"_s,
                   u"back"_s}
            << u""_s << u"row:a1"_s << u"-"_s << u"active"_s << 0 << false << u"全部收藏"_s;
        // With no page to replace, the call acts as an ordinary open and saves the focus, unlike
        // the rows above, where the earlier push had already saved it.
        QTest::newRow("replacing on an empty trail pushes")
            << QStringList {u"select:library"_s, u"focus:library"_s, u"openReplacing"_s} << u"reader"_s << u"-"_s
            << u"library"_s << u"active"_s << 0 << false << u"阅读"_s;
    }

    void trail()
    {
        QFETCH(QStringList, steps);
        PelloryState state(m_store.get(), nullptr, &m_clock);
        // Attached before the first step so that no title change is missed. A script that never
        // changes the title leaves the spy empty, and the final comparison then falls back to the
        // home title.
        QSignalSpy titles(&state, &PelloryState::titleChanged);
        for (const QString &step : std::as_const(steps))
            run(state, step);
        QTEST(trailText(state.trail()), "trail");
        QTEST(fieldText(state.focus()), "focus");
        QTEST(fieldText(state.returnFocus()), "returnFocus");
        QFETCH(QString, filter);
        // Compared as a filter and not as text, by building the expected one with the same helper
        // the steps use.
        QCOMPARE(state.filter(), filterNamed(filter));
        QTEST(state.searchRequest(), "searchRequest");
        QTEST(state.pageTurn().has_value(), "pageTurn");
        QTEST(state.title(), "title");
        // Every change of the title was announced.
        QCOMPARE(titles.isEmpty() ? u"砚舍"_s : titles.last().first().toString(), state.title());
    }

    void captureRequestFollowsTheSession()
    {
        PelloryState signedIn(m_store.get(), nullptr, &m_clock);
        signedIn.requestCapture();
        QVERIFY(signedIn.presentingCapture());
        QVERIFY(!signedIn.showingLogin());

        // Declared before the state that borrows it, so it is destroyed after that state. With
        // this store the same request leads to the login instead of the capture sheet.
        auto signedOut = m_fixture.storeFor(QString(), u"out"_s);
        PelloryState state(signedOut.get(), nullptr, &m_clock);
        state.requestCapture();
        QVERIFY(!state.presentingCapture());
        QVERIFY(state.showingLogin());
    }

    void fontSizeSetting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("size");
        // An invalid QVariant stands for a missing setting. Finite values above the range are
        // clamped, 45 to 30, while infinity, NaN and text fall back to 20, so infinity doesn't end
        // up at the upper limit.
        QTest::newRow("none") << QVariant() << 20.0;
        QTest::newRow("kept") << QVariant(17.0) << 17.0;
        QTest::newRow("too large") << QVariant(45.0) << 30.0;
        QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 20.0;
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << 20.0;
        QTest::newRow("text") << QVariant(u"groß"_s) << 20.0;
    }

    void fontSizeSetting()
    {
        QFETCH(QVariant, stored);
        // Each row writes or removes the key before building its state, so the result doesn't
        // depend on the row before it.
        if (stored.isValid())
            QSettings().setValue(PelloryState::fontSizeKey.toString(), stored);
        else
            QSettings().remove(PelloryState::fontSizeKey.toString());
        PelloryState state(m_store.get(), nullptr, &m_clock);
        QTEST(state.fontSize(), "size");
        QSettings().remove(PelloryState::fontSizeKey.toString());
    }

    void fontCommandsStayInRange()
    {
        QSettings().setValue(PelloryState::fontSizeKey.toString(), 29.0);
        PelloryState state(m_store.get(), nullptr, &m_clock);
        // Starts at 29, so the first step reaches 30 and the second has to stay there. The trail
        // is empty, which shows that the command works even while canChangeFont is false.
        state.readingActions().changeFont(1);
        state.readingActions().changeFont(1);
        QCOMPARE(state.fontSize(), 30.0);
        // The clamped size is what gets saved, not just what the state reports.
        QCOMPARE(QSettings().value(PelloryState::fontSizeKey.toString()).toDouble(), 30.0);
        // Twenty single steps down from 30 would reach 10, well past the lower limit of 13.
        for (int step = 0; step < 20; ++step)
            state.changeFont(-1);
        QCOMPARE(state.fontSize(), 13.0);
        QSettings().remove(PelloryState::fontSizeKey.toString());
    }

    void pageTurnsAreDistinct()
    {
        PelloryState state(m_store.get(), nullptr, &m_clock);
        QSignalSpy turns(&state, &PelloryState::pageTurnChanged);
        state.turnPage(ArticlePageTurn::Direction::Next);
        // Copied before the second turn replaces the pending one. Both go in the same direction,
        // so only the id lets a listener tell a repeated turn from the one it has handled.
        const ArticlePageTurn first = *state.pageTurn();
        state.turnPage(ArticlePageTurn::Direction::Next);
        QCOMPARE(turns.size(), 2);
        QVERIFY(state.pageTurn()->id != first.id);
        QCOMPARE(state.pageTurn()->direction, ArticlePageTurn::Direction::Next);
    }

    void actionsFollowTheTrailAndTheFinishedMark()
    {
        PelloryState state(m_store.get(), nullptr, &m_clock);
        QSignalSpy announced(&state, &PelloryState::readingActionsChanged);
        QVERIFY(!state.readingActions().canGoBack);
        QVERIFY(!state.readingActions().canChangeFont);
        // An empty function means the action isn't available, so callers test it before calling.
        QVERIFY(!state.readingActions().finish);

        state.openReader(article(u"a1"_s));
        QVERIFY(announced.size() >= 1);
        // A copy taken while the article is unfinished, kept on purpose so its finish function can
        // be called again after the mark is set.
        ReadingActions actions = state.readingActions();
        QVERIFY(actions.canGoBack);
        QVERIFY(actions.canChangeFont);
        QVERIFY(actions.finish);

        // Opening the reader may announce more than once, so the count is taken here to prove that
        // finishing announces exactly once.
        const qsizetype before = announced.size();
        actions.finish();
        QVERIFY(state.currentSession()->finished());
        QCOMPARE(announced.size(), before + 1);
        QVERIFY(!state.readingActions().finish);
        // An action taken before the mark does nothing once it is set.
        actions.finish();

        state.push(Destination::topic(u"t1"_s));
        // Font changes follow the page on top: a topic page turns them off although a reader lies
        // beneath it, and an evidence page turns them on again.
        QVERIFY(!state.readingActions().canChangeFont);
        state.push(Destination::evidence(Evidence {}));
        QVERIFY(state.readingActions().canChangeFont);
        QVERIFY(!state.readingActions().finish);
    }
};

// Creates a QCoreApplication, which is enough because nothing here needs a widget. The moc include
// below is required since the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPelloryState)
#include "tst_pellorystate.moc"
