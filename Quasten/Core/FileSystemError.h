#pragma once

#include "Core/UserFacingError.h"

// A folder the library needs could not be made. The text names the folder so that the user can
// look at it; the system's reason stays in `systemError`.
class FileSystemError : public UserFacingError
{
public:
    FileSystemError(QString path, int systemError);

    const QString &path() const noexcept { return m_path; }
    int systemError() const noexcept { return m_systemError; }

private:
    QString m_path;
    int m_systemError;
};
