#pragma once

#include "Library/CoreFailure.h"

// The service answered one queued link with an error that concerns that link alone (a 404 or 500,
// say): the link stays queued, and the links behind it may still be sent. A failure to reach the
// service at all, or an expired session, is never one of these.
class CaptureLinkFailure : public CoreFailure
{
public:
    using CoreFailure::CoreFailure;
};
