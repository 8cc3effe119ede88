#include "FakeTaskClock.h"

#include "Core/Cancellation.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>

FakeTaskClock::FakeTaskClock(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<> FakeTaskClock::sleep(Duration duration, CancelToken cancel)
{
    auto wait = std::make_unique<TaskClockWait>(cancel);
    if (wait->hasEnded())
        throw Cancellation();
    m_history.append(duration);
    m_sleeps.append(Sleep {duration, m_now + duration, wait.get()});
    emit sleepStarted(duration);
    co_await wait->finished();
}

void FakeTaskClock::prune()
{
    m_sleeps.removeIf([](const Sleep &sleep) { return !sleep.wait || sleep.wait->hasEnded(); });
}

QList<FakeTaskClock::Duration> FakeTaskClock::waiting() const
{
    QList<Duration> durations;
    for (const Sleep &sleep : m_sleeps)
        if (sleep.wait && !sleep.wait->hasEnded())
            durations.append(sleep.duration);
    return durations;
}

void FakeTaskClock::advance(Duration step)
{
    const Duration target = m_now + step;
    for (;;) {
        prune();
        // The earliest end first; among equal ends, the sleep started first.
        qsizetype next = -1;
        for (qsizetype i = 0; i < m_sleeps.size(); ++i)
            if (m_sleeps.at(i).end <= target && (next < 0 || m_sleeps.at(i).end < m_sleeps.at(next).end))
                next = i;
        if (next < 0)
            break;
        const Sleep due = m_sleeps.takeAt(next);
        m_now = std::max(m_now, due.end);
        if (due.wait)
            due.wait->fire();
        // A sleeping task resumes through a queued call: deliver it, so the task runs on to its
        // next wait, which may be another sleep that ends within this step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    m_now = target;
}

bool FakeTaskClock::resumeNext()
{
    prune();
    if (m_sleeps.isEmpty())
        return false;
    const Sleep due = m_sleeps.takeFirst();
    if (due.wait)
        due.wait->fire();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return true;
}
