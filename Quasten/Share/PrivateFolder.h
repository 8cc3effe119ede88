#pragma once

#include <QString>

// Folders this program makes are the user's alone: every folder it creates gets mode 0700, and a
// folder that already exists is left as it is.
class PrivateFolder
{
public:
    // Creates `path` with every missing parent. Returns 0 when `path` is a directory afterwards,
    // otherwise the errno of the step that failed (ENOTDIR when something else is in the way).
    static int create(const QString &path);
};
