#pragma once

#include "Core/Json.h"
#include "Core/SqliteDatabase.h"
#include "Library/CacheSalvage.h"
#include "Library/ValueInPieces.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <list>
#include <optional>

// The local copy of one library: a folder holding "library.sqlite" (one key-value table whose
// values are JSON documents) and the library's downloaded pictures. An object exists only as an
// open database; the connection closes when it goes.
//
// Keys in use: "snapshot", "pending", "captures" and "version:<article id>:<version id>". Entries
// are replaced whole, never deleted one by one. Every put is its own statement, so a value is
// either wholly old or wholly new. An entry that could not be read can be moved to a key of its own
// ("damaged:<key>:<n>", `setAside`), which nothing ever writes again or deletes.
//
// The file's user_version names the format of its records (`formatVersion`): an older file is
// brought up to it when opened, and a file of a newer program is refused untouched.
//
// Writes of many megabytes can run on the cache's own writer thread (`storeInBackground`); the
// writing connection is shared with the calling thread, one statement or transaction at a time;
// reads have a connection of their own, so they never wait for a write. Every write of a key lands
// in the order it was asked for: a direct write of a key that still has a background write on its
// way goes behind it. The file is in write-ahead-log mode, and the log is folded back into the
// database on a thread of its own, then cut back, so it never keeps the length of the largest
// write (nor of one that failed). Going away, a cache waits for that work to end.
class Cache
{
public:
    // The format of the records this program stores. Files made before the number was kept hold
    // version 0, whose records are those of version 1.
    static constexpr int formatVersion = 1;

    // Creates the folder (mode 0700) and opens or creates the database, bringing an older file up
    // to `formatVersion`. A file that fails its integrity check, or whose table lacks a column, is
    // rebuilt from what can still be read, the damaged file kept whole beside it (`salvage`).
    // Throws FileSystemError when the folder cannot be made, and CoreFailure naming the cause when
    // the database cannot be opened, checked or brought up to date (held by another program,
    // read-only, on a file system mounted read-only, a full disk, damage that cannot be set
    // aside), or names a format version this program does not know (a newer program's, or none at
    // all; the file is then left as it is).
    explicit Cache(QString root);
    Cache(const Cache &) = delete;
    Cache &operator=(const Cache &) = delete;
    ~Cache();

    // The library folder; pictures lie directly in it.
    const QString &root() const noexcept { return m_root; }

    // What became of the file when it was found damaged on opening: the name it was moved to, and
    // what of it could still be read into the new file. None when it opened sound.
    const std::optional<CacheSalvage::Outcome> &salvage() const noexcept { return m_salvage; }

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

    // A stored JSON object of records read member by member (Json::decodeMembers): what reads, and
    // how much does not. Throws as `get` does when the value is no JSON object at all.
    template<class T>
    std::optional<Json::Members<T>> getMembers(const QString &key)
    {
        const std::optional<QByteArray> bytes = read(key);
        if (!bytes)
            return std::nullopt;
        return Json::decodeMembers<T>(*bytes);
    }

    // The stored JSON text under `key`, for a value decoded its own way; as `get` otherwise.
    std::optional<QByteArray> read(const QString &key);
    // The same for a value of many megabytes (the library), read straight into its array: the
    // few statements more that this takes are only worth it there.
    std::optional<QByteArray> readLarge(const QString &key);

    // Stores `value` under `key`, replacing an earlier value. Throws CoreFailure; a failed write
    // keeps the earlier value.
    template<class T>
    void put(const QString &key, const T &value)
    {
        write(key, Json::encode(value));
    }
    // The same for a value encoded its own way: `json` is its JSON text.
    void write(const QString &key, const QByteArray &json);

    // Moves the value under `key`, exactly as stored, to a key of its own ("damaged:" + key + ":"
    // + a number no earlier copy has), leaving `key` without an entry. Returns that key, or none when
    // `key` had no entry. Throws CoreFailure, having moved nothing.
    std::optional<QString> setAside(const QString &key);
    // The same, with `replacement` (JSON text) stored under `key` in the same transaction: the part
    // of an entry that could be read goes on, while the entry as it was is kept whole.
    std::optional<QString> setAside(const QString &key, const QByteArray &replacement);

    // Stores already-encoded entries in one transaction (all of them or none) on the writer thread,
    // after every earlier background write. The future holds the failure's text, or nothing once
    // the entries are written. `backing` is held until the write is over: entries may be raw views
    // into it (QByteArray::fromRawData), so that parts of one large answer need not be copied.
    //
    // The commit does not wait for the disk to take the entries in (a crash of the program never
    // loses them): the checkpoint it sets off right away syncs them. Waiting in the commit would
    // make every small change of a library of many megabytes wait for the whole of it.
    QFuture<std::optional<QString>> storeInBackground(
        QList<std::pair<QString, QByteArray>> encoded, QByteArray backing = {});
    // The same, with one more entry, under `key`, whose value is made in pieces as it is written.
    // They go into the stored value as they come, never joined into one copy first: a library of many
    // megabytes is the texts of its articles. Pieces that come to another length than `value.size`
    // fail the write.
    QFuture<std::optional<QString>> storeInBackground(
        QList<std::pair<QString, QByteArray>> encoded, QString key, ValueInPieces value, QByteArray backing = {});

    // The write-ahead log's length, in pages, past which it is folded back into the database file.
    static constexpr int checkpointPages = 256;

    // How long a statement waits for a lock held by another connection before it fails.
    static constexpr int busyTimeoutMilliseconds = 500;

private:
    void upgrade();
    // A blob value read straight into its array, without the copy SQLite makes of a large value
    // first; none when that way does not serve (no such key, or a value of another type), and
    // the plain query decides.
    static std::optional<QByteArray> readInPlace(SqliteDatabase &connection, const QString &key);
    std::optional<QByteArray> read(const QString &key, bool inPlace);
    // Runs `work` under the write lock, after every background write of `key` still on its way.
    void inOrder(const QString &key, const std::function<void()> &work);
    void writeLocked(const QString &key, const QByteArray &json);
    void writePiecesLocked(const QString &key, const ValueInPieces &value);
    std::optional<QString> setAsideLocked(const QString &key, const QByteArray *replacement);
    static int logged(void *cache, sqlite3 *, const char *, int pages);
    // Folds the log back into the database file on the checkpoints' thread, and cuts it back.
    void queueCheckpoint();
    // The write-ahead log's length in bytes; -1 without the log. Under the write lock.
    qint64 logLength() const;
    // After a failed write, under the write lock: the log goes back to its length `before` it.
    void cutLogBack(qint64 before);
    // Runs the write `work` under the write lock (held by the caller), cutting the log back when
    // it fails.
    void writeGuarded(const std::function<void()> &work);
    void writeAll(const QList<std::pair<QString, QByteArray>> &entries, const QString &piecesKey = {},
        const ValueInPieces &value = {});
    // Runs `work` on the writer thread after everything queued there before; the future holds the
    // failure's text, or nothing.
    QFuture<std::optional<QString>> onWriter(std::function<void()> work);

    QString m_root;
    std::optional<CacheSalvage::Outcome> m_salvage;
    // The write-ahead log's file; empty when the file keeps no log.
    QString m_logFile;
    // Held for each statement or transaction: the writer thread shares the connection.
    QMutex m_lock;
    SqliteDatabase m_db;
    // The connection reads go through, while the writer thread may hold the other one.
    QMutex m_readLock;
    SqliteDatabase m_reader;
    // A connection of the writer thread's own that folds the log back into the database file, so a
    // commit never waits for that copy and the other connection's statements go on meanwhile.
    SqliteDatabase m_checkpointer;
    // Whether a write may leave the log unsynced: only with the log, whose checkpoint syncs it.
    bool m_canDefer = false;
    std::atomic<bool> m_checkpointQueued {false};
    // Commits into the log so far.
    std::atomic<quint64> m_commits {0};
    // The background writes still on their way, in the order they were asked for: the entries (shared,
    // not copied) and the key of a value in pieces.
    struct QueuedWrite {
        QList<std::pair<QString, QByteArray>> entries;
        QString piecesKey;
    };
    QMutex m_queueLock;
    std::list<QueuedWrite> m_queued;
    // One thread, so background writes land in the order they were asked for.
    QThreadPool m_writer;
    // The checkpoints' own thread: the log's copy into the database file (and its syncs) goes on
    // beside the next write instead of ahead of it.
    QThreadPool m_checkpointing;
};
