#pragma once

#include <QThreadPool>

#include <utility>

// Lets go of a large value on a worker thread: thousands of records freed at once are a stall of
// their own on the main thread. Implicitly shared data is counted atomically, so the last reference
// may go on any thread.
template<class T>
void releaseOnWorker(T value)
{
    QThreadPool::globalInstance()->start([value = std::move(value)]() mutable { T gone = std::move(value); });
}
