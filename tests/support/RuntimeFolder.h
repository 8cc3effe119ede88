#pragma once

#include <QString>
#include <QTemporaryDir>

// A private runtime folder (XDG_RUNTIME_DIR, mode 0700) for as long as it lives: the
// single-instance channel of this process and of the programs it starts lives there.
class RuntimeFolder
{
public:
    RuntimeFolder();

    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};
