#pragma once

#include <QString>

#include <functional>

class SqliteDatabase;

// A library file found damaged when it is opened. Lookups through a broken index answer "absent",
// so a cut-off file would otherwise hide the queued links and positions without a word and take new
// writes on top of the damage. What can still be read is copied into a fresh file that takes the
// damaged one's place; the damaged file (with its log) is kept whole beside it under a name of its
// own, which nothing ever writes.
class CacheSalvage
{
public:
    enum class Health { Sound, Damaged, Unchecked };
    // `PRAGMA quick_check` of the open file. Unchecked: the check could not run (another program
    // holds the file, ...); `status` then holds SQLite's code.
    static Health check(SqliteDatabase &db, int &status);

    // Reads what it can of the damaged file open as `db` (the queues first), closes it, writes
    // that into a new file made by `prepare` (the empty table at the current format version), and
    // puts the new file in place of `file`, the damaged one moved aside first. Returns the name the
    // damaged file now has. Throws CoreFailure, having moved nothing, when the new file cannot be
    // written or the damaged one cannot be moved.
    static QString rebuild(
        SqliteDatabase &db, const QString &file, const std::function<bool(SqliteDatabase &fresh)> &prepare);
};
