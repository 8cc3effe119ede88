#pragma once

#include <QString>

struct sqlite3;

// One SQLite connection, closed exactly once when the object goes.
class SqliteDatabase
{
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;
    SqliteDatabase(SqliteDatabase &&other) noexcept;
    SqliteDatabase &operator=(SqliteDatabase &&other) noexcept;

    // Opens (read-write, created when missing) the database file at `path`. On failure the
    // half-opened connection is closed again and false is returned, with the system's errno in
    // `systemError` when asked for (what kept the file from being made or opened).
    bool open(const QString &path, int *systemError = nullptr);
    // How long a statement waits for another connection's lock before it fails.
    void setBusyTimeout(int milliseconds);
    // Runs one or more statements that return no rows.
    bool execute(const char *sql);
    void close() noexcept;

    bool isOpen() const noexcept { return m_handle != nullptr; }
    sqlite3 *handle() const noexcept { return m_handle; }

private:
    sqlite3 *m_handle = nullptr;
};
