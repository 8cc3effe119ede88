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
