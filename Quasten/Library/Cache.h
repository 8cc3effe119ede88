#pragma once

#include "Core/Json.h"
#include "Core/SqliteDatabase.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <optional>

// The local copy of one library: a folder holding "library.sqlite" (one key-value table whose
// values are JSON documents) and the library's downloaded pictures. An object exists only as an
// open database; the connection closes when it goes.
//
// Keys in use: "snapshot", "pending", "captures" and "version:<article id>:<version id>". Entries
// are replaced whole, never deleted one by one. Every put is its own statement, so a value is
// either wholly old or wholly new.
//
// Writes of many megabytes can run on the cache's own writer thread (`storeInBackground`); the
// writing connection is shared with the calling thread, one statement or transaction at a time;
// reads have a connection of their own, so they never wait for a write. The file is in
// write-ahead-log mode, and the log is folded back into the database on the writer thread too.
// Going away, a cache waits for that work to end.
class Cache
{
public:
    // Creates the folder (mode 0700) and opens or creates the database. Throws FileSystemError
    // when the folder cannot be made, CoreFailure "无法打开书库缓存" when the database cannot.
    explicit Cache(QString root);
    Cache(const Cache &) = delete;
    Cache &operator=(const Cache &) = delete;
    ~Cache();

    // The library folder; pictures lie directly in it.
    const QString &root() const noexcept { return m_root; }

    // The value under `key`, or none when the key was never written. Throws CoreFailure when the
    // database fails or the value is empty, and the decoder's DecodingError (leaving the entry as
    // it is) when the stored document does not fit T.
    template<class T>
    std::optional<T> get(const QString &key)
    {
        const std::optional<QByteArray> bytes = read(key);
        if (!bytes)
            return std::nullopt;
        return Json::decode<T>(*bytes);
    }

    // Stores `value` under `key`, replacing an earlier value. Throws CoreFailure; a failed write
    // keeps the earlier value.
    template<class T>
    void put(const QString &key, const T &value)
    {
        write(key, Json::encode(value));
    }

    // Stores already-encoded entries in one transaction (all of them or none) on the writer thread,
    // after every earlier background write. The future holds the failure's text, or nothing once the entries are on disk.
    QFuture<std::optional<QString>> storeInBackground(QList<std::pair<QString, QByteArray>> encoded);

    // The write-ahead log's length, in pages, past which it is folded back into the database file.
    static constexpr int checkpointPages = 256;

    // How long a statement waits for a lock held by another connection before it fails.
    static constexpr int busyTimeoutMilliseconds = 500;

private:
    std::optional<QByteArray> read(const QString &key);
    void write(const QString &key, const QByteArray &json);
    void writeLocked(const QString &key, const QByteArray &json);
    static int logged(void *cache, sqlite3 *, const char *, int pages);
    void writeAll(const QList<std::pair<QString, QByteArray>> &entries);

    QString m_root;
    // Held for each statement or transaction: the writer thread shares the connection.
    QMutex m_lock;
    SqliteDatabase m_db;
    // The connection reads go through, while the writer thread may hold the other one.
    QMutex m_readLock;
    SqliteDatabase m_reader;
    // A connection of the writer thread's own that folds the log back into the database file, so a
    // commit never waits for that copy and the other connection's statements go on meanwhile.
    SqliteDatabase m_checkpointer;
    std::atomic<bool> m_checkpointQueued {false};
    // One thread, so background writes land in the order they were asked for.
    QThreadPool m_writer;
};
