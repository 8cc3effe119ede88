#pragma once

#include <QObject>
#include <QSharedPointer>

#include <atomic>

// The shared state behind a CancelToken; emits `cancelled()` once, on the first cancel.
class CancelTokenState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Safe from any thread: work running off the main thread polls it while the main thread cancels.
    bool isCancelled() const { return flag.load(std::memory_order_relaxed); }

Q_SIGNALS:
    void cancelled();

private:
    friend class CancelToken;
    std::atomic<bool> flag {false};
};

// The cancellation of one piece of asynchronous work. Coroutines cannot be cancelled from outside,
// so the caller hands one of these in and cancels it; the work checks `isCancelled()` after every
// wait and may connect to `notifier()` to cut a wait short. Copies share one state, so the caller
// keeps a copy and the work keeps another. `cancel()` belongs to the thread the token was made on;
// `isCancelled()` may be polled from any thread.
class CancelToken
{
public:
    CancelToken();

    // A token cancelled as soon as either of these is: work that answers to its caller and to
    // something wider (the open library) ends with whichever lets go of it first.
    static CancelToken either(const CancelToken &first, const CancelToken &second);

    void cancel() const;
    bool isCancelled() const;
    CancelTokenState *notifier() const { return m_state.get(); }

private:
    QSharedPointer<CancelTokenState> m_state;
};
