#include "Library/Cache.h"

#include "Core/CoreFailure.h"
#include "Core/FileSystemError.h"
#include "Core/SqliteStatement.h"
#include "Share/PrivateFolder.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {
const QString writeFailed = u"写入缓存失败，检查磁盘空间"_s;
const QString noAccess = u"无法访问书库缓存"_s;
} // namespace

Cache::Cache(QString root)
    : m_root(std::move(root))
{
    if (const int error = PrivateFolder::create(m_root); error != 0)
        throw FileSystemError(m_root, error);
    bool opened = m_db.open(QDir(m_root).filePath(u"library.sqlite"_s));
    bool withLog = false;
    if (opened) {
        m_db.setBusyTimeout(busyTimeoutMilliseconds);
        // Every snapshot write replaces a document of many megabytes: large pages (set before the
        // file has its table, ignored afterwards) and a write-ahead log halve the time of each write,
        // which still syncs in full.
        m_db.execute("PRAGMA page_size=65536");
        SqliteStatement mode(m_db.handle(), "PRAGMA journal_mode=WAL");
        withLog = mode.isPrepared() && mode.step() == SQLITE_ROW && mode.blob(0) == QByteArray("wal");
        mode.finalize();
        opened = m_db.execute("CREATE TABLE IF NOT EXISTS entries (k TEXT PRIMARY KEY, v BLOB NOT NULL)");
    }
    // With the log, a reader of its own never waits for a write, however large, on the writer
    // thread; without it (a file system that cannot share memory) readers would be locked out by
    // every commit, so the one connection serves both.
    if (opened && withLog && m_reader.open(QDir(m_root).filePath(u"library.sqlite"_s)))
        m_reader.setBusyTimeout(busyTimeoutMilliseconds);
    if (opened && withLog && m_checkpointer.open(QDir(m_root).filePath(u"library.sqlite"_s))) {
        m_checkpointer.setBusyTimeout(busyTimeoutMilliseconds);
        // Replaces SQLite's own checkpoint after commits, which would copy the whole log inside the
        // commit that filled it: the snapshot's many megabytes, twice, on the committing thread.
        sqlite3_wal_hook(m_db.handle(), &Cache::logged, this);
    }
    if (!opened) {
        m_db.close();
        throw CoreFailure(u"无法打开书库缓存"_s);
    }
    m_writer.setMaxThreadCount(1);
    // A thread kept idle would hold on to memory for nothing between the rare large writes.
    m_writer.setExpiryTimeout(1000);
}

Cache::~Cache()
{
    sqlite3_wal_hook(m_db.handle(), nullptr, nullptr);
    m_writer.waitForDone();
}

int Cache::logged(void *context, sqlite3 *, const char *, int pages)
{
    auto *cache = static_cast<Cache *>(context);
    if (pages < checkpointPages || cache->m_checkpointQueued.exchange(true))
        return SQLITE_OK;
    cache->m_writer.start([cache] {
        cache->m_checkpointQueued = false;
        // Passive: it copies what no reader still needs and never waits for the other connection.
        sqlite3_wal_checkpoint_v2(cache->m_checkpointer.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    });
    return SQLITE_OK;
}

QFuture<std::optional<QString>> Cache::storeInBackground(QList<std::pair<QString, QByteArray>> encoded)
{
    return QtConcurrent::run(&m_writer, [this, entries = std::move(encoded)]() -> std::optional<QString> {
        try {
            writeAll(entries);
            return std::nullopt;
        } catch (const CoreFailure &failure) {
            return failure.text();
        }
    });
}

std::optional<QByteArray> Cache::read(const QString &key)
{
    const bool ownReader = m_reader.isOpen();
    const QMutexLocker locked(ownReader ? &m_readLock : &m_lock);
    SqliteStatement statement((ownReader ? m_reader : m_db).handle(), "SELECT v FROM entries WHERE k=?");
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
        throw CoreFailure(u"读取缓存失败"_s);
    return bytes;
}

void Cache::write(const QString &key, const QByteArray &json)
{
    const QMutexLocker locked(&m_lock);
    writeLocked(key, json);
}

void Cache::writeLocked(const QString &key, const QByteArray &json)
{
    SqliteStatement statement(m_db.handle(), "INSERT OR REPLACE INTO entries(k,v) VALUES(?,?)");
    if (!statement.isPrepared())
        throw CoreFailure(noAccess);
    const bool bound = statement.bindText(1, key) && statement.bindBlob(2, json);
    const bool done = bound && statement.step() == SQLITE_DONE;
    statement.finalize();
    if (!done)
        throw CoreFailure(writeFailed);
}

void Cache::writeAll(const QList<std::pair<QString, QByteArray>> &entries)
{
    if (entries.isEmpty())
        return;
    const QMutexLocker locked(&m_lock);
    if (!m_db.execute("BEGIN IMMEDIATE"))
        throw CoreFailure(writeFailed);
    try {
        for (const auto &[key, json] : entries)
            writeLocked(key, json);
    } catch (...) {
        m_db.execute("ROLLBACK");
        throw;
    }
    if (!m_db.execute("COMMIT")) {
        m_db.execute("ROLLBACK");
        throw CoreFailure(writeFailed);
    }
}
