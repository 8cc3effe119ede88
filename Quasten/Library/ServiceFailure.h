#pragma once

#include "Core/CoreFailure.h"

// The reading service answered a request with an error status (not a refusal of a capture). Except
// for 401, which expires the session, it is about that one request: a lost connection or a
// time-out is a TransportFailure, which any following request would meet as well.
class ServiceFailure : public CoreFailure
{
public:
    ServiceFailure(QString text, int status)
        : CoreFailure(std::move(text))
        , m_status(status)
    {
    }

    int status() const noexcept { return m_status; }

private:
    int m_status;
};
