/*
 * Suspends a coroutine until a timer fires or its token is cancelled. Both routes meet in
 * TaskClockWait::end(), where the first one wins and emits the signal finished() awaits.
 */
#include "Core/TaskClock.h"

#include "Core/Cancellation.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {
class SystemClock final : public TaskClock
{
public:
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancelToken cancel) override
    {
        auto wait = std::make_unique<TaskClockWait>(cancel);
        // A token cancelled beforehand ends the wait in its constructor, so no timer is started.
        if (wait->hasEnded())
            throw Cancellation();
        QTimer timer;
        timer.setSingleShot(true);
        // Coarse timers may fire 5% late; a debounce or poll never needs finer.
        timer.setTimerType(Qt::CoarseTimer);
        QObject::connect(&timer, &QTimer::timeout, wait.get(), &TaskClockWait::fire);
        timer.start(duration);
        co_await wait->finished();
    }
};
} // namespace

TaskClock &TaskClock::system()
{
    static SystemClock clock;
    return clock;
}

TaskClockWait::TaskClockWait(CancelToken cancel, QObject *parent)
    : QObject(parent)
{
    if (cancel.isCancelled()) {
        // Set directly, without the signal: nothing can be connected to it during construction.
        m_ended = true;
        m_cancelled = true;
        return;
    }
    connect(cancel.notifier(), &CancelTokenState::cancelled, this, [this] { end(true); });
}

void TaskClockWait::fire()
{
    end(false);
}

void TaskClockWait::end(bool cancelled)
{
    if (m_ended)
        return;
    m_ended = true;
    m_cancelled = cancelled;
    emit ended();
}

QCoro::Task<> TaskClockWait::finished()
{
    QPointer<TaskClockWait> self(this);
    // An end already past will not signal again, so awaiting it would hang.
    if (!m_ended)
        co_await qCoro(this, &TaskClockWait::ended);
    // `self` is tested first because m_cancelled is gone with a destroyed wait, which counts as
    // cancelled.
    if (!self || m_cancelled)
        throw Cancellation();
}
