#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement, finalised when the object goes or when finalize() is called (callers
// finalise before they throw, so no statement outlives the call that made it).
class SqliteStatement
{
public:
    SqliteStatement(sqlite3 *database, const char *sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // False when preparing failed or gave no statement.
    bool isPrepared() const noexcept { return m_statement != nullptr; }

    // Text is bound as transient: SQLite copies the bytes before the call returns.
    bool bindText(int index, const QString &text);
    // A blob is not copied (a library snapshot is tens of megabytes, and the copy a stall of its
    // own): `bytes` must stay alive and unchanged until the statement has been stepped.
    bool bindBlob(int index, const QByteArray &bytes);
    bool bindInteger(int index, qint64 number);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // A copy of a column of the current row, or none when it reads as no blob (SQL NULL or a
    // value of zero length).
    std::optional<QByteArray> blob(int column) const;
    // A column of the current row as an integer (0 for SQL NULL).
    qint64 integer(int column) const;

    void finalize() noexcept;

private:
    sqlite3_stmt *m_statement = nullptr;
};
