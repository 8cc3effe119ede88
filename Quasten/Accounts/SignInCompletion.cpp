/*
 * Stores the first result before signalling, so the resumed waiter finds it set.
 */
#include "Accounts/SignInCompletion.h"

bool SignInCompletion::resolve(Result result)
{
    if (m_result)
        return false;
    m_result = std::move(result);
    emit resolved();
    return true;
}
