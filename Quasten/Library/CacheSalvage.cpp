#include "Library/CacheSalvage.h"

#include "Core/CoreFailure.h"
#include "Core/SqliteDatabase.h"
#include "Core/SqliteStatement.h"
#include "Library/CacheFailure.h"
#include "Library/CachePages.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// The entries worth most: what this device has not sent yet, then the library with its positions.
constexpr const char *firstKeys[] = {"pending", "captures", "snapshot"};
// What SQLite keeps beside a database file; they belong to it and go aside with it.
constexpr const char *companions[] = {"-wal", "-shm", "-journal"};

// A value as it is stored, whatever its type, read from column `column` of the current row.
std::optional<QByteArray> storedValue(sqlite3_stmt *statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    const void *data = sqlite3_column_blob(statement, column);
    return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(statement, column));
}

// The entry under `key`, read by walking the table itself (a broken index answers "absent"), and
// through the index when the walk breaks off before finding it.
std::optional<QByteArray> entry(sqlite3 *db, const char *key)
{
    for (const char *sql : {"SELECT v FROM entries NOT INDEXED WHERE k=?", "SELECT v FROM entries WHERE k=?"}) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK || !statement) {
            sqlite3_finalize(statement);
            continue;
        }
        sqlite3_bind_text(statement, 1, key, -1, SQLITE_STATIC);
        std::optional<QByteArray> value;
        const int status = sqlite3_step(statement);
        if (status == SQLITE_ROW)
            value = storedValue(statement, 0);
        sqlite3_finalize(statement);
        if (value || status == SQLITE_DONE)
            return value;
    }
    return std::nullopt;
}

// Every other entry the table still yields, in its own order, until it breaks off.
void remainingRows(sqlite3 *db, const QSet<QByteArray> &taken,
    const std::function<void(const QByteArray &key, const QByteArray &value)> &carry)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT k, v FROM entries NOT INDEXED", -1, &statement, nullptr) != SQLITE_OK
        || !statement) {
        sqlite3_finalize(statement);
        return;
    }
    const auto finalize = qScopeGuard([statement] { sqlite3_finalize(statement); });
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        const std::optional<QByteArray> value = storedValue(statement, 1);
        if (!text || !value)
            continue;
        const QByteArray key(text, sqlite3_column_bytes(statement, 0));
        if (!taken.contains(key))
            carry(key, *value);
    }
}

bool insert(SqliteDatabase &fresh, const QByteArray &key, const QByteArray &value)
{
    SqliteStatement insert(fresh.handle(), "INSERT OR REPLACE INTO entries(k,v) VALUES(?,?)");
    return insert.isPrepared() && insert.bindText(1, QString::fromUtf8(key)) && insert.bindBlob(2, value)
        && insert.step() == SQLITE_DONE;
}

void removeFileSet(const QString &file)
{
    QFile::remove(file);
    for (const char *suffix : companions)
        QFile::remove(file + QLatin1StringView(suffix));
}

// Moves `from` to `to` unless something is already there: nothing set aside is ever written over.
bool moveWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that flag: a hard link never replaces either.
    return ::link(source.constData(), target.constData()) == 0 && ::unlink(source.constData()) == 0;
}
} // namespace

CacheSalvage::Health CacheSalvage::check(SqliteDatabase &db, int &status)
{
    SqliteStatement statement(db.handle(), "PRAGMA quick_check(1)");
    status = statement.isPrepared() ? statement.step() : sqlite3_extended_errcode(db.handle());
    if (status == SQLITE_ROW) {
        if (statement.blob(0) != QByteArray("ok"))
            return Health::Damaged;
        statement.finalize();
        return shape(db, status);
    }
    const int primary = status & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Health::Damaged : Health::Unchecked;
}

CacheSalvage::Health CacheSalvage::shape(SqliteDatabase &db, int &status)
{
    QSet<QByteArray> columns;
    {
        SqliteStatement table(db.handle(), "SELECT name FROM pragma_table_info('entries')");
        status = table.isPrepared() ? table.step() : sqlite3_extended_errcode(db.handle());
        for (; status == SQLITE_ROW; status = table.step())
            columns.insert(table.blob(0).value_or(QByteArray()));
    }
    if (status != SQLITE_DONE)
        return Health::Unchecked;
    if (!columns.isEmpty())
        return columns.contains("k") && columns.contains("v") ? Health::Sound : Health::Damaged;
    // No table: a new file, or one made before the format version was kept, gets it now; a file
    // that names a version had it from the start.
    SqliteStatement version(db.handle(), "PRAGMA user_version");
    status = version.isPrepared() ? version.step() : sqlite3_extended_errcode(db.handle());
    if (status != SQLITE_ROW)
        return Health::Unchecked;
    return version.integer(0) == 0 ? Health::Sound : Health::Damaged;
}

CacheSalvage::Outcome CacheSalvage::rebuild(
    SqliteDatabase &db, const QString &file, const std::function<bool(SqliteDatabase &fresh)> &prepare)
{
    // Written whole under a name of its own first, one entry at a time as it is read: the file
    // takes the damaged one's place only once it holds everything that could be read.
    const QString rebuilt = file + u".rebuilt"_s;
    const QString folder = QFileInfo(file).path();
    removeFileSet(rebuilt);
    SqliteDatabase fresh;
    int systemError = 0;
    if (!fresh.open(rebuilt, &systemError))
        throw CoreFailure(CacheFailure::opening(SQLITE_CANTOPEN, systemError, folder));
    const auto fail = [&fresh, &rebuilt, &folder] {
        const QString failure = CacheFailure::writing(
            sqlite3_extended_errcode(fresh.handle()), sqlite3_system_errno(fresh.handle()), folder);
        fresh.close();
        removeFileSet(rebuilt);
        throw CoreFailure(failure);
    };
    if (!prepare(fresh) || !fresh.execute("BEGIN IMMEDIATE"))
        fail();

    Outcome outcome;
    QSet<QByteArray> taken;
    const auto carry = [&](const QByteArray &key, const QByteArray &value) {
        if (!insert(fresh, key, value))
            fail();
        taken.insert(key);
        ++outcome.carried;
    };
    // SQLite refuses a file shorter than its header says unless it may read past its own checks;
    // it then reads the pages there are.
    db.execute("PRAGMA writable_schema=ON");
    for (const char *key : firstKeys)
        if (std::optional<QByteArray> value = entry(db.handle(), key))
            carry(QByteArray(key), *value);
    remainingRows(db.handle(), taken, carry);
    db.close();

    // What SQLite could not reach is looked for page by page.
    CachePages pages(file);
    for (const QByteArray &key : pages.keys()) {
        if (taken.contains(key))
            continue;
        if (std::optional<QByteArray> value = pages.value(key))
            carry(key, *value);
        else if (std::find(std::begin(firstKeys), std::end(firstKeys), key) != std::end(firstKeys))
            outcome.unreadable.append(QString::fromUtf8(key));
    }
    if (!fresh.execute("COMMIT"))
        fail();
    fresh.close();

    const QFileInfo info(file);
    const QString base = info.path() + u'/' + info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString aside;
    for (int number = 1; aside.isEmpty(); ++number) {
        const QString candidate = base + u".damaged-%1"_s.arg(number) + suffix;
        bool free = !QFileInfo::exists(candidate);
        for (const char *companion : companions)
            free = free && !QFileInfo::exists(candidate + QLatin1StringView(companion));
        if (free && moveWithoutReplacing(file, candidate))
            aside = candidate;
        else if (free)
            break;
    }
    if (aside.isEmpty()) {
        removeFileSet(rebuilt);
        throw CoreFailure(CacheFailure::damaged());
    }
    // The log and the rest go with it: a log left behind would be read into the new file.
    QStringList moved;
    for (const char *companion : companions) {
        const QString from = file + QLatin1StringView(companion);
        if (!QFileInfo::exists(from))
            continue;
        if (!moveWithoutReplacing(from, aside + QLatin1StringView(companion))) {
            // Put back as it was: the damaged file stays whole in one place.
            for (const QString &back : std::as_const(moved))
                moveWithoutReplacing(aside + back, file + back);
            moveWithoutReplacing(aside, file);
            removeFileSet(rebuilt);
            throw CoreFailure(CacheFailure::damaged());
        }
        moved.append(QLatin1StringView(companion));
    }
    if (::rename(QFile::encodeName(rebuilt).constData(), QFile::encodeName(file).constData()) != 0) {
        removeFileSet(rebuilt);
        throw CoreFailure(CacheFailure::opening(SQLITE_CANTOPEN, errno, folder));
    }
    outcome.setAside = QFileInfo(aside).fileName();
    return outcome;
}
