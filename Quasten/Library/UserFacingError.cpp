/*
 * Keeps a UTF-8 copy so what() points into memory the error owns.
 */
#include "Library/UserFacingError.h"

UserFacingError::UserFacingError(QString text)
    : m_text(std::move(text))
    , m_utf8(m_text.toUtf8())
{
}

const char *UserFacingError::what() const noexcept
{
    return m_utf8.constData();
}
