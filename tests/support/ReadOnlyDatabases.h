#pragma once

// While one lives, every SQLite database file this process opens is opened read-only, the way SQLite
// opens a file its user may not write. The tests run as root, whom file modes do not stop.
class ReadOnlyDatabases
{
public:
    ReadOnlyDatabases();
    ~ReadOnlyDatabases();
    ReadOnlyDatabases(const ReadOnlyDatabases &) = delete;
    ReadOnlyDatabases &operator=(const ReadOnlyDatabases &) = delete;
};
