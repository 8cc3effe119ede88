/*
 * Builds the error, copying the text into the base before moving it into the member; without a
 * text the base gets an empty string.
 */
#include "Accounts/SessionError.h"

SessionError::SessionError(int status, std::optional<QString> errorDescription)
    : UserFacingError(errorDescription.value_or(QString()))
    , m_status(status)
    , m_errorDescription(std::move(errorDescription))
{
}
