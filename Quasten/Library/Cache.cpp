#include "Library/Cache.h"

#include "Core/CoreFailure.h"
#include "Core/FileSystemError.h"
#include "Core/SqliteStatement.h"
#include "Core/UserFacingError.h"
#include "Library/CacheFailure.h"
#include "Library/CacheSalvage.h"
#include "Share/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPromise>
#include <QScopeGuard>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
const QString noAccess = u"无法访问书库缓存"_s;

[[noreturn]] void failWrite(sqlite3 *db, int status)
{
    const char *file = db ? sqlite3_db_filename(db, "main") : nullptr;
    const QString folder = file && *file ? QFileInfo(QFile::decodeName(file)).path() : QString();
    throw CoreFailure(CacheFailure::writing(status, db ? sqlite3_system_errno(db) : 0, folder));
}

std::optional<int> storedVersion(const SqliteDatabase &db, int *status = nullptr)
{
    SqliteStatement statement(db.handle(), "PRAGMA user_version");
    const int stepped = statement.isPrepared() ? statement.step() : sqlite3_extended_errcode(db.handle());
    if (status)
        *status = stepped;
    if (stepped != SQLITE_ROW)
        return std::nullopt;
    return int(statement.integer(0));
}

// Whether the connection keeps the file in write-ahead-log mode once `pragma` (a journal_mode pragma,
// setting or asking) has run.
bool inLogMode(const SqliteDatabase &db, const char *pragma)
{
    SqliteStatement mode(db.handle(), pragma);
    return mode.isPrepared() && mode.step() == SQLITE_ROW && mode.blob(0) == QByteArray("wal");
}

// Only versions from 0 (files made before the number was kept) up to this program's own are known:
// a negative one names no format at all, and would index the steps from before their start.
void refuseUnknown(int version)
{
    if (version < 0)
        throw CoreFailure(CacheFailure::unknownFormat());
    if (version > Cache::formatVersion)
        throw CoreFailure(CacheFailure::newerFormat());
}

// Each step brings a file from the version before it to its own: the step at index i makes
// version i + 1.
constexpr const char *upgradeSteps[] = {
    // 1: the key-value table. Files made before the version was kept already have it.
    "CREATE TABLE IF NOT EXISTS entries (k TEXT PRIMARY KEY, v BLOB NOT NULL)",
};
static_assert(std::size(upgradeSteps) == Cache::formatVersion);

} // namespace

Cache::Cache(QString root)
    : m_root(std::move(root))
{
    if (const int error = PrivateFolder::create(m_root); error != 0)
        throw FileSystemError(m_root, error);
    const QString file = QDir(m_root).filePath(u"library.sqlite"_s);
    int systemError = 0;
    if (!m_db.open(file, &systemError))
        throw CoreFailure(CacheFailure::opening(SQLITE_CANTOPEN, systemError, m_root));
    m_db.setBusyTimeout(busyTimeoutMilliseconds);

    // A newer program's records could be misread here and then written over: its file is not
    // touched at all, not even switched to the write-ahead log or checked.
    int status = SQLITE_OK;
    std::optional<int> version = storedVersion(m_db, &status);
    if (version)
        refuseUnknown(*version);
    else if ((status & 0xff) != SQLITE_CORRUPT && (status & 0xff) != SQLITE_NOTADB)
        throw CoreFailure(CacheFailure::opening(status, sqlite3_system_errno(m_db.handle()), m_root));

    // A damaged file is rebuilt from what can still be read before anything reads or writes it.
    switch (CacheSalvage::check(m_db, status)) {
    case CacheSalvage::Health::Sound:
        break;
    case CacheSalvage::Health::Unchecked:
        throw CoreFailure(CacheFailure::opening(status, sqlite3_system_errno(m_db.handle()), m_root));
    case CacheSalvage::Health::Damaged:
        m_salvage = CacheSalvage::rebuild(m_db, file, [](SqliteDatabase &fresh) {
            fresh.execute("PRAGMA page_size=65536");
            for (const char *step : upgradeSteps)
                if (!fresh.execute(step))
                    return false;
            const QByteArray stamp = "PRAGMA user_version=" + QByteArray::number(formatVersion);
            return fresh.execute(stamp.constData());
        });
        if (!m_db.open(file, &systemError))
            throw CoreFailure(CacheFailure::opening(SQLITE_CANTOPEN, systemError, m_root));
        m_db.setBusyTimeout(busyTimeoutMilliseconds);
        version = storedVersion(m_db, &status);
        if (!version)
            throw CoreFailure(CacheFailure::opening(status, 0, m_root));
        break;
    }

    // Every snapshot write replaces a document of many megabytes: large pages (set before the
    // file has its table, ignored afterwards) and a write-ahead log halve the time of each write,
    // which still syncs in full.
    m_db.execute("PRAGMA page_size=65536");
    const bool withLog = inLogMode(m_db, "PRAGMA journal_mode=WAL");
    if (withLog) {
        m_logFile = file + u"-wal"_s;
        // Should cutting the log back after a checkpoint find a reader still inside it, the first
        // commit after the log starts over cuts it instead.
        m_db.execute("PRAGMA journal_size_limit=0");
    }
    if (*version < formatVersion)
        upgrade();
    // SQLite counts a page cache given in kibibytes in pages of the size the connection had before
    // its pages last changed size (SQLite 3.40 works the count out before taking the new size).
    // Set again, the writer's cache holds what it says, not sixteen times as much in large pages.
    SqliteStatement cacheSize(m_db.handle(), "PRAGMA cache_size");
    if (cacheSize.isPrepared() && cacheSize.step() == SQLITE_ROW) {
        const QByteArray again = "PRAGMA cache_size=" + QByteArray::number(cacheSize.integer(0));
        cacheSize.finalize();
        m_db.execute(again.constData());
    }

    // With the log, a reader of its own never waits for a write, however large, on the writer
    // thread; without it (a file system that cannot share memory) readers would be locked out by
    // every commit, so the one connection serves both.
    if (withLog && m_reader.open(file))
        m_reader.setBusyTimeout(busyTimeoutMilliseconds);
    if (withLog && m_checkpointer.open(file)) {
        m_checkpointer.setBusyTimeout(busyTimeoutMilliseconds);
        // A connection learns that the file keeps a log only once it reads from it; until then its
        // checkpoints do nothing and report success, and the log would grow by the whole library
        // with every write. Asked here, it reads the file's header, and says what it found.
        // Replaces SQLite's own checkpoint after commits, which would copy the whole log inside the
        // commit that filled it: the snapshot's many megabytes, twice, on the committing thread.
        if (inLogMode(m_checkpointer, "PRAGMA journal_mode")) {
            sqlite3_wal_hook(m_db.handle(), &Cache::logged, this);
            m_canDefer = true;
        }
    }
    m_writer.setMaxThreadCount(1);
    // A thread kept idle would hold on to memory for nothing between the rare large writes.
    m_writer.setExpiryTimeout(1000);
    m_checkpointing.setMaxThreadCount(1);
    m_checkpointing.setExpiryTimeout(1000);
}

void Cache::upgrade()
{
    auto fail = [this] {
        const int status = sqlite3_extended_errcode(m_db.handle());
        const int systemError = sqlite3_system_errno(m_db.handle());
        m_db.execute("ROLLBACK");
        throw CoreFailure(CacheFailure::opening(status, systemError, m_root));
    };
    if (!m_db.execute("BEGIN IMMEDIATE"))
        fail();
    // Read again inside the transaction: another connection may have brought the file up meanwhile.
    int status = SQLITE_OK;
    const std::optional<int> version = storedVersion(m_db, &status);
    if (!version || *version < 0 || *version > formatVersion) {
        m_db.execute("ROLLBACK");
        if (!version)
            throw CoreFailure(CacheFailure::opening(status, 0, m_root));
        refuseUnknown(*version);
    }
    for (int step = *version; step < formatVersion; ++step)
        if (!m_db.execute(upgradeSteps[step]))
            fail();
    const QByteArray stamp = "PRAGMA user_version=" + QByteArray::number(formatVersion);
    if (!m_db.execute(stamp.constData()) || !m_db.execute("COMMIT"))
        fail();
}

Cache::~Cache()
{
    sqlite3_wal_hook(m_db.handle(), nullptr, nullptr);
    m_writer.waitForDone();
    m_checkpointing.waitForDone();
}

int Cache::logged(void *context, sqlite3 *, const char *, int pages)
{
    auto *const cache = static_cast<Cache *>(context);
    ++cache->m_commits;
    if (pages >= checkpointPages)
        cache->queueCheckpoint();
    return SQLITE_OK;
}

void Cache::queueCheckpoint()
{
    if (m_checkpointQueued.exchange(true))
        return;
    m_checkpointing.start([this] {
        m_checkpointQueued = false;
        // Passive: it copies what no reader still needs and never waits for the other connection.
        // It syncs the log before it copies, and the database file after.
        sqlite3 *const handle = m_checkpointer.handle();
        const quint64 commits = m_commits;
        int logged = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied) != SQLITE_OK
            || logged != copied)
            return;
        // With all of it copied, the log is cut back to nothing: SQLite would keep it at the
        // largest length it ever had (several times the library after a large write) and only
        // write it over. That takes the log's write lock: held by the writers' lock meanwhile, it
        // never makes a write wait on SQLite's lock. A commit since the copy would be copied
        // inside the lock, so the cut waits for a later checkpoint (the commit, starting the log
        // over, has cut it to its own length); tried without waiting, a reader still inside the
        // log leaves it for a later checkpoint too.
        const QMutexLocker locked(&m_lock);
        if (m_commits != commits)
            return;
        sqlite3_busy_timeout(handle, 0);
        sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_timeout(handle, busyTimeoutMilliseconds);
    });
}

qint64 Cache::logLength() const
{
    if (m_logFile.isEmpty())
        return -1;
    struct stat info {};
    return ::stat(QFile::encodeName(m_logFile).constData(), &info) == 0 ? qint64(info.st_size) : 0;
}

void Cache::cutLogBack(qint64 before)
{
    // What a write that failed had put into the log lies past the log's end, where nothing reads
    // it, and stays there until the log is cut back, so a write stopped by a full disk would keep
    // the disk full. The writers' lock is held: no other write is adding to the log, and the
    // checkpoint cannot be cutting it at the same time.
    if (before >= 0 && logLength() > before)
        ::truncate(QFile::encodeName(m_logFile).constData(), before);
    if (m_canDefer)
        queueCheckpoint();
}

void Cache::writeGuarded(const std::function<void()> &work)
{
    const qint64 logBefore = logLength();
    try {
        work();
    } catch (...) {
        cutLogBack(logBefore);
        throw;
    }
}

QFuture<std::optional<QString>> Cache::storeInBackground(
    QList<std::pair<QString, QByteArray>> encoded, QByteArray backing)
{
    return storeInBackground(std::move(encoded), {}, {}, std::move(backing));
}

QFuture<std::optional<QString>> Cache::storeInBackground(
    QList<std::pair<QString, QByteArray>> encoded, QString key, ValueInPieces value, QByteArray backing)
{
    // Noted as a whole, not key by key: a first pass hands over thousands of entries, and this runs
    // on the caller's thread.
    std::list<QueuedWrite>::iterator queued;
    {
        const QMutexLocker locked(&m_queueLock);
        queued = m_queued.insert(m_queued.end(), QueuedWrite {encoded, key});
    }
    return onWriter([this, queued, entries = std::move(encoded), key = std::move(key), value = std::move(value),
                        backing = std::move(backing)] {
        const auto landed = qScopeGuard([this, queued] {
            const QMutexLocker locked(&m_queueLock);
            m_queued.erase(queued);
        });
        writeAll(entries, key, value);
    });
}

QFuture<std::optional<QString>> Cache::onWriter(std::function<void()> work)
{
    // Not QtConcurrent::run: waiting on its future runs a task that has not started yet on the
    // waiting thread, ahead of the writes queued before it.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    promise->start();
    m_writer.start([promise, work = std::move(work)] {
        std::optional<QString> failure;
        try {
            work();
        } catch (const std::exception &error) {
            failure = UserFacingError::textOf(error);
        }
        promise->addResult(failure);
        promise->finish();
    });
    return future;
}

std::optional<QByteArray> Cache::read(const QString &key)
{
    return read(key, false);
}

std::optional<QByteArray> Cache::readLarge(const QString &key)
{
    return read(key, true);
}

std::optional<QByteArray> Cache::read(const QString &key, bool inPlace)
{
    const bool ownReader = m_reader.isOpen();
    const QMutexLocker locked(ownReader ? &m_readLock : &m_lock);
    SqliteDatabase &connection = ownReader ? m_reader : m_db;
    if (inPlace) {
        if (std::optional<QByteArray> bytes = readInPlace(connection, key))
            return bytes;
    }
    SqliteStatement statement(connection.handle(), "SELECT v FROM entries WHERE k=?");
    if (!statement.isPrepared())
        throw CoreFailure(noAccess);
    const int status = statement.bindText(1, key) ? statement.step() : SQLITE_ERROR;
    if (status == SQLITE_DONE)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    if (status == SQLITE_ROW)
        bytes = statement.blob(0);
    statement.finalize();
    // A zero-length value reads as no blob: no record is stored as nothing.
    if (!bytes)
        throw CoreFailure(CacheFailure::reading(status));
    return bytes;
}

std::optional<QByteArray> Cache::readInPlace(SqliteDatabase &connection, const QString &key)
{
    // One read transaction: the row found is the row read, whatever a writer does meanwhile.
    if (!connection.execute("BEGIN"))
        return std::nullopt;
    const auto end = qScopeGuard([&connection] { connection.execute("COMMIT"); });
    SqliteStatement row(
        connection.handle(), "SELECT rowid FROM entries WHERE k=? AND typeof(v)='blob' AND length(v)>0");
    if (!row.isPrepared() || !row.bindText(1, key) || row.step() != SQLITE_ROW)
        return std::nullopt;
    const qint64 rowid = row.integer(0);
    row.finalize();
    sqlite3_blob *blob = nullptr;
    if (sqlite3_blob_open(connection.handle(), "main", "entries", "v", rowid, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return std::nullopt;
    }
    QByteArray bytes(sqlite3_blob_bytes(blob), Qt::Uninitialized);
    const bool read = sqlite3_blob_read(blob, bytes.data(), int(bytes.size()), 0) == SQLITE_OK;
    sqlite3_blob_close(blob);
    return read ? std::optional(std::move(bytes)) : std::nullopt;
}

void Cache::write(const QString &key, const QByteArray &json)
{
    inOrder(key, [&] { writeLocked(key, json); });
}

std::optional<QString> Cache::setAside(const QString &key)
{
    std::optional<QString> copy;
    inOrder(key, [&] { copy = setAsideLocked(key, nullptr); });
    return copy;
}

std::optional<QString> Cache::setAside(const QString &key, const QByteArray &replacement)
{
    std::optional<QString> copy;
    inOrder(key, [&] { copy = setAsideLocked(key, &replacement); });
    return copy;
}

void Cache::inOrder(const QString &key, const std::function<void()> &work)
{
    bool queued = false;
    {
        const QMutexLocker locked(&m_queueLock);
        queued = std::any_of(m_queued.cbegin(), m_queued.cend(), [&key](const QueuedWrite &write) {
            return write.piecesKey == key
                || std::any_of(write.entries.cbegin(), write.entries.cend(),
                    [&key](const auto &entry) { return entry.first == key; });
        });
    }
    if (!queued) {
        const QMutexLocker locked(&m_lock);
        writeGuarded(work);
        return;
    }
    // Done at once, this write would land first and the earlier one still on its way would put
    // the older value back: it waits its turn on the writer thread.
    QFuture<std::optional<QString>> done = onWriter([this, &work] {
        const QMutexLocker locked(&m_lock);
        writeGuarded(work);
    });
    if (const std::optional<QString> failure = done.result())
        throw CoreFailure(*failure);
}

void Cache::writeLocked(const QString &key, const QByteArray &json)
{
    // Bound as a whole, a value is copied into the record SQLite builds of it: for a library, as
    // much memory again as its text.
    if (json.size() > 1024 * 1024) {
        writePiecesLocked(key, ValueInPieces::of({json}));
        return;
    }
    SqliteStatement statement(m_db.handle(), "INSERT OR REPLACE INTO entries(k,v) VALUES(?,?)");
    if (!statement.isPrepared())
        throw CoreFailure(noAccess);
    const bool bound = statement.bindText(1, key) && statement.bindBlob(2, json);
    const int status = bound ? statement.step() : SQLITE_MISUSE;
    statement.finalize();
    if (status != SQLITE_DONE)
        failWrite(m_db.handle(), status);
}

void Cache::writePiecesLocked(const QString &key, const ValueInPieces &value)
{
    const qint64 total = value.size;
    if (total < 0 || total > std::numeric_limits<int>::max())
        failWrite(m_db.handle(), SQLITE_TOOBIG);

    // The value's room is made first, and the pieces are then written into it where they lie, so
    // the whole value is never gathered into one record. The page cache keeps its usual size: its
    // pages go to the log as it fills and come back for the pieces. Measured on a 58 MiB library,
    // that takes less than half the time of holding the whole value in the cache until the commit,
    // and no memory beyond the cache.
    SqliteStatement room(m_db.handle(), "INSERT OR REPLACE INTO entries(k,v) VALUES(?,zeroblob(?))");
    if (!room.isPrepared())
        throw CoreFailure(noAccess);
    const bool bound = room.bindText(1, key) && room.bindInteger(2, total);
    const int status = bound ? room.step() : SQLITE_MISUSE;
    room.finalize();
    if (status != SQLITE_DONE)
        failWrite(m_db.handle(), status);
    sqlite3_blob *blob = nullptr;
    if (total > 0) {
        const int opened = sqlite3_blob_open(
            m_db.handle(), "main", "entries", "v", sqlite3_last_insert_rowid(m_db.handle()), 1, &blob);
        if (opened != SQLITE_OK) {
            sqlite3_blob_close(blob);
            failWrite(m_db.handle(), opened);
        }
    }
    const auto close = qScopeGuard([&blob] { sqlite3_blob_close(blob); });
    // Short pieces (an article's text, a comma) are gathered first: each write into the value costs
    // a few calls into the page cache, whatever its length.
    constexpr qsizetype gathering = 1 << 20;
    QByteArray gathered(gathering, Qt::Uninitialized);
    qsizetype held = 0;
    qint64 at = 0;
    // What the pieces come to is checked before each write: more than the room made would be cut
    // short by SQLite, less would leave zeros in the value.
    const auto put = [&](const char *bytes, qsizetype length) {
        if (at + length > total)
            failWrite(m_db.handle(), SQLITE_MISMATCH);
        if (const int written = sqlite3_blob_write(blob, bytes, int(length), int(at)); written != SQLITE_OK)
            failWrite(m_db.handle(), written);
        at += length;
    };
    value.produce([&](QByteArrayView piece) {
        const bool isLong = piece.size() > gathering / 2;
        if (held > 0 && (isLong || held + piece.size() > gathering)) {
            put(gathered.constData(), held);
            held = 0;
        }
        if (isLong) {
            put(piece.data(), piece.size());
        } else if (!piece.isEmpty()) {
            std::memcpy(gathered.data() + held, piece.data(), size_t(piece.size()));
            held += piece.size();
        }
    });
    if (held > 0)
        put(gathered.constData(), held);
    if (at != total)
        failWrite(m_db.handle(), SQLITE_MISMATCH);
}

std::optional<QString> Cache::setAsideLocked(const QString &key, const QByteArray *replacement)
{
    if (!m_db.execute("BEGIN IMMEDIATE"))
        failWrite(m_db.handle(), sqlite3_extended_errcode(m_db.handle()));
    try {
        // Copied inside the database, so even a value that does not read as a blob is kept as it is.
        // A number an earlier copy holds is skipped, never written over.
        std::optional<QString> copy;
        SqliteStatement exists(m_db.handle(), "SELECT 1 FROM entries WHERE k=?");
        if (!exists.isPrepared())
            throw CoreFailure(noAccess);
        const int found = exists.bindText(1, key) ? exists.step() : SQLITE_MISUSE;
        exists.finalize();
        if (found != SQLITE_ROW && found != SQLITE_DONE)
            failWrite(m_db.handle(), found);
        for (int number = 1; found == SQLITE_ROW && !copy; ++number) {
            const QString name = u"damaged:%1:%2"_s.arg(key).arg(number);
            SqliteStatement insert(
                m_db.handle(), "INSERT OR IGNORE INTO entries(k,v) SELECT ?, v FROM entries WHERE k=?");
            if (!insert.isPrepared())
                throw CoreFailure(noAccess);
            const int status = insert.bindText(1, name) && insert.bindText(2, key) ? insert.step() : SQLITE_MISUSE;
            insert.finalize();
            if (status != SQLITE_DONE)
                failWrite(m_db.handle(), status);
            if (sqlite3_changes(m_db.handle()) == 1)
                copy = name;
        }
        if (copy && replacement) {
            writeLocked(key, *replacement);
        } else if (copy) {
            SqliteStatement remove(m_db.handle(), "DELETE FROM entries WHERE k=?");
            if (!remove.isPrepared())
                throw CoreFailure(noAccess);
            const int status = remove.bindText(1, key) ? remove.step() : SQLITE_MISUSE;
            remove.finalize();
            if (status != SQLITE_DONE)
                failWrite(m_db.handle(), status);
        }
        if (!m_db.execute("COMMIT"))
            failWrite(m_db.handle(), sqlite3_extended_errcode(m_db.handle()));
        return copy;
    } catch (...) {
        m_db.execute("ROLLBACK");
        throw;
    }
}

void Cache::writeAll(
    const QList<std::pair<QString, QByteArray>> &entries, const QString &piecesKey, const ValueInPieces &value)
{
    const bool inPieces = !piecesKey.isEmpty();
    if (entries.isEmpty() && !inPieces)
        return;
    const QMutexLocker locked(&m_lock);
    const qint64 logBefore = logLength();
    // In the log's mode a commit without its sync is still whole or absent after a power loss, never
    // damaged; the checkpoint this write sets off syncs it a moment later.
    const bool deferred = m_canDefer;
    if (deferred)
        m_db.execute("PRAGMA synchronous=NORMAL");
    const auto restore = qScopeGuard([this, deferred] {
        if (deferred)
            m_db.execute("PRAGMA synchronous=FULL");
    });
    if (!m_db.execute("BEGIN IMMEDIATE"))
        failWrite(m_db.handle(), sqlite3_extended_errcode(m_db.handle()));
    try {
        for (const auto &[key, json] : entries)
            writeLocked(key, json);
        if (inPieces)
            writePiecesLocked(piecesKey, value);
        if (!m_db.execute("COMMIT"))
            failWrite(m_db.handle(), sqlite3_extended_errcode(m_db.handle()));
        if (deferred)
            queueCheckpoint();
    } catch (...) {
        m_db.execute("ROLLBACK");
        cutLogBack(logBefore);
        throw;
    }
}
