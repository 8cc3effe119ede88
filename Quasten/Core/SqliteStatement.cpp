/*
 * Carries one SQLite statement from preparing through binding and stepping to finalising. A null
 * m_statement marks a statement that failed to prepare or was finalised, and every call checks it
 * first. Parameters are numbered from 1 and columns from 0, as SQLite has them, and columns are
 * read after step() gave a row.
 */
#include "Core/SqliteStatement.h"

#include <sqlite3.h>

#include <utility>

SqliteStatement::SqliteStatement(sqlite3 *database, const char *sql)
{
    if (!database || sqlite3_prepare_v2(database, sql, -1, &m_statement, nullptr) != SQLITE_OK)
        finalize();
}

SqliteStatement::~SqliteStatement()
{
    finalize();
}

bool SqliteStatement::bindText(int index, const QString &text)
{
    // These bytes die when the call returns, hence SQLITE_TRANSIENT below.
    const QByteArray utf8 = text.toUtf8();
    return m_statement
        && sqlite3_bind_text64(
               m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8)
        == SQLITE_OK;
}

bool SqliteStatement::bindBlob(int index, const QByteArray &bytes)
{
    // A null pointer would bind SQL NULL; an empty array still binds a blob.
    static const char empty = 0;
    const char *data = bytes.isEmpty() ? &empty : bytes.constData();
    return m_statement
        && sqlite3_bind_blob64(m_statement, index, data, sqlite3_uint64(bytes.size()), SQLITE_STATIC) == SQLITE_OK;
}

bool SqliteStatement::bindInteger(int index, qint64 number)
{
    return m_statement && sqlite3_bind_int64(m_statement, index, number) == SQLITE_OK;
}

int SqliteStatement::step()
{
    // An error code rather than SQLITE_DONE, so a statement that never ran cannot pass for a
    // finished one.
    return m_statement ? sqlite3_step(m_statement) : SQLITE_MISUSE;
}

std::optional<QByteArray> SqliteStatement::blob(int column) const
{
    if (!m_statement)
        return std::nullopt;
    const void *data = sqlite3_column_blob(m_statement, column);
    if (!data)
        return std::nullopt;
    // SQLite's pointer holds only until the next step or finalise, so the bytes are copied out.
    return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(m_statement, column));
}

qint64 SqliteStatement::integer(int column) const
{
    return m_statement ? sqlite3_column_int64(m_statement, column) : 0;
}

void SqliteStatement::finalize() noexcept
{
    // The member is cleared as the handle goes, so the destructor does nothing after an explicit
    // finalize().
    if (m_statement)
        sqlite3_finalize(std::exchange(m_statement, nullptr));
}
