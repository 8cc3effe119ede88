#pragma once

#include "Core/UserFacingError.h"

#include <optional>

// An account call that the service answered with an unexpected HTTP status. The description is the
// service's "error" text or the fixed sentence with the status, and is always present when thrown.
class SessionError : public UserFacingError
{
public:
    SessionError(int status, std::optional<QString> errorDescription);

    int status() const noexcept { return m_status; }
    const std::optional<QString> &errorDescription() const noexcept { return m_errorDescription; }

private:
    int m_status;
    std::optional<QString> m_errorDescription;
};
