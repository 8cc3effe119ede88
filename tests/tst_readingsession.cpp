/*
 * Drives reading sessions through the window state and checks which progress saves reach the
 * service, when, and with what position and revision. A report from the reader starts a wait on
 * the fake clock; when it runs out, or when the reader goes back, finishes or closes, the position
 * is sent as a PUT. Time moves only when a test advances the clock, while HTTP replies arrive
 * through the event loop. Tests therefore poll for requests they expect, and let outstanding work
 * run before asserting that none was made. Each test starts with a new service, store and clock.
 */
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "FakeTaskClock.h"
#include "Library/Cache.h"
#include "Library/Pending.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Window/PelloryState.h"
#include "Window/ReadingSession.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// An empty list selects the three default paragraphs, so this function cannot build an article
// without blocks; withoutBlocks() does that.
Article article(const QString &id, QList<ArticleBlock> blocks = {})
{
    if (!blocks.isEmpty())
        return TestArticle(id).blocks(std::move(blocks));
    // "café" with a separate combining accent: 5 scalars as written, 4 once composed.
    return TestArticle(id).paragraphs({u"第一段"_s, u"第二段"_s, u"cafe\u0301"_s});
}

Article withoutBlocks(const QString &id)
{
    Article value = article(id);
    value.blocks.clear();
    return value;
}
} // namespace

// Reading sessions over real HTTP against the fake reading service and a real SQLite cache, with
// a fake clock for the 0.38-second wait.
class TestReadingSession : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // These two are references to the fixture's own pointers, so they follow when the fixture
    // starts or stops, and assigning to m_store replaces the fixture's store. The fixture has to
    // be declared before them.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    std::unique_ptr<FakeTaskClock> m_clock;

    // The saves the service has received for one article, oldest first, so last() is the newest.
    QList<FakeReadingService::Request> puts(const QByteArray &id = "a1") const
    {
        return m_service->requests("PUT", "/v1/progress/" + id);
    }

    // The state receives plain pointers to the store and the clock, so it must be gone before
    // cleanup() releases them. Keeping it in a local variable of the test ensures that.
    std::unique_ptr<PelloryState> window()
    {
        return std::make_unique<PelloryState>(m_store.get(), nullptr, m_clock.get());
    }

    // Lets every queued event and finished reply run, so that a request that should not be made
    // would have been.
    void settle()
    {
        // A request made now reaches the service before the round trip of a library call ends.
        TaskWaiter::wait(m_store->refresh());
        QCoreApplication::processEvents();
    }

private slots:
    // Runs before each test and each data row. The article a1 comes first because the tests open
    // it with articles().first(), and "empty" has no blocks to point a position at.
    void init()
    {
        m_clock = std::make_unique<FakeTaskClock>();
        QVERIFY(m_fixture.start(Snapshot {1, {article(u"a1"_s), withoutBlocks(u"empty"_s), article(u"a2"_s)}, {}, {}}));
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->articles().size(), 3);
    }

    void cleanup()
    {
        m_fixture.stop();
        m_clock.reset();
    }

    // Opening an article that has no progress records its first block at offset 0. An article
    // without blocks offers no position, so opening it sends nothing.
    void firstOpenSavesTheFirstBlock()
    {
        auto state = window();
        state->openReader(withoutBlocks(u"empty"_s));
        state->goBack();
        state->openReader(m_store->articles().first());
        QTRY_COMPARE(puts().size(), 1);
        const QJsonObject body = puts().first().json();
        QCOMPARE(body.value(u"blockId"_s).toString(), u"b1"_s);
        QCOMPARE(body.value(u"offset"_s).toInteger(), 0);
        QCOMPARE(body.value(u"finished"_s).toBool(), false);
        // Zero, because no progress had been saved for this article before.
        QCOMPARE(body.value(u"baseRevision"_s).toInteger(), 0);
        // A stray request has to be given time to arrive, or the two checks below would pass too
        // early.
        settle();
        QVERIFY(puts("empty").isEmpty());
        QCOMPARE(puts().size(), 1);
    }

    // The saved progress belongs to version v0, not to the version being opened. Its block, offset
    // and finished flag are dropped, but its revision is kept.
    void anotherVersionsProgressStartsAtTheTop()
    {
        m_service->library().putProgress(
            ReadingProgress {u"a1"_s, u"v0"_s, u"b2"_s, 7, true, u"2026-01-01T00:00:00Z"_s, 4});
        TaskWaiter::wait(m_store->refresh());
        // Read back from the store and not assumed to be the 4 passed in above.
        const qint64 revision = m_store->progress().value(u"a1"_s).revision;
        QVERIFY(revision > 0);
        auto state = window();
        state->openReader(m_store->articles().first());
        const std::shared_ptr<ReadingSession> session = state->currentSession();
        QVERIFY(!session->blockID());
        QCOMPARE(session->offset(), 0);
        QVERIFY(!session->finished());
        // Later saves must build on the revision already known, even though the position starts
        // afresh.
        QCOMPARE(session->baseRevision(), revision);
        QCOMPARE(session->actionRevision(), revision);
        settle();
        // Unlike a first opening, this sends nothing: progress exists, if only for another
        // version.
        QVERIFY(puts().isEmpty());
    }

    // Each report restarts the wait, so only the last one is saved. Reports come at 0, 100 and 200
    // ms, which makes the save due at 200 + 380 = 580 ms: nothing is sent at 579, and one request
    // goes out at 580.
    void threeReportsMakeOneSave()
    {
        auto state = window();
        state->openReader(m_store->articles().first());
        QTRY_COMPARE(puts().size(), 1);
        const std::shared_ptr<ReadingSession> session = state->currentSession();
        // Waits for the answer to the opening save, so that it cannot change the revision or the
        // counts while the reports are made.
        QTRY_VERIFY(session->baseRevision() > 0);
        const qsizetype sleepsBefore = m_clock->history().size();

        state->update(session, u"b1"_s, 1);
        m_clock->advance(100ms);
        state->update(session, u"b2"_s, 2);
        m_clock->advance(100ms);
        state->update(session, u"b2"_s, 3);
        // One wait remains, as each new report cancelled the one before it.
        QCOMPARE(m_clock->waitingCount(), 1);
        m_clock->advance(379ms);
        settle();
        QCOMPARE(puts().size(), 1);
        m_clock->advance(1ms);
        QTRY_COMPARE(puts().size(), 2);
        const QJsonObject body = puts().last().json();
        QCOMPARE(body.value(u"blockId"_s).toString(), u"b2"_s);
        QCOMPARE(body.value(u"offset"_s).toInteger(), 3);
        QCOMPARE(body.value(u"baseRevision"_s).toInteger(), session->actionRevision());
        const QList<FakeTaskClock::Duration> sleeps = m_clock->history().mid(sleepsBefore);
        // The clock's history includes cancelled waits, so three reports leave three entries of
        // the full delay although only the last ran out.
        QCOMPARE(sleeps, QList<FakeTaskClock::Duration>(3, ReadingSession::saveDelay));
        settle();
        QCOMPARE(puts().size(), 2);
    }

    void goingBackSavesAtOnce()
    {
        auto state = window();
        state->openReader(m_store->articles().first());
        QTRY_COMPARE(puts().size(), 1);
        const std::shared_ptr<ReadingSession> session = state->currentSession();
        state->update(session, u"b2"_s, 2);
        // 200 ms is short of the 380 ms delay, so a save seen after this comes from going back and
        // not from the wait.
        m_clock->advance(200ms);
        state->goBack();
        QCOMPARE(m_clock->waitingCount(), 0);
        // The session stops being dirty as soon as the save is handed over, before the service has
        // answered.
        QVERIFY(!session->dirty());
        QTRY_COMPARE(puts().size(), 2);
        QCOMPARE(puts().last().json().value(u"offset"_s).toInteger(), 2);
        // Goes well past the original delay to show that the cancelled wait does not send the
        // position a second time.
        m_clock->advance(1s);
        settle();
        QCOMPARE(puts().size(), 2);
    }

    // Finishing replaces a waiting position with the end of the article and sends it at once. From
    // then on the session takes no more reports.
    void finishingSendsTheEndAndIgnoresLaterReports()
    {
        auto state = window();
        state->openReader(m_store->articles().first());
        QTRY_COMPARE(puts().size(), 1);
        const std::shared_ptr<ReadingSession> session = state->currentSession();
        QSignalSpy finished(session.get(), &ReadingSession::finishedChanged);
        state->update(session, u"b1"_s, 2);
        // finishAction() returns something to call, hence the second pair of parentheses. Once the
        // article is finished it returns an empty value, as checked below.
        state->finishAction()();
        QCOMPARE(finished.size(), 1);
        QVERIFY(session->finished());
        QCOMPARE(m_clock->waitingCount(), 0);
        QVERIFY(!state->finishAction());
        QTRY_COMPARE(puts().size(), 2);
        const QJsonObject body = puts().last().json();
        QCOMPARE(body.value(u"blockId"_s).toString(), u"b3"_s);
        // The end of the last block, counted on the composed text: "café" is 4 there, not the 5
        // scalars it was written with.
        QCOMPARE(body.value(u"offset"_s).toInteger(), 4);
        QCOMPARE(body.value(u"finished"_s).toBool(), true);

        state->update(session, u"b1"_s, 1);
        QCOMPARE(m_clock->waitingCount(), 0);
        QVERIFY(!session->dirty());
        // The report above was ignored and left nothing dirty, so flushing has nothing to send.
        state->flush(session);
        settle();
        QCOMPARE(puts().size(), 2);
    }

    // A finishing mark settles when the service has answered a save and the progress lies above
    // the mark but not above that answer. With a mark at 5 and an answer of 6, only revision 6
    // settles it: 5 is too old and 7 is too new. Until it settles, the session stays finished
    // whatever the progress says.
    void resolveFinish_data()
    {
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<int>("progressStep");
        QTest::addColumn<bool>("sameVersion");
        QTest::addColumn<bool>("progressFinished");
        QTest::addColumn<bool>("settled");
        QTest::addColumn<bool>("finished");

        // The mark rests on revision R-1; the store's progress has revision R-1+step.
        QTest::newRow("not beyond the mark") << true << 0 << true << false << false << true;
        QTest::newRow("no answer from the service yet") << false << 1 << true << false << false << true;
        QTest::newRow("settled, cleared elsewhere") << true << 1 << true << false << true << false;
        QTest::newRow("settled, finished") << true << 1 << true << true << true << true;
        // Progress of another version settles the mark, but its finished flag says nothing about
        // the version opened here.
        QTest::newRow("settled by another version") << true << 1 << false << true << true << false;
        QTest::newRow("beyond what the service answered") << true << 2 << true << false << false << true;
    }

    void resolveFinish()
    {
        QFETCH(bool, acknowledged);
        QFETCH(int, progressStep);
        QFETCH(bool, sameVersion);
        QFETCH(bool, progressFinished);
        const Article opened = m_store->articles().first();
        // The service's answer to one save of this store makes the resolved revision.
        qint64 resolved = 6;
        // Without an answer the value stays 6, which puts the mark at 5 and the row's progress at
        // 6. With one, both follow the revision the service returned.
        if (acknowledged) {
            const std::optional<ReadingProgress> saved
                = TaskWaiter::wait(m_store->saveProgress(opened, u"b1"_s, 0, false, 0));
            QVERIFY(saved);
            resolved = saved->revision;
            QCOMPARE(m_store->resolvedRevision(opened.id), resolved);
        } else {
            QVERIFY(!m_store->resolvedRevision(opened.id));
        }
        const qint64 base = resolved - 1;
        // Finished progress in the opened version, together with the mark passed below, puts the
        // session in the state it has just after finishing.
        const ReadingProgress stored {opened.id, opened.versionId, u"b3"_s, 4, true, {}, base};
        const auto session = ReadingSession::create(opened, stored, base, LibraryScope::of(*m_store));
        QVERIFY(session->finished());
        QCOMPARE(session->finishingFromRevision(), base);

        // Having no progress at all leaves the mark in place.
        session->resolveFinish(m_store.get(), std::nullopt);
        QCOMPARE(session->finishingFromRevision(), base);
        const ReadingProgress progress {opened.id, sameVersion ? opened.versionId : u"v2"_s, u"b1"_s, 0,
            progressFinished, {}, base + progressStep};
        session->resolveFinish(m_store.get(), progress);
        QTEST(!session->finishingFromRevision().has_value(), "settled");
        QTEST(session->finished(), "finished");
    }

    // After signing out, a session opened earlier must send nothing, whether through its running
    // wait or through a direct call.
    void signedOutWritesNothing()
    {
        auto state = window();
        state->openReader(m_store->articles().first());
        QTRY_COMPARE(puts().size(), 1);
        const std::shared_ptr<ReadingSession> session = state->currentSession();
        state->update(session, u"b2"_s, 1);
        QCOMPARE(m_clock->waitingCount(), 1);
        TaskWaiter::wait(m_store->installSession(m_service->url(), {}, std::nullopt, std::nullopt));
        QVERIFY(m_store->token().isEmpty());
        // Counted after the sign-out, so that only requests caused by the old session can change
        // the number.
        const qsizetype before = m_service->requests().size();

        // Lets the wait that began before the sign-out run out. The calls after it then try each
        // remaining way to write.
        m_clock->advance(1s);
        state->update(session, u"b2"_s, 2);
        QCOMPARE(m_clock->waitingCount(), 0);
        state->flush(session);
        state->save(session, u"b1"_s, 0, false, 0);
        state->finish(session);
        QCoreApplication::processEvents();
        QTest::qWait(0);
        QCOMPARE(m_service->requests().size(), before);
    }

    // The text in each row selects the branches below: "waiting" and "closing" report a position
    // before the library changes, while "reported" and "finished" act after it.
    void aSampleReaderLeftOpenWritesNothing_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("a position waiting for its save") << u"waiting"_s;
        QTest::newRow("a position reported afterwards") << u"reported"_s;
        QTest::newRow("marked finished afterwards") << u"finished"_s;
        QTest::newRow("the window closing on a waiting position") << u"closing"_s;
    }

    // Saving the settings unchanged leaves the sample library for the signed-out library it was
    // opened from: the same address, the same (empty) token, another library. The sample reader
    // still open writes nothing into it, and the sample library keeps what it held.
    void aSampleReaderLeftOpenWritesNothing()
    {
        QFETCH(QString, then);
        m_store = m_fixture.offlineStore(u"offline"_s);
        m_store->startGuest();
        const Article sample = m_store->articles().first();
        // The reported position uses the second block, so it differs from the one recorded on
        // opening.
        QVERIFY(sample.blocks.size() > 1);
        auto state = window();
        state->openReader(sample);
        // Opening records the top of the article, in the sample library.
        QTRY_VERIFY(m_store->progress().contains(sample.id));
        // Copied before the switch, to be compared once the sample library is open again.
        const ReadingProgress kept = m_store->progress().value(sample.id);
        const std::shared_ptr<ReadingSession> session = state->currentSession();
        const QString second = sample.blocks.at(1).id;
        // Leaves a save waiting while the library changes underneath it.
        if (then == "waiting"_L1 || then == "closing"_L1)
            state->update(session, second, 3);

        QCOMPARE(TaskWaiter::wait(m_store->configure(m_store->serviceURL(), QString())), QString());
        QVERIFY(!m_store->isGuest());
        QVERIFY(m_store->cache());
        if (then == "reported"_L1)
            state->update(session, second, 5);
        else if (then == "finished"_L1)
            state->finish(session);
        else if (then == "closing"_L1)
            state.reset();
        // A wait that survived the switch would run out here and write its position.
        m_clock->advance(1s);
        QCoreApplication::processEvents();
        QVERIFY(!m_store->progress().contains(sample.id));
        using Queue = QMap<QString, Pending>;
        // A write could also sit in the cache, queued for sending, without showing in the
        // progress. A missing entry counts as an empty queue.
        QVERIFY(!m_store->cache()->get<Queue>(u"pending"_s).value_or(Queue()).contains(sample.id));

        // Going back to the samples shows that the position at offset 3 or 5, or the finished
        // mark, was not written there either.
        m_store->startGuest();
        QCOMPARE(m_store->progress().value(sample.id), kept);
    }

    // The window goes (a new library, a closed window) while a save waits at the service: the
    // save still ends in the session it holds, and nothing touches the window.
    void windowGoneWhileASaveIsHeld()
    {
        // Makes the service receive saves for a1 but withhold its answers until releaseAll() is
        // called.
        FakeReadingService::Knob held;
        held.method = "PUT";
        held.path = "/v1/progress/a1";
        held.hold = true;
        m_service->addKnob(held);
        auto state = window();
        state->openReader(m_store->articles().first());
        // A weak pointer, so that the test does not keep the session alive itself; its expiry then
        // shows that the last save has let go of it.
        std::weak_ptr<ReadingSession> session = state->currentSession();
        state->update(state->currentSession(), u"b2"_s, 2);
        QTRY_COMPARE(m_service->heldCount(), 1);
        state.reset();
        // The close flushed the waiting position: its save is on its way as well.
        QVERIFY(!session.expired());
        QCOMPARE(m_clock->waitingCount(), 0);
        // Each save waits at the service in turn.
        QTRY_VERIFY((m_service->releaseAll(), session.expired()));
        // Offset 2 comes from the second save, sent when the window closed; the opening save had
        // offset 0.
        QTRY_COMPARE(m_store->progress().value(u"a1"_s).offset, 2);
    }
};

// No widgets are used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestReadingSession)
#include "tst_readingsession.moc"
