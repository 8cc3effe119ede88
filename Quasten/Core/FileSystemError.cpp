/*
 * Words the message with the path in native separators, while `path()` keeps it as given.
 */
#include "Core/FileSystemError.h"

#include <QDir>

using namespace Qt::StringLiterals;

FileSystemError::FileSystemError(QString path, int systemError)
    : UserFacingError(u"无法创建文件夹“%1”"_s.arg(QDir::toNativeSeparators(path)))
    , m_path(std::move(path))
    , m_systemError(systemError)
{
}
