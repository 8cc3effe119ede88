/*
 * Keeps the text as a QString and as UTF-8 bytes, because the pointer from what() must stay valid
 * after the call.
 */
#include "Core/UserFacingError.h"

UserFacingError::UserFacingError(QString text)
    : m_text(std::move(text))
    , m_utf8(m_text.toUtf8())
{
}

const char *UserFacingError::what() const noexcept
{
    return m_utf8.constData();
}

QString UserFacingError::textOf(const std::exception &error)
{
    if (const auto *shown = dynamic_cast<const UserFacingError *>(&error))
        return shown->m_text;
    return QString::fromUtf8(error.what());
}
