/*
 * Runs a PelloryState against a fake reading service, a fake clock and a fake Apple credential
 * provider, so that timing and answers are under the tests' control. A test seeds the service
 * through open(), builds a state on the resulting store, then moves the clock or the window phase.
 * It judges the outcome by the requests the service recorded and by the sleeps pending on the
 * clock. A pending sleep also serves as the sign that a refresh pass has ended, which makes the
 * exact request counts taken after it reliable.
 */
#include "FakeAppleCredentialProvider.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "FakeTaskClock.h"
#include "Library/AccountCalls.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Window/PelloryState.h"
#include "Window/ReadingSession.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Only a "ready" article gets a paragraph; with other status words the block list starts empty.
Article article(const QString &id, const QString &status, const QString &knowledge)
{
    return TestArticle(id).status(status).knowledge(knowledge).paragraphs(
        status == "ready"_L1 ? QStringList {u"第一段"_s} : QStringList {});
}
} // namespace

// The window's tasks: polling, the check on activation, the save on leaving the active phase.
class TestWindowTasks : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // These references alias the fixture's own pointers, so assigning m_store in open() replaces
    // the store that m_fixture.stop() deals with. They must stay declared after m_fixture.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    std::unique_ptr<FakeTaskClock> m_clock;
    FakeAppleCredentialProvider m_apple;

    // Counts both routes because a refresh may arrive as either one. Tests compare differences
    // between two counts, so it doesn't matter which was used.
    int syncs() const
    {
        int count = 0;
        for (const FakeReadingService::Request &request : m_service->requests())
            count += request.route() == "/v1/sync" || request.route() == "/v1/library";
        return count;
    }

    void open(const QString &token, const QList<Article> &articles)
    {
        m_service->library().seed(Snapshot {1, articles, {}, {}});
        m_store = m_fixture.storeFor(token);
        m_store->accounts().setAppleCredentialProvider(&m_apple);
    }

private slots:
    void init()
    {
        m_clock = std::make_unique<FakeTaskClock>();
        QVERIFY(m_fixture.serve({}));
        // The provider lives as long as the test object, and the Apple ID test leaves it Revoked,
        // so its state is put back before each test.
        m_apple.hold = false;
        m_apple.asked.clear();
        m_apple.state = AppleCredentialState::Authorized;
    }

    void cleanup()
    {
        m_fixture.stop();
        // The states hold a raw pointer to this clock. They are locals of the test functions and
        // are gone by the time it is destroyed.
        m_clock.reset();
    }

    // Each state reads "status/knowledge". One article that is pending, or ready with pending
    // knowledge, is enough for 2 seconds; "failed/pending" stays at 12 because pending knowledge
    // counts only once the article is ready.
    void interval_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<int>("seconds");
        QTest::newRow("empty") << QStringList {} << 12;
        QTest::newRow("pending") << QStringList {u"pending/"_s} << 2;
        QTest::newRow("ready, knowledge pending") << QStringList {u"ready/done"_s, u"ready/pending"_s} << 2;
        QTest::newRow("ready, knowledge processing") << QStringList {u"ready/processing"_s} << 12;
        QTest::newRow("ready, knowledge failed") << QStringList {u"ready/failed"_s} << 12;
        QTest::newRow("failed capture") << QStringList {u"failed/pending"_s} << 12;
        QTest::newRow("another waiting word") << QStringList {u"queued/"_s} << 12;
    }

    void interval()
    {
        QFETCH(QStringList, states);
        QList<Article> articles;
        // "ready/pending" as the second entry becomes article a1 with status "ready" and knowledge
        // "pending"; "pending/" yields an empty knowledge word.
        for (const QString &state : std::as_const(states))
            articles << article(u"a"_s + QString::number(articles.size()), state.section(u'/', 0, 0),
                state.section(u'/', 1));
        QFETCH(int, seconds);
        QCOMPARE(WindowTasks::pollInterval(articles), std::chrono::milliseconds(seconds * 1000));
    }

    void signedOutPollsNothing()
    {
        // The pending article would mean a 2 second poll if signed in, so the zero counts below
        // come from the missing token.
        open({}, {article(u"a1"_s, u"pending"_s, {})});
        PelloryState state(m_store.get(), nullptr, m_clock.get());
        state.start();
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(syncs(), 0);
        QCOMPARE(m_clock->waitingCount(), 0);
    }

    void pollingFollowsTheLibrary()
    {
        open(u"test-token"_s, {article(u"a1"_s, u"pending"_s, {})});
        const int before = syncs();
        PelloryState state(m_store.get(), nullptr, m_clock.get());
        state.start();
        QTRY_COMPARE(m_clock->waiting(), QList<std::chrono::milliseconds> {2s});
        QVERIFY(syncs() > before);

        Article ready = article(u"a1"_s, u"ready"_s, u"processing"_s);
        m_service->library().putArticle(ready);
        // Taken while the poll sleeps, so that advancing the clock by 2 seconds must add exactly
        // one request.
        const int afterFirst = syncs();
        m_clock->advance(2s);
        QTRY_COMPARE(m_clock->waiting(), QList<std::chrono::milliseconds> {12s});
        QCOMPARE(syncs(), afterFirst + 1);
        QCOMPARE(m_store->articles().first().knowledgeStatus, u"processing"_s);

        m_service->library().putArticle(article(u"a1"_s, u"ready"_s, u"pending"_s));
        // The service's change goes unnoticed until the full 12 seconds have passed; the refresh
        // then finds pending knowledge and the next sleep drops back to 2 seconds.
        m_clock->advance(12s);
        QTRY_COMPARE(m_clock->waiting(), QList<std::chrono::milliseconds> {2s});
        QCOMPARE(syncs(), afterFirst + 2);
    }

    void theTasksEndWithTheirLibrary_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("another token") << u"other-token"_s;
        QTest::newRow("signed out") << QString();
    }

    // One window state serves one library, and the application puts a fresh one in place for the
    // next. Until it does, the old one's tasks neither refresh in the middle of the switch nor
    // poll the next library, on their clock or on activation.
    void theTasksEndWithTheirLibrary()
    {
        QFETCH(QString, next);
        open(u"test-token"_s, {article(u"a1"_s, u"ready"_s, u"done"_s)});
        PelloryState state(m_store.get(), nullptr, m_clock.get());
        state.start();
        QTRY_COMPARE(m_clock->waiting(), QList<std::chrono::milliseconds> {12s});
        const int before = syncs();

        m_service->setToken(u"other-token"_s);
        TaskWaiter::wait(m_store->installSession(m_service->url(), next, std::nullopt, std::nullopt));
        // One round trip to the service: whatever the switch set going has run by then.
        TaskWaiter::wait(m_store->accounts().loginOptions());
        QCOMPARE(m_clock->waitingCount(), 0);
        // Would wake a poll still asleep from before the switch; the phase change after it tries
        // the activation path as well.
        m_clock->advance(12s);
        state.setPhase(PelloryState::Phase::Inactive);
        state.setPhase(PelloryState::Phase::Active);
        // Gives a stray refresh time to reach the service, without which the unchanged count would
        // prove little.
        TaskWaiter::wait(m_store->accounts().loginOptions());
        QCOMPARE(syncs(), before);
        QCOMPARE(m_clock->waitingCount(), 0);
    }

    void leavingTheActivePhaseSaves()
    {
        open(u"test-token"_s, {article(u"a1"_s, u"ready"_s, u"done"_s)});
        TaskWaiter::wait(m_store->refresh());
        PelloryState state(m_store.get(), nullptr, m_clock.get());
        state.openReader(m_store->articles().first());
        QTRY_COMPARE(m_service->requests("PUT", "/v1/progress/a1").size(), 1);
        state.update(state.currentSession(), u"b1"_s, 2);
        // start() was not called, so no poll sleeps here and the single sleep belongs to the
        // delayed save of the new position.
        QCOMPARE(m_clock->waitingCount(), 1);
        state.setPhase(PelloryState::Phase::Inactive);
        // Leaving the active phase ends that sleep and sends the save at once: the second PUT
        // arrives without the clock being advanced.
        QCOMPARE(m_clock->waitingCount(), 0);
        QTRY_COMPARE(m_service->requests("PUT", "/v1/progress/a1").size(), 2);
        QCOMPARE(m_service->requests("PUT", "/v1/progress/a1").last().json().value(u"offset"_s).toInteger(), 2);
    }

    void activationChecksTheAppleIDThenRefreshesOnce()
    {
        open(u"test-token"_s, {article(u"a1"_s, u"ready"_s, u"done"_s)});
        // Installs the same token again, now with an Apple user for the activation check to ask
        // about.
        TaskWaiter::wait(m_store->installSession(m_service->url(), u"test-token"_s, std::nullopt, u"apple-1"_s));
        QCOMPARE(m_store->accounts().appleUser(), u"apple-1"_s);
        PelloryState state(m_store.get(), nullptr, m_clock.get());
        state.setPhase(PelloryState::Phase::Inactive);
        state.start();
        // Polling made its first refresh and sleeps; the inactive window checked nothing.
        QTRY_COMPARE(m_clock->waitingCount(), 1);
        QVERIFY(m_apple.asked.isEmpty());

        // Holding the provider's answer keeps the check unfinished, which exposes whether
        // activation refreshes before it has the answer.
        m_apple.hold = true;
        const int before = syncs();
        state.setPhase(PelloryState::Phase::Active);
        QTRY_COMPARE(m_apple.asked, QStringList {u"apple-1"_s});
        // This explicit refresh accounts for the one added request; the activation's own follows
        // only after release(), making two.
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(syncs(), before + 1);
        m_apple.release();
        QTRY_COMPARE(syncs(), before + 2);
        QCOMPARE(m_store->token(), u"test-token"_s);

        // Linux has no revocation notice; the same check runs when one is passed on.
        m_apple.hold = false;
        m_apple.state = AppleCredentialState::Revoked;
        // The window is already active, so this runs the check without a phase change; the Revoked
        // answer empties the token.
        state.appleIDRevoked();
        QTRY_VERIFY(m_store->token().isEmpty());
    }
};

// The guiless main creates a QCoreApplication, which supplies the event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestWindowTasks)
#include "tst_windowtasks.moc"
