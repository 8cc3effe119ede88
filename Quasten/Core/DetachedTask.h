#pragma once

#include <QCoro/QCoroTask>

#include <utility>

namespace DetachedTask {
template<class T>
QCoro::Task<> finish(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (...) {
        // Dropped on purpose; see runDetached.
    }
}
} // namespace DetachedTask

// Lets a started task run on with nobody awaiting it. An exception that escapes a task nobody
// awaits is lost without a trace, so everything is caught here and dropped: work started this way
// reports its own problems (the store in its status text) or has none worth telling.
template<class T>
void runDetached(QCoro::Task<T> task)
{
    DetachedTask::finish(std::move(task));
}
