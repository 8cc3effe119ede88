#include "Core/CancelToken.h"

CancelToken::CancelToken()
    : m_state(QSharedPointer<CancelTokenState>::create())
{
}

void CancelToken::cancel() const
{
    if (m_state->flag.exchange(true))
        return;
    Q_EMIT m_state->cancelled();
}

bool CancelToken::isCancelled() const
{
    return m_state->isCancelled();
}

CancelToken CancelToken::either(const CancelToken &first, const CancelToken &second)
{
    CancelToken joined;
    CancelTokenState *const state = joined.notifier();
    for (const CancelToken *source : {&first, &second}) {
        if (source->isCancelled()) {
            joined.cancel();
            break;
        }
        // Held by the joined state's own connection: it goes with the last copy of that token,
        // not with the longer-lived source.
        QObject::connect(source->notifier(), &CancelTokenState::cancelled, state, [state] {
            if (!state->flag.exchange(true))
                Q_EMIT state->cancelled();
        });
    }
    return joined;
}
