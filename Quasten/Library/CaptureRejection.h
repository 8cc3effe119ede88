#pragma once

#include "Core/UserFacingError.h"

#include <optional>

// The service refused a link for good: the capture queue drops the link and shows the text.
class CaptureRejection : public UserFacingError
{
public:
    explicit CaptureRejection(std::optional<QString> errorDescription);

    const std::optional<QString> &errorDescription() const noexcept { return m_errorDescription; }

private:
    std::optional<QString> m_errorDescription;
};
