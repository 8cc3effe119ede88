#pragma once

#include <QObject>
#include <QSharedPointer>

// The shared state behind a CancelToken; emits `cancelled()` once, on the first cancel.
class CancelTokenState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void cancelled();

private:
    friend class CancelToken;
    bool flag = false;
};

// The cancellation of one piece of asynchronous work. Coroutines cannot be cancelled from outside,
// so the caller hands one of these in and cancels it; the work checks `isCancelled()` after every
// wait and may connect to `notifier()` to cut a wait short. Copies share one state, so the caller
// keeps a copy and the work keeps another.
class CancelToken
{
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    CancelTokenState *notifier() const { return m_state.get(); }

private:
    QSharedPointer<CancelTokenState> m_state;
};
