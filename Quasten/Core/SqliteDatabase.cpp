#include "Core/SqliteDatabase.h"

#include <QFile>

#include <sqlite3.h>

#include <utility>

SqliteDatabase::~SqliteDatabase()
{
    close();
}

SqliteDatabase::SqliteDatabase(SqliteDatabase &&other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{
}

SqliteDatabase &SqliteDatabase::operator=(SqliteDatabase &&other) noexcept
{
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

bool SqliteDatabase::open(const QString &path, int *systemError)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    sqlite3 *handle = nullptr;
    const int status
        = sqlite3_open_v2(native.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite hands out a connection even when opening fails; it has to be closed all the same.
    if (status != SQLITE_OK) {
        if (systemError)
            *systemError = handle ? sqlite3_system_errno(handle) : 0;
        sqlite3_close_v2(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

void SqliteDatabase::setBusyTimeout(int milliseconds)
{
    if (m_handle)
        sqlite3_busy_timeout(m_handle, milliseconds);
}

bool SqliteDatabase::execute(const char *sql)
{
    return m_handle && sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SqliteDatabase::close() noexcept
{
    // close_v2 defers the close until the last statement is finalised, so it never fails here.
    if (m_handle)
        sqlite3_close_v2(std::exchange(m_handle, nullptr));
}
