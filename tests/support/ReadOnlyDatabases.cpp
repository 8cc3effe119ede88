#include "ReadOnlyDatabases.h"

#include <sqlite3.h>

namespace {
sqlite3_vfs *platform = nullptr;
sqlite3_vfs readOnly;

// What SQLite's own file layer does when the file cannot be opened for writing: it opens it for
// reading and reports the connection read-only. The log and shared-memory files stay writable.
int openReadOnly(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *openedFlags)
{
    if (flags & SQLITE_OPEN_MAIN_DB)
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    return platform->xOpen(platform, name, file, flags, openedFlags);
}
} // namespace

ReadOnlyDatabases::ReadOnlyDatabases()
{
    sqlite3_initialize();
    platform = sqlite3_vfs_find(nullptr);
    readOnly = *platform;
    readOnly.pNext = nullptr;
    readOnly.zName = "read-only-databases";
    readOnly.xOpen = &openReadOnly;
    sqlite3_vfs_register(&readOnly, 1);
}

ReadOnlyDatabases::~ReadOnlyDatabases()
{
    sqlite3_vfs_unregister(&readOnly);
    sqlite3_vfs_register(platform, 1);
}
