#pragma once

#include "Core/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>

// The one seam through which delays inside tasks run: debounces, polling intervals, notices. Views
// and tasks take a clock instead of making timers, so a test can hold every wait and resume it on
// its word (FakeTaskClock in the test support) instead of sleeping.
class TaskClock
{
public:
    virtual ~TaskClock() = default;

    // Resumes once `duration` has passed. Throws Cancellation as soon as `cancel` is cancelled, also
    // when it already was before the call.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, CancelToken cancel) = 0;

    // The process's own clock: a monotonic single-shot timer on the calling thread.
    static TaskClock &system();
};

// One running sleep: ends once, either fired or cancelled. Clocks hand these out and the sleeping
// task waits for `ended`.
class TaskClockWait : public QObject
{
    Q_OBJECT

public:
    explicit TaskClockWait(CancelToken cancel, QObject *parent = nullptr);

    bool hasEnded() const { return m_ended; }
    bool wasCancelled() const { return m_cancelled; }
    // Ends the wait as fired; nothing when it already ended.
    void fire();
    // Waits for the end; throws Cancellation when it ended cancelled.
    QCoro::Task<> finished();

Q_SIGNALS:
    void ended();

private:
    void end(bool cancelled);

    bool m_ended = false;
    bool m_cancelled = false;
};
