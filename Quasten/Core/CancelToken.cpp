#include "Core/CancelToken.h"

CancelToken::CancelToken()
    : m_state(QSharedPointer<CancelTokenState>::create())
{
}

void CancelToken::cancel() const
{
    if (m_state->flag)
        return;
    m_state->flag = true;
    Q_EMIT m_state->cancelled();
}

bool CancelToken::isCancelled() const
{
    return m_state->flag;
}
