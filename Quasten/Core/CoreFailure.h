#pragma once

#include "Core/UserFacingError.h"

// A local problem (cache, configuration, a failed service request) with its finished message.
class CoreFailure : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};
