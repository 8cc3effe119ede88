/*
 * Builds the refusal: the base copies the text, or takes an empty one, before the optional is
 * moved.
 */
#include "Library/CaptureRejection.h"

CaptureRejection::CaptureRejection(std::optional<QString> errorDescription)
    : UserFacingError(errorDescription.value_or(QString()))
    , m_errorDescription(std::move(errorDescription))
{
}
