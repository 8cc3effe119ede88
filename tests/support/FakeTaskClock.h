#pragma once

#include "Core/TaskClock.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>

// A clock that never moves by itself. Every sleep is recorded and waits until the test advances
// the clock past its end (or resumes it directly), so tests wait on state and never on time.
class FakeTaskClock : public QObject, public TaskClock
{
    Q_OBJECT

public:
    using Duration = std::chrono::milliseconds;

    explicit FakeTaskClock(QObject *parent = nullptr);

    QCoro::Task<> sleep(Duration duration, CancelToken cancel) override;

    // The time the clock shows, counted from its creation.
    Duration now() const { return m_now; }
    // The durations of every sleep ever asked for, in order, ended or not.
    const QList<Duration> &history() const { return m_history; }
    // The durations of the sleeps still waiting, oldest first.
    QList<Duration> waiting() const;
    int waitingCount() const { return int(waiting().size()); }

    // Moves the clock forward and resumes, in order of their ends, the sleeps that end by then,
    // including sleeps that the resumed tasks start on their way to their next wait.
    void advance(Duration step);
    // Resumes the oldest waiting sleep at once, whatever its duration; false when none waits.
    bool resumeNext();

Q_SIGNALS:
    // A task started to sleep.
    void sleepStarted(FakeTaskClock::Duration duration);

private:
    struct Sleep {
        Duration duration;
        Duration end;
        QPointer<TaskClockWait> wait;
    };
    // Drops sleeps that ended (fired or cancelled).
    void prune();

    Duration m_now {0};
    QList<Duration> m_history;
    QList<Sleep> m_sleeps;
};
