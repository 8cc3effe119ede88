#pragma once

#include "Core/ServiceReply.h"
#include "Core/UserFacingError.h"

// An exchange with the reading service that brought no answer: no connection, a transfer broken
// off, a time-out, an answer too large. Not a CoreFailure: it says nothing of this device or of
// what the service thinks, and the next request would most likely meet it too.
class TransportFailure : public UserFacingError
{
public:
    explicit TransportFailure(const ServiceReply &reply)
        : UserFacingError(reply.failureText())
        , m_outcome(reply.outcome)
    {
    }

    ServiceReply::Outcome outcome() const noexcept { return m_outcome; }

private:
    ServiceReply::Outcome m_outcome;
};
