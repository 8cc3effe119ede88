/*
 * Restricts the folder to its owner before naming it in the environment; without a valid folder,
 * nothing changes.
 */
#include "RuntimeFolder.h"

#include <QFile>

RuntimeFolder::RuntimeFolder()
{
    if (!m_folder.isValid())
        return;
    QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", m_folder.path().toUtf8());
}
