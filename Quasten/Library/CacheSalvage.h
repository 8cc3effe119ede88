#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class SqliteDatabase;

// A library file found damaged when it is opened. Lookups through a broken index answer "absent",
// so a cut-off file would otherwise hide the queued links and positions without a word and take new
// writes on top of the damage. What can still be read is copied into a fresh file that takes the
// damaged one's place; the damaged file (with its log) is kept whole beside it under a name of its
// own, which nothing ever writes. What SQLite can no longer read (a damaged header, a page cut
// away under the table) is looked for on the file's pages themselves (CachePages).
class CacheSalvage
{
public:
    enum class Health { Sound, Damaged, Unchecked };
    // `PRAGMA quick_check` of the open file, and the shape of its table: a table without the key
    // or the value column (or a file of a known format without the table) holds nothing this
    // program can read or write, and every capture would fail on it. Unchecked: the check could
    // not run (another program holds the file, ...); `status` then holds SQLite's code.
    static Health check(SqliteDatabase &db, int &status);

    // What a rebuild did.
    struct Outcome {
        // The name the damaged file now has, beside the new one.
        QString setAside;
        // How many entries went into the new file.
        qsizetype carried = 0;
        // The keys of the entries that matter most ("pending", "captures", "snapshot") that
        // were found in the damaged file but could not be read whole.
        QStringList unreadable;
    };

    // Reads what it can of the damaged file open as `db` (the queues first) into a new file made
    // by `prepare` (the empty table at the current format version), one entry at a time, closes
    // `db`, and puts the new file in place of `file`, the damaged one moved aside first. Throws
    // CoreFailure, having moved nothing, when the new file cannot be written or the damaged one
    // cannot be moved.
    static Outcome rebuild(
        SqliteDatabase &db, const QString &file, const std::function<bool(SqliteDatabase &fresh)> &prepare);

private:
    static Health shape(SqliteDatabase &db, int &status);
};
