// The clock seam every delay goes through, and the fake the tests hold delays with.
#include "Core/Cancellation.h"
#include "Core/TaskClock.h"
#include "FakeTaskClock.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Sleeps once and records how the sleep ended.
QCoro::Task<> sleepOnce(TaskClock *clock, std::chrono::milliseconds duration, CancelToken cancel, QString *outcome)
{
    // A sleep that is cut short throws Cancellation out of the co_await, so "fired" is set only
    // when it ends normally. Until one or the other happens the outcome stays empty, which the
    // tests read as still sleeping.
    try {
        co_await clock->sleep(duration, cancel);
        *outcome = QStringLiteral("fired");
    } catch (const Cancellation &) {
        *outcome = QStringLiteral("cancelled");
    }
}

// A poll loop: sleeps, counts, until cancelled.
QCoro::Task<> poll(TaskClock *clock, CancelToken cancel, int *rounds)
{
    try {
        for (;;) {
            co_await clock->sleep(2s, cancel);
            // Counted after the await, so a cancelled sleep adds no round.
            ++*rounds;
        }
    } catch (const Cancellation &) {
    }
}
} // namespace

class TestTaskClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void systemClockFires()
    {
        QString outcome;
        // The returned task is dropped: a QCoro task starts at once and runs on detached, writing
        // through the pointer, so outcome has to outlive the sleep.
        sleepOnce(&TaskClock::system(), 1ms, CancelToken(), &outcome);
        QTRY_COMPARE(outcome, QStringLiteral("fired"));
    }

    void systemClockCancels()
    {
        QString outcome;
        CancelToken cancel;
        sleepOnce(&TaskClock::system(), 1h, cancel, &outcome);
        QVERIFY(outcome.isEmpty());
        cancel.cancel();
        QTRY_COMPARE(outcome, QStringLiteral("cancelled"));

        // Cancelled before it starts: never sleeps at all.
        QString early;
        sleepOnce(&TaskClock::system(), 1h, cancel, &early);
        QTRY_COMPARE(early, QStringLiteral("cancelled"));
    }

    void fakeClockResumesOnlyWhenAdvancedPastTheEnd()
    {
        FakeTaskClock clock;
        QString shortWait, longWait;
        sleepOnce(&clock, 380ms, CancelToken(), &shortWait);
        sleepOnce(&clock, 4s, CancelToken(), &longWait);
        QCOMPARE(clock.waiting(), (QList<std::chrono::milliseconds> {380ms, 4s}));

        clock.advance(379ms);
        QVERIFY(shortWait.isEmpty());
        clock.advance(1ms);
        QCOMPARE(shortWait, QStringLiteral("fired"));
        QVERIFY(longWait.isEmpty());
        // waiting() gives the length asked for, not the time left, which would be 3620ms here.
        QCOMPARE(clock.waiting(), (QList<std::chrono::milliseconds> {4s}));

        // Ends the 4s sleep without an advance(); with no sleeper left, the next call returns
        // false.
        QVERIFY(clock.resumeNext());
        QCOMPARE(longWait, QStringLiteral("fired"));
        QVERIFY(!clock.resumeNext());
        QCOMPARE(clock.history(), (QList<std::chrono::milliseconds> {380ms, 4s}));
    }

    void fakeClockRunsChainedSleepsWithinOneStep()
    {
        FakeTaskClock clock;
        CancelToken cancel;
        int rounds = 0;
        poll(&clock, cancel, &rounds);
        // Sleeps end at 2s, 4s and 6s, and the fourth is due at 8s. Each must count from the end
        // of the one before, not from 7s, for three rounds to fit.
        clock.advance(7s);
        QCOMPARE(rounds, 3);
        QCOMPARE(clock.now(), 7s);
        QCOMPARE(clock.waitingCount(), 1);

        cancel.cancel();
        // QTRY_COMPARE runs the event loop until the value holds, so the cancellation need not
        // take effect inside cancel().
        QTRY_COMPARE(clock.waitingCount(), 0);
        clock.advance(10s);
        QCOMPARE(rounds, 3);
    }

    void fakeClockCancelledSleepEndsAtOnce()
    {
        FakeTaskClock clock;
        CancelToken cancel;
        QString outcome;
        sleepOnce(&clock, 12s, cancel, &outcome);
        cancel.cancel();
        QTRY_COMPARE(outcome, QStringLiteral("cancelled"));
        QCOMPARE(clock.waitingCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTaskClock)
#include "tst_taskclock.moc"
