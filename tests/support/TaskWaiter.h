#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Runs a coroutine to its end from a test, with an event loop, and hands back its result or
// rethrows its exception. QCoro 0.8's waitFor never returns when the task throws.
namespace TaskWaiter {

namespace detail {
template<class T>
QCoro::Task<> run(
    QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> runVoid(QCoro::Task<> task, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

template<class T>
T wait(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::run<T>(std::move(task), result, error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void wait(QCoro::Task<> &&task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::runVoid(std::move(task), error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

// How a task left running ended: `ended` once it did, with its exception if it threw. Shared with
// the task, so that a test that gives up early leaves it nothing dangling to write to.
struct Ending {
    bool ended = false;
    std::exception_ptr failure;
};

namespace detail {
template<class T>
QCoro::Task<> note(QCoro::Task<T> task, std::shared_ptr<Ending> ending)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            (void)co_await std::move(task);
    } catch (...) {
        ending->failure = std::current_exception();
    }
    ending->ended = true;
}
} // namespace detail

// Lets `task` run on and returns at once; the test waits on the ending (QTRY_VERIFY), which fails
// where `wait` would wait for ever.
template<class T>
std::shared_ptr<Ending> watch(QCoro::Task<T> &&task)
{
    auto ending = std::make_shared<Ending>();
    detail::note<T>(std::move(task), ending);
    return ending;
}

} // namespace TaskWaiter
