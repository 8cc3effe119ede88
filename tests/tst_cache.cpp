/*
 * Exercises the on-disk cache of the library against real SQLite files: round trips, values
 * written in pieces, write order, log upkeep, format versions, failure texts and the rebuilding of
 * damaged files. Each test function, and each row of its table, starts from a path in a fresh
 * temporary folder that nothing has made yet. A test drives a Cache and then checks the outcome
 * either through it or behind its back, with a second SQLite connection or the raw bytes of the
 * file. Obstacles such as a full disk or a folder that may not be written are guard objects that
 * act on the whole process, so their scope decides which steps fail. Many checks need the Cache
 * closed first, which is why so many of them sit in blocks of their own.
 */
#include "Core/CoreFailure.h"
#include "Core/DecodingError.h"
#include "Core/FileSystemError.h"
#include "Core/SqliteDatabase.h"
#include "Core/SqliteStatement.h"
#include "CutShortLibrary.h"
#include "Library/Cache.h"
#include "Library/CacheFailure.h"
#include "Library/Pending.h"
#include "Library/Snapshot.h"
#include "LibraryGenerator.h"
#include "ReadOnlyDatabases.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Turns a thrown CoreFailure into its text, so that success and failure can be compared in one
// line: an empty string means that nothing was thrown. Exceptions of other types pass through to
// the caller.
QString coreFailureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const CoreFailure &failure) {
        return failure.text();
    }
    return QString();
}

// A second connection to the same file, as another process would hold it.
SqliteDatabase openSecond(const QString &root)
{
    SqliteDatabase db;
    // The QVERIFY macros return without a value, so a helper that returns a connection cannot use
    // them; a failure here ends the whole run instead.
    if (!db.open(QDir(root).filePath(u"library.sqlite"_s)))
        qFatal("second connection");
    return db;
}

// Stores bytes without the encoding that Cache::put applies, which is how values that Cache should
// refuse get into the file. The entries table must exist already. A check that fails here marks
// the test as failed but returns only from this helper.
void putRaw(const QString &root, const QString &key, const QByteArray &value)
{
    SqliteDatabase db = openSecond(root);
    // Declared after the connection, so it is destroyed first: SQLite wants statements finalized
    // before their connection closes.
    SqliteStatement statement(db.handle(), "INSERT OR REPLACE INTO entries(k,v) VALUES(?,?)");
    QVERIFY(statement.isPrepared());
    QVERIFY(statement.bindText(1, key));
    QVERIFY(statement.bindBlob(2, value));
    QCOMPARE(statement.step(), SQLITE_DONE);
}

// Keeps a missing row apart from a row of no bytes: the first gives nullopt, the second an empty
// array. The tests of damaged queues depend on that difference.
std::optional<QByteArray> getRaw(const QString &root, const QString &key)
{
    SqliteDatabase db = openSecond(root);
    SqliteStatement statement(db.handle(), "SELECT v FROM entries WHERE k=?");
    statement.bindText(1, key);
    if (statement.step() != SQLITE_ROW)
        return std::nullopt;
    return statement.blob(0).value_or(QByteArray());
}

int userVersion(const QString &root)
{
    SqliteDatabase db = openSecond(root);
    SqliteStatement statement(db.handle(), "PRAGMA user_version");
    return statement.step() == SQLITE_ROW ? int(statement.integer(0)) : -1;
}

// A file that is missing or does not open reads as empty, which lets a test take the bytes before
// a library exists.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No file of this process may grow past `bytes` while it lives: the disk is as good as full.
class FileSizeLimit
{
public:
    // The signal is silenced before the limit drops, because by default SIGXFSZ ends the process;
    // ignored, it leaves the write to fail with an error that SQLite can report. The limit is one
    // of the process, so it also binds writes made on a background thread.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        // The soft limit alone is lowered. The hard one stays, since an unprivileged process could
        // not raise it again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse: the old limit is back before the signal regains its former handler, so no
    // write can meet the low limit with the signal live.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    // A copy would restore the limit a second time, possibly while another guard still counts on
    // it.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_before {};
    void (*m_signal)(int) = nullptr;
};

// What stands in the way of a write or of opening; the same three causes serve failedWriteSaysWhy
// and openFailureSaysWhy, with different texts expected.
enum class Obstacle { ReadOnly, Locked, Full };
// The routes into the cache differ in how they report failure: Direct calls throw a CoreFailure,
// while Background and InPieces hand back a future that holds the text, or nullopt on success.
enum class Way { Direct, Background, InPieces };
// How aDamagedFileIsRebuilt spoils the file. Again is the CutShort damage with an earlier damaged
// copy already lying beside the file.
enum class Damage { CutShort, NotADatabase, Again };
// What aDamagedFileGivesOnlyWhatWasStored does to the bytes of a sound, closed file.
// SmallPagesHeaderFlipped differs from HeaderFlipped in the page size of the file, not in the
// harm.
enum class Harm { HeaderFlipped, LastPageCut, FirstPageZeroed, SmallPagesHeaderFlipped, ScatteredBytesFlipped };

// Every entry of the library file at `root`, read as they are stored.
QMap<QString, QByteArray> allEntries(const QString &root)
{
    // The loop below ends on an error just as it does after the last row, so a file that breaks
    // off gives fewer entries and no failure. A caller has to compare the result with what it
    // expects.
    QMap<QString, QByteArray> entries;
    SqliteDatabase db = openSecond(root);
    SqliteStatement statement(db.handle(), "SELECT k, v FROM entries");
    while (statement.step() == SQLITE_ROW)
        entries.insert(
            QString::fromUtf8(statement.blob(0).value_or(QByteArray())), statement.blob(1).value_or(QByteArray()));
    return entries;
}

// While one lives, no database file can be made: SQLite is told what it hears in a folder its user
// may not write. (The tests run as root, whom file modes do not stop.)
class ReadOnlyFolders
{
public:
    // Copies the platform's file layer, replaces two of its functions and registers the copy as
    // the default, so connections opened without naming a layer go through it. One instance at a
    // time: the lambdas find the platform layer through a static member that a second instance
    // would overwrite with the first one's copy.
    ReadOnlyFolders()
    {
        // The built-in file layers are registered during initialization, so this comes before
        // asking for the default one.
        sqlite3_initialize();
        s_platform = sqlite3_vfs_find(nullptr);
        m_vfs = *s_platform;
        // The link belongs to SQLite's own list of layers; the copied value would point into that
        // list before this layer is part of it.
        m_vfs.pNext = nullptr;
        m_vfs.zName = "read-only-folders";
        // SQLite takes a plain function pointer here, so the lambda can capture nothing. It
        // refuses just one case, a main database that is to be created and does not exist yet;
        // existing databases, logs and journals open as usual.
        m_vfs.xOpen = [](sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *out) {
            if ((flags & SQLITE_OPEN_MAIN_DB) && (flags & SQLITE_OPEN_CREATE) && name
                && !QFileInfo::exists(QFile::decodeName(name))) {
                // Sets the error a real refusal would leave behind, for code that looks at errno
                // after the failed open.
                errno = EACCES;
                return SQLITE_CANTOPEN;
            }
            // The platform layer gets itself as the first argument, not this copy, so its own
            // function runs as if called directly.
            return s_platform->xOpen(s_platform, name, file, flags, out);
        };
        // SQLite asks the layer for the system error after a failed open, and this answer is what
        // makes the failure look like missing permission. It is the same whatever went wrong.
        m_vfs.xGetLastError = [](sqlite3_vfs *, int, char *) { return int(EACCES); };
        sqlite3_vfs_register(&m_vfs, 1);
    }
    // Connections opened through this layer must be closed by now, since SQLite keeps a pointer to
    // m_vfs for as long as they live. The platform layer is then made the default again for those
    // that follow.
    ~ReadOnlyFolders()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(s_platform, 1);
    }
    ReadOnlyFolders(const ReadOnlyFolders &) = delete;
    ReadOnlyFolders &operator=(const ReadOnlyFolders &) = delete;

private:
    // Static because the capture-free lambda in the constructor has no other way to reach it.
    static inline sqlite3_vfs *s_platform = nullptr;
    sqlite3_vfs m_vfs {};
};

} // namespace

// The test tables hold these enums as columns, and addColumn and QFETCH identify a column's type
// by its metatype.
Q_DECLARE_METATYPE(Obstacle)
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(Harm)

class TestCache : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test function and again before each row of a table, so no row
    // sees the files of another.
    void init();

    void createsPrivateFolder();
    void missingKeyIsNone();
    void roundTrip();
    void replaceKeepsOneRow();
    void aValueInPiecesIsTheirSequence_data();
    void aValueInPiecesIsTheirSequence();
    void piecesOfAnotherLengthFailTheWrite_data();
    void piecesOfAnotherLengthFailTheWrite();
    void aLargeWriteLeavesThePageCacheAtItsSize_data();
    void aLargeWriteLeavesThePageCacheAtItsSize();
    void theLogIsFoldedBackWhileTheCacheIsOpen_data();
    void theLogIsFoldedBackWhileTheCacheIsOpen();
    void theLogIsCutBackWhileTheCacheIsOpen_data();
    void theLogIsCutBackWhileTheCacheIsOpen();
    void reopenKeepsEntries();
    void keysAreExact();
    void zeroLengthValueFailsToRead();
    void undecodableEntryStaysUnchanged();
    void setAsideKeepsEveryCopy();
    void formatVersion_data();
    void formatVersion();
    void failedWriteSaysWhy_data();
    void failedWriteSaysWhy();
    void backgroundWritesLandInOrderBeforeTheCacheCloses();
    void directWriteLandsAfterEarlierBackgroundWrites();
    void folderThatCannotBeMade();
    void aDamagedFileIsRebuilt_data();
    void aDamagedFileIsRebuilt();
    void aDamagedFileGivesOnlyWhatWasStored_data();
    void aDamagedFileGivesOnlyWhatWasStored();
    void openFailureSaysWhy_data();
    void openFailureSaysWhy();
    void failureTexts_data();
    void failureTexts();

private:
    // Owned through a pointer so that init can replace it; letting go of the old folder deletes it
    // with all its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of the library folder inside m_dir. It does not exist until a Cache or the test itself
    // makes it.
    QString m_root;
};

void TestCache::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Two levels deep and neither made here, so opening a Cache has to create the parent as well;
    // createsPrivateFolder checks both.
    m_root = QDir(m_dir->path()).filePath(u"Pellory/library-a"_s);
}

// Both folders the cache had to make must be open to their owner alone, the parent no less than
// the library folder itself.
void TestCache::createsPrivateFolder()
{
    Cache cache(m_root);
    QCOMPARE(cache.root(), m_root);
    QVERIFY(QFileInfo::exists(QDir(m_root).filePath(u"library.sqlite"_s)));
    for (const QString &folder : {m_root, QDir(m_dir->path()).filePath(u"Pellory"_s)}) {
        struct stat info {
        };
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // The mask drops the file type bits that stat puts into the same field, leaving the nine
        // permission bits.
        QCOMPARE(info.st_mode & 0777, 0700u);
    }
}

void TestCache::missingKeyIsNone()
{
    Cache cache(m_root);
    QVERIFY(!cache.get<Snapshot>(u"snapshot"_s));
    // The extra parentheses keep the comma between the template arguments from being read as a
    // second argument of the macro. The same is done wherever a map type appears inside a check.
    QVERIFY((!cache.get<QMap<QString, QString>>(u"captures"_s)));
}

// Stores one value of each kind the library keeps, under the keys it uses for them: the snapshot,
// an article version, the captures and the pending progress writes.
void TestCache::roundTrip()
{
    Cache cache(m_root);
    LibraryGenerator generator;
    const Snapshot snapshot = generator.snapshot(5, 8);
    cache.put(u"snapshot"_s, snapshot);
    const std::optional<Snapshot> snapshotBack = cache.get<Snapshot>(u"snapshot"_s);
    QVERIFY(snapshotBack);
    // Compared by their encoded JSON, so a field lost or changed on the way through the file shows
    // up as a difference in the text.
    QCOMPARE(Json::encode(*snapshotBack), Json::encode(snapshot));

    const Article article = generator.article(7, 4);
    const QString versionKey = u"version:"_s + article.id + u':' + article.versionId;
    cache.put(versionKey, article);
    QCOMPARE(cache.get<Article>(versionKey), std::optional<Article>(article));

    const QMap<QString, QString> captures {{u"https://example.com/一"_s, u"6F9619FF-8B86-D011-B42D-00CF4FC964FF"_s}};
    cache.put(u"captures"_s, captures);
    QCOMPARE((cache.get<QMap<QString, QString>>(u"captures"_s)), std::optional(captures));

    // Guards the calls of first() below, which must not be made on an empty list.
    QVERIFY(!snapshot.progress.isEmpty());
    const QMap<QString, Pending> pending {{snapshot.progress.first().articleId,
        Pending {u"0E984725-C51C-4BF4-9960-E1C80E27ABA0"_s, snapshot.progress.first()}}};
    cache.put(u"pending"_s, pending);
    QCOMPARE((cache.get<QMap<QString, Pending>>(u"pending"_s)), std::optional(pending));
}

void TestCache::replaceKeepsOneRow()
{
    Cache cache(m_root);
    cache.put(u"captures"_s, QMap<QString, QString> {{u"a"_s, u"1"_s}});
    cache.put(u"captures"_s, QMap<QString, QString> {{u"b"_s, u"2"_s}});
    QCOMPARE(
        (cache.get<QMap<QString, QString>>(u"captures"_s)), std::optional(QMap<QString, QString> {{u"b"_s, u"2"_s}}));

    // Reading by key would give the new value even if the old row had stayed, so the rows are
    // counted over a connection of the test's own.
    SqliteDatabase db = openSecond(m_root);
    sqlite3_stmt *count = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db.handle(), "SELECT count(*) FROM entries", -1, &count, nullptr), SQLITE_OK);
    // A failing QCOMPARE returns from the function at once. The results are therefore taken and
    // the statement finalized before either is checked, or the statement would stay open under its
    // connection.
    const int step = sqlite3_step(count);
    const int rows = sqlite3_column_int(count, 0);
    sqlite3_finalize(count);
    QCOMPARE(step, SQLITE_ROW);
    QCOMPARE(rows, 1);
}

void TestCache::aValueInPiecesIsTheirSequence_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("before");
    const QByteArray small = Json::encode(u"旧"_s);
    const QByteArray large(3 * 1024 * 1024 + 17, 'o');
    QList<QByteArray> many;
    // The lengths run from 1 to 97 bytes and start over. 412 full rounds of 4,753 bytes and a last
    // one of 666 make 1,958,902 bytes, well past one mebibyte although no single piece is long.
    for (int i = 0; i < 40000; ++i)
        many.append(QByteArray(1 + i % 97, char('a' + i % 26)));
    QList<QByteArray> longAmongShort {"[", QByteArray(700 * 1024, 'x'), ",", QByteArray(1024 * 1024, 'y'), "]"};
    // Inserting at index 2 puts the 3,000 short pieces between the first long one and the comma.
    // With them the value is 716,800 + 1,048,576 + 900,000 + 3 = 2,665,379 bytes, still shorter
    // than the 3,145,745 of the value it replaces.
    for (int i = 0; i < 3000; ++i)
        longAmongShort.insert(2, QByteArray(300, char('0' + i % 10)));
    QTest::newRow("one piece, nothing before") << QList<QByteArray> {small} << QByteArray();
    QTest::newRow("one long piece, over a short value") << QList<QByteArray> {large} << small;
    QTest::newRow("short pieces past the gathered megabyte, over a short value") << many << small;
    QTest::newRow("long pieces among short ones, over a longer value") << longAmongShort << large;
    QTest::newRow("a short value over a long one") << QList<QByteArray> {"[", "1", "]"} << large;
}

// However the pieces fall, the stored value is exactly them one after the other, wholly replacing
// the value before.
void TestCache::aValueInPiecesIsTheirSequence()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, before);
    QByteArray whole;
    for (const QByteArray &piece : std::as_const(pieces))
        whole += piece;
    {
        Cache cache(m_root);
        // An empty "before" stands for no earlier row at all, not for a row with an empty value.
        if (!before.isEmpty())
            cache.write(u"snapshot"_s, before);
        // The small entry travels in the same write as the value in pieces, and both must be there
        // afterwards. Asking for the result waits until the write is done.
        QCOMPARE(cache.storeInBackground({{u"version:a:1"_s, "1"}}, u"snapshot"_s, ValueInPieces::of(pieces)).result(),
            std::nullopt);
        QCOMPARE(cache.readLarge(u"snapshot"_s), std::optional(whole));
        QCOMPARE(cache.read(u"version:a:1"_s), std::optional("1"_ba));
    }
    // Read again once the cache has closed, over a connection of its own, so the bytes come from
    // the file and not from anything the cache held in memory.
    QCOMPARE(getRaw(m_root, u"snapshot"_s), std::optional(whole));
}

void TestCache::piecesOfAnotherLengthFailTheWrite_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<QByteArray>>("pieces");
    const QByteArray long1(3 * 1024 * 1024, 'x');
    QTest::newRow("shorter than said") << qint64(10) << QList<QByteArray> {"[", "1", "]"};
    QTest::newRow("longer than said") << qint64(2) << QList<QByteArray> {"[", "1", "]"};
    // The length said is 3,145,728. After "[" there is room for one byte less than that, so the
    // long piece itself runs over the end by a single byte, before "]" is reached.
    QTest::newRow("a long piece past the end") << qint64(long1.size()) << QList<QByteArray> {"[", long1, "]"};
    QTest::newRow("nothing at all") << qint64(5) << QList<QByteArray>();
}

// The value's length is said before its pieces are made: pieces that come to another length leave
// every entry of the write as it was, rather than a value cut short or padded with zeros.
void TestCache::piecesOfAnotherLengthFailTheWrite()
{
    QFETCH(qint64, size);
    QFETCH(QList<QByteArray>, pieces);
    Cache cache(m_root);
    cache.write(u"snapshot"_s, "\"before\"");
    ValueInPieces value = ValueInPieces::of(pieces);
    // Replaces the length that came with the pieces, so that what is announced and what is
    // delivered disagree.
    value.size = size;
    const std::optional<QString> failure
        = cache.storeInBackground({{u"version:a:1"_s, "1"}}, u"snapshot"_s, value).result();
    QVERIFY(failure);
    QVERIFY(!failure->isEmpty());
    QCOMPARE(cache.read(u"snapshot"_s), std::optional("\"before\""_ba));
    // The small entry of the same write is missing too: the write lands whole or not at all.
    QCOMPARE(cache.read(u"version:a:1"_s), std::nullopt);
}

void TestCache::aLargeWriteLeavesThePageCacheAtItsSize_data()
{
    QTest::addColumn<bool>("reopened");
    QTest::newRow("a new file") << false;
    QTest::newRow("a file opened again") << true;
}

// SQLite's page cache is sized in kibibytes; the file's large pages must not make it hold more. The
// cache's memory is all SQLite holds in this process, so its total tells.
void TestCache::aLargeWriteLeavesThePageCacheAtItsSize()
{
    QFETCH(bool, reopened);
    // The temporary Cache makes the file and closes it within this one statement, so the cache
    // under test meets a file that already has its format and a row.
    if (reopened)
        Cache(m_root).write(u"k"_s, "1");
    const QList<QByteArray> pieces {"[", QByteArray(32 * 1024 * 1024, 'x'), "]"};
    Cache cache(m_root);
    QCOMPARE(cache.storeInBackground({}, u"snapshot"_s, ValueInPieces::of(pieces)).result(), std::nullopt);
    cache.write(u"snapshot"_s, QByteArray(24 * 1024 * 1024, 'y'));
    QCOMPARE(cache.readLarge(u"snapshot"_s)->size(), 24 * 1024 * 1024);
    // SQLite counts its memory over the whole process, which is why the cache is still open here.
    // Having written 32 MiB, then 24 MiB, and read the latter back, it must hold less than 10 MiB;
    // the arrays of the test are Qt's memory and do not count.
    QCOMPARE_LT(sqlite3_memory_used(), 10 * 1024 * 1024);
}

void TestCache::theLogIsFoldedBackWhileTheCacheIsOpen_data()
{
    // The same two cases, a new file and one opened again, under the same column name.
    aLargeWriteLeavesThePageCacheAtItsSize_data();
}

// A write past the log's bound is folded back into the database file while the cache stays open.
// Left in the log until the file closes, every write of the library would add the whole of it to
// the log, and reading it back would search an ever longer log.
void TestCache::theLogIsFoldedBackWhileTheCacheIsOpen()
{
    QFETCH(bool, reopened);
    if (reopened)
        Cache(m_root).write(u"k"_s, "1");
    const QString file = QDir(m_root).filePath(u"library.sqlite"_s);
    // Zero when the file does not exist yet, which is what QFileInfo gives for a missing file.
    const qint64 before = QFileInfo(file).size();
    const qsizetype size = 24 * 1024 * 1024;
    Cache cache(m_root);
    QCOMPARE(cache.storeInBackground({}, u"snapshot"_s, ValueInPieces::of({QByteArray(size, 'x')})).result(),
        std::nullopt);
    // The folding may come after the write has reported success, so the size is polled for up to
    // 20 seconds. The cache is still open, so closing cannot be what moved the 24 MiB into the
    // database file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() >= before + size, 20000);
    QCOMPARE(cache.readLarge(u"snapshot"_s)->size(), size);
}

// "stopped" rows run under a file size limit and must fail; the others must succeed. What they
// have in common is that the log ends up empty.
void TestCache::theLogIsCutBackWhileTheCacheIsOpen_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("a large write") << Way::Background << false;
    QTest::newRow("a large write in pieces") << Way::InPieces << false;
    QTest::newRow("a large write stopped by a full disk") << Way::Background << true;
    QTest::newRow("a large write in pieces stopped by a full disk") << Way::InPieces << true;
    QTest::newRow("a direct write stopped by a full disk") << Way::Direct << true;
}

// The log does not keep the length of the largest write while the cache stays open: once folded
// back it is cut to nothing, and what a write stopped by a full disk had put into it is given
// back at once. The cache reads and writes on as before.
void TestCache::theLogIsCutBackWhileTheCacheIsOpen()
{
    QFETCH(Way, way);
    QFETCH(bool, stopped);
    const QString log = QDir(m_root).filePath(u"library.sqlite-wal"_s);
    Cache cache(m_root);
    // Written before the limit is set, so there is an entry that must survive the failed write.
    cache.put(u"captures"_s, QMap<QString, QString> {{u"https://example.com/"_s, u"ID"_s}});
    const QByteArray value(12 * 1024 * 1024, 'x');
    std::optional<FileSizeLimit> full;
    // 4 MiB against a value of 12 MiB: the write gets going and puts data into the log before it
    // is stopped.
    if (stopped)
        full.emplace(4 * 1024 * 1024);
    QString failure;
    if (way == Way::Background) {
        failure = cache.storeInBackground({{u"snapshot"_s, value}}).result().value_or(QString());
    } else if (way == Way::InPieces) {
        // Two pieces of 6 MiB each, so in a stopped row the limit is already passed within the
        // first.
        failure = cache.storeInBackground({}, u"snapshot"_s, ValueInPieces::of({value.left(value.size() / 2),
                                                                 value.mid(value.size() / 2)}))
                      .result()
                      .value_or(QString());
    } else {
        failure = coreFailureOf([&] { cache.write(u"snapshot"_s, value); });
    }
    // The limit goes before the checks, since the writes at the end have to succeed again in the
    // stopped rows as well.
    full.reset();
    QCOMPARE(failure, stopped ? u"写入缓存失败，检查磁盘空间"_s : QString());
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(log).size(), 0, 20000);

    // There was no snapshot before this write, so a stopped one leaves none behind, not a part of
    // it.
    QCOMPARE(cache.readLarge(u"snapshot"_s), stopped ? std::nullopt : std::optional(value));
    cache.put(u"pending"_s, QMap<QString, Pending>());
    QCOMPARE((cache.get<QMap<QString, QString>>(u"captures"_s))->size(), 1);
    QCOMPARE((cache.get<QMap<QString, Pending>>(u"pending"_s)), std::optional(QMap<QString, Pending>()));
}

void TestCache::reopenKeepsEntries()
{
    const QMap<QString, QString> captures {{u"https://example.com/"_s, u"ID"_s}};
    {
        // The block closes the first cache, so the second has nothing but the file to read from.
        Cache cache(m_root);
        cache.put(u"captures"_s, captures);
    }
    Cache again(m_root);
    QCOMPARE((again.get<QMap<QString, QString>>(u"captures"_s)), std::optional(captures));
}

// The second key is the first with "-2" added, so a match by prefix would mix the two up, and the
// key in capitals shows that letter case counts.
void TestCache::keysAreExact()
{
    Cache cache(m_root);
    LibraryGenerator generator;
    Article first = generator.article(1, 2);
    Article second = first;
    second.versionId = first.versionId + u"-2"_s;
    second.title = u"第二版"_s;
    cache.put(u"version:"_s + first.id + u':' + first.versionId, first);
    cache.put(u"version:"_s + second.id + u':' + second.versionId, second);
    QCOMPARE(cache.get<Article>(u"version:"_s + first.id + u':' + first.versionId)->title, first.title);
    QCOMPARE(cache.get<Article>(u"version:"_s + second.id + u':' + second.versionId)->title, second.title);
    QVERIFY(!cache.get<Article>(u"VERSION:"_s + first.id + u':' + first.versionId));
}

// A row that is there but has no bytes is a failure, not a missing key: taking it for "nothing
// stored" would pass a lost queue off as an empty one.
void TestCache::zeroLengthValueFailsToRead()
{
    Cache cache(m_root);
    putRaw(m_root, u"captures"_s, QByteArray());
    QCOMPARE(coreFailureOf([&] { cache.get<QMap<QString, QString>>(u"captures"_s); }), u"读取缓存失败"_s);
}

void TestCache::undecodableEntryStaysUnchanged()
{
    Cache cache(m_root);
    // An article without its required "title".
    const QByteArray stored = "{\"revision\":3,\"articles\":[{\"id\":\"a1\"}],\"topics\":[],\"progress\":[]}";
    putRaw(m_root, u"snapshot"_s, stored);
    bool decodingFailed = false;
    // A value that reads but does not decode has its own exception type, apart from the
    // CoreFailure of a failed read. Reading must not tidy the entry away, as the raw comparison
    // below shows.
    try {
        cache.get<Snapshot>(u"snapshot"_s);
    } catch (const DecodingError &) {
        decodingFailed = true;
    }
    QVERIFY(decodingFailed);
    QCOMPARE(getRaw(m_root, u"snapshot"_s), std::optional(stored));
}

// The value is moved inside the file, exactly as it was, so even one that does not read at all
// is kept; a later copy never takes the place of an earlier one.
void TestCache::setAsideKeepsEveryCopy()
{
    Cache cache(m_root);
    putRaw(m_root, u"captures"_s, "{\"links\":");
    // The value is JSON cut off in the middle. The copy's name carries a number that goes up for
    // each further copy of the same key, so the next one below gets 2.
    QCOMPARE(cache.setAside(u"captures"_s), std::optional(u"damaged:captures:1"_s));
    QVERIFY((!cache.get<QMap<QString, QString>>(u"captures"_s)));
    putRaw(m_root, u"captures"_s, QByteArray());
    QCOMPARE(cache.setAside(u"captures"_s), std::optional(u"damaged:captures:2"_s));
    QCOMPARE(getRaw(m_root, u"damaged:captures:1"_s), std::optional("{\"links\":"_ba));
    QCOMPARE(getRaw(m_root, u"damaged:captures:2"_s), std::optional(QByteArray()));
    // The key was emptied by the call before, so there is nothing to move and no third copy comes
    // into being.
    QCOMPARE(cache.setAside(u"captures"_s), std::nullopt);

    // The queue written afresh goes on as any other entry.
    cache.put(u"captures"_s, QMap<QString, QString> {{u"https://example.com/"_s, u"ID"_s}});
    QCOMPARE((cache.get<QMap<QString, QString>>(u"captures"_s))->size(), 1);
    QCOMPARE(getRaw(m_root, u"damaged:captures:1"_s), std::optional("{\"links\":"_ba));
}

void TestCache::formatVersion_data()
{
    QTest::addColumn<bool>("made");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("failure");
    const QString unknown = u"本机书库缓存文件已损坏：格式版本无法识别，文件未作改动"_s;
    QTest::newRow("new file") << false << 0 << QString();
    // SQLite reports version 0 for a file in which none was ever set, so such a file has to be
    // told from a new one by its contents.
    QTest::newRow("file from before the version was kept") << true << 0 << QString();
    QTest::newRow("file of this version") << true << 1 << QString();
    QTest::newRow("file of a newer program")
        << true << Cache::formatVersion + 1 << u"本机书库由较新版本的澜筑保存，请更新澜筑后再打开"_s;
    // No program writes these: refused at once, never used to count steps up from.
    QTest::newRow("negative version") << true << -1 << unknown;
    QTest::newRow("lowest version") << true << std::numeric_limits<int>::min() << unknown;
}

void TestCache::formatVersion()
{
    QFETCH(bool, made);
    QFETCH(int, stored);
    QFETCH(QString, failure);
    const QString file = QDir(m_root).filePath(u"library.sqlite"_s);
    const QMap<QString, QString> captures {{u"https://example.com/"_s, u"ID"_s}};
    // Builds the file by hand, without Cache, in order to choose the version freely. This
    // connection is closed before putRaw opens its own, and the bytes are taken after both are
    // gone.
    if (made) {
        QVERIFY(QDir().mkpath(m_root));
        SqliteDatabase db;
        QVERIFY(db.open(file));
        QVERIFY(db.execute("CREATE TABLE entries (k TEXT PRIMARY KEY, v BLOB NOT NULL)"));
        QVERIFY(db.execute(("PRAGMA user_version=" + QByteArray::number(stored)).constData()));
        db.close();
        putRaw(m_root, u"captures"_s, Json::encode(captures));
    }
    const QByteArray before = fileBytes(file);

    // For a refused version the constructor throws, so neither the read nor the write inside runs.
    // For the others the cache closes at the end of the lambda, and the checks that follow see a
    // file at rest.
    QString thrown = coreFailureOf([&] {
        Cache cache(m_root);
        if (made)
            QCOMPARE((cache.get<QMap<QString, QString>>(u"captures"_s)), std::optional(captures));
        cache.put(u"pending"_s, QMap<QString, Pending>());
    });
    QCOMPARE(thrown, failure);
    if (!failure.isEmpty()) {
        // Not a byte changed, and no log was started beside it.
        QCOMPARE(fileBytes(file), before);
        QVERIFY(!QFileInfo::exists(file + u"-wal"_s));
        return;
    }
    // Holds for a file that started at version 0 too: opening it brings it to 1 and keeps the
    // captures it had.
    QCOMPARE(userVersion(m_root), 1);
    Cache again(m_root);
    QCOMPARE((again.get<QMap<QString, Pending>>(u"pending"_s)), std::optional(QMap<QString, Pending>()));
}

// Three obstacles by three ways. The text depends on the obstacle alone, so a failure in the
// background must read the same as a direct one.
void TestCache::failedWriteSaysWhy_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("text");
    const QString readOnly = u"书库缓存文件为只读，无法写入"_s;
    const QString busy = u"书库缓存正被其他程序占用，无法写入"_s;
    const QString full = u"写入缓存失败，检查磁盘空间"_s;
    QTest::newRow("read-only file") << Obstacle::ReadOnly << Way::Direct << readOnly;
    QTest::newRow("read-only file, background") << Obstacle::ReadOnly << Way::Background << readOnly;
    QTest::newRow("read-only file, in pieces") << Obstacle::ReadOnly << Way::InPieces << readOnly;
    QTest::newRow("locked by another connection") << Obstacle::Locked << Way::Direct << busy;
    QTest::newRow("locked by another connection, background") << Obstacle::Locked << Way::Background << busy;
    QTest::newRow("locked by another connection, in pieces") << Obstacle::Locked << Way::InPieces << busy;
    QTest::newRow("no room") << Obstacle::Full << Way::Direct << full;
    QTest::newRow("no room, background") << Obstacle::Full << Way::Background << full;
    QTest::newRow("no room, in pieces") << Obstacle::Full << Way::InPieces << full;
}

void TestCache::failedWriteSaysWhy()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(Way, way);
    QFETCH(QString, text);
    // Stored and closed before any obstacle is up; this is the value that must outlast the failed
    // write.
    Cache(m_root).put(u"snapshot"_s, u"old"_s);

    // Set up before the cache opens, unlike the two obstacles below, and declared first so that it
    // is still in place when the cache closes.
    std::optional<ReadOnlyDatabases> readOnly;
    if (obstacle == Obstacle::ReadOnly)
        readOnly.emplace();
    Cache cache(m_root);
    SqliteDatabase other;
    if (obstacle == Obstacle::Locked) {
        other = openSecond(m_root);
        // In write-ahead mode an exclusive transaction keeps other writers out but not readers, so
        // the read of the old value further down can work while the lock is held.
        QVERIFY(other.execute("BEGIN EXCLUSIVE"));
    }
    std::optional<FileSizeLimit> full;
    if (obstacle == Obstacle::Full)
        full.emplace(4096);

    // A character of three bytes in UTF-8, repeated 100,000 times: at least 300,000 bytes, far
    // above the limit of 4,096, and more than seventy pieces when cut up below.
    const QByteArray value = Json::encode(QString(100000, u'新'));
    QString failure;
    if (way == Way::Background) {
        QFuture<std::optional<QString>> write
            = cache.storeInBackground({{u"version:a:1"_s, Json::encode(u"v"_s)}, {u"snapshot"_s, value}});
        failure = write.result().value_or(QString());
    } else if (way == Way::InPieces) {
        // Failing part of the way into the value, after the earlier entry of the same write.
        QList<QByteArray> pieces;
        // mid() stops at the end of the array, so the last piece is simply shorter and the pieces
        // add up to the value exactly.
        for (qsizetype at = 0; at < value.size(); at += 4096)
            pieces.append(value.mid(at, 4096));
        QFuture<std::optional<QString>> write = cache.storeInBackground(
            {{u"version:a:1"_s, Json::encode(u"v"_s)}}, u"snapshot"_s, ValueInPieces::of(pieces));
        failure = write.result().value_or(QString());
    } else {
        failure = coreFailureOf([&] { cache.put(u"snapshot"_s, QString(100000, u'新')); });
    }
    QCOMPARE(failure, text);
    // With the write-ahead log, readers go on reading the last committed value meanwhile.
    QCOMPARE(cache.get<QString>(u"snapshot"_s), u"old"_s);

    // Every obstacle but the read-only one is lifted before the last reads, so that a partly
    // written value could not hide behind a failing read.
    full.reset();
    if (other.isOpen())
        QVERIFY(other.execute("ROLLBACK"));
    // Nothing of the failed write landed.
    QCOMPARE(cache.get<QString>(u"snapshot"_s), u"old"_s);
    QCOMPARE(cache.get<QString>(u"version:a:1"_s), std::nullopt);
}

void TestCache::backgroundWritesLandInOrderBeforeTheCacheCloses()
{
    // Declared outside the block because the futures must outlive the cache that made them.
    QList<QFuture<std::optional<QString>>> writes;
    {
        Cache cache(m_root);
        for (int i = 1; i <= 5; ++i)
            writes.append(cache.storeInBackground({{u"snapshot"_s, Json::encode(QString::number(i))},
                {u"version:a:"_s + QString::number(i), Json::encode(u"v"_s)}}));
        // Going away waits for all of them.
    }
    for (const QFuture<std::optional<QString>> &write : std::as_const(writes)) {
        // Asked before result(), which would wait for a write still running and so hide a cache
        // that closed too early.
        QVERIFY(write.isFinished());
        QCOMPARE(write.result(), std::nullopt);
    }
    Cache reopened(m_root);
    // The last of the five writes wins the shared key, while the entry of the third shows that the
    // earlier ones were carried out and not skipped.
    QCOMPARE(reopened.get<QString>(u"snapshot"_s), u"5"_s);
    QCOMPARE(reopened.get<QString>(u"version:a:3"_s), u"v"_s);
}

// A direct write asked for after a background write of the same key lands after it, never under it.
void TestCache::directWriteLandsAfterEarlierBackgroundWrites()
{
    // More than 3 MiB encoded, so the background write is likely still under way when the small
    // direct one is asked for. Twenty attempts give a wrong order more chances to show.
    const QByteArray large = Json::encode(QString(1024 * 1024, u'旧'));
    for (int attempt = 1; attempt <= 20; ++attempt) {
        {
            Cache cache(m_root);
            QFuture<std::optional<QString>> queued = cache.storeInBackground({{u"snapshot"_s, large}});
            cache.put(u"snapshot"_s, QString::number(attempt));
            QCOMPARE(queued.result(), std::nullopt);
        }
        // Read through a new cache after the first has closed: had the direct write landed first,
        // the large value would stand here.
        QCOMPARE(Cache(m_root).get<QString>(u"snapshot"_s), QString::number(attempt));
    }
}

// The path leads through a plain file, so making the folder fails for root too, whom file modes
// would not stop. This failure arrives as a FileSystemError, with a text to show.
void TestCache::folderThatCannotBeMade()
{
    // A plain file where the folder should be.
    const QString blocker = QDir(m_dir->path()).filePath(u"file"_s);
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    bool thrown = false;
    try {
        Cache cache(QDir(blocker).filePath(u"library"_s));
    } catch (const FileSystemError &error) {
        thrown = true;
        QVERIFY(!error.text().isEmpty());
    }
    QVERIFY(thrown);
}

// A damaged file is found when the library opens: what can still be read (the queues first) goes
// into a fresh file, and the damaged one is kept whole beside it under a name no other copy has.
void TestCache::aDamagedFileIsRebuilt_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::newRow("1,000 bytes cut off") << Damage::CutShort;
    QTest::newRow("no database at all") << Damage::NotADatabase;
    QTest::newRow("a second damage") << Damage::Again;
}

void TestCache::aDamagedFileIsRebuilt()
{
    QFETCH(Damage, damage);
    const QString file = QDir(m_root).filePath(u"library.sqlite"_s);
    const QMap<QString, QString> captures {{u"https://example.com/1"_s, u"ID-1"_s},
        {u"https://example.com/2"_s, u"ID-2"_s}, {u"https://example.com/3"_s, u"ID-3"_s}};
    const Snapshot library = LibraryGenerator().snapshot(40, 6);
    const QMap<QString, Pending> pending {{u"a1"_s, Pending {u"OP"_s, library.progress.value(0)}}};
    // 4,096 bytes of one letter hold no entries, so for this row only the rebuilding and the copy
    // set aside are checked, not the values.
    if (damage == Damage::NotADatabase) {
        QVERIFY(QDir().mkpath(m_root));
        QFile junk(file);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
    } else {
        QVERIFY(writeCutShortLibrary(m_root,
            {{u"captures"_s, Json::encode(captures)}, {u"pending"_s, Json::encode(pending)},
                {u"snapshot"_s, Json::encode(library)}}));
    }
    if (damage == Damage::Again) {
        // An earlier damaged copy is never written over.
        QVERIFY(QFile::copy(file, QDir(m_root).filePath(u"library.damaged-1.sqlite"_s)));
        // Gives the earlier copy bytes unlike those of the new damage, so that overwriting it
        // could not go unnoticed.
        QFile earlier(QDir(m_root).filePath(u"library.damaged-1.sqlite"_s));
        QVERIFY(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write("earlier copy");
    }
    // Taken before the cache opens, since opening is what moves the damaged file aside.
    const QByteArray damaged = fileBytes(file);
    const QString expectedAside
        = damage == Damage::Again ? u"library.damaged-2.sqlite"_s : u"library.damaged-1.sqlite"_s;

    {
        Cache cache(m_root);
        QVERIFY(cache.salvage());
        QCOMPARE(cache.salvage()->setAside, expectedAside);
        QCOMPARE(fileBytes(QDir(m_root).filePath(expectedAside)), damaged);
        if (damage != Damage::NotADatabase) {
            QCOMPARE((cache.get<QMap<QString, QString>>(u"captures"_s)), std::optional(captures));
            QCOMPARE((cache.get<QMap<QString, Pending>>(u"pending"_s)), std::optional(pending));
        }
        // New writes land in the new file, never on top of the damage.
        cache.put(u"captures"_s, QMap<QString, QString> {{u"https://example.com/new"_s, u"ID-4"_s}});
        // Compared a second time after a write, to show that the rebuilt library and the copy do
        // not share a file.
        QCOMPARE(fileBytes(QDir(m_root).filePath(expectedAside)), damaged);
    }
    if (damage == Damage::Again)
        QCOMPARE(fileBytes(QDir(m_root).filePath(u"library.damaged-1.sqlite"_s)), "earlier copy"_ba);
    // Sound from now on: said once.
    Cache again(m_root);
    QVERIFY(!again.salvage());
    // One link, not the three carried over: the value put after the rebuilding has replaced them,
    // and it has survived the closing.
    QCOMPARE((again.get<QMap<QString, QString>>(u"captures"_s))->size(), 1);
}

// A file SQLite refuses whole, or breaks off in, is read page by page. What comes out of it is
// exactly what was stored, never a stale or a broken value, and with the header alone damaged,
// all of it; whatever the damage, the file opens.
void TestCache::aDamagedFileGivesOnlyWhatWasStored_data()
{
    QTest::addColumn<Harm>("harm");
    // True where the harm leaves the entries themselves untouched, so that everything stored must
    // come back; false where some loss is to be expected.
    QTest::addColumn<bool>("whole");
    QTest::newRow("header flipped") << Harm::HeaderFlipped << true;
    QTest::newRow("page of the header and the table list zeroed") << Harm::FirstPageZeroed << true;
    QTest::newRow("small pages, header flipped") << Harm::SmallPagesHeaderFlipped << true;
    QTest::newRow("last page cut off") << Harm::LastPageCut << false;
    QTest::newRow("bytes flipped all over") << Harm::ScatteredBytesFlipped << false;
}

void TestCache::aDamagedFileGivesOnlyWhatWasStored()
{
    QFETCH(Harm, harm);
    QFETCH(bool, whole);
    const QString file = QDir(m_root).filePath(u"library.sqlite"_s);
    if (harm == Harm::SmallPagesHeaderFlipped) {
        // A file made before the pages grew: SQLite's own page size, kept once the table exists.
        QVERIFY(QDir().mkpath(m_root));
        SqliteDatabase db;
        // The table is made without asking for a page size, and the Cache opened later has to live
        // with what the file has.
        QVERIFY(db.open(file));
        QVERIFY(db.execute("CREATE TABLE entries (k TEXT PRIMARY KEY, v BLOB NOT NULL)"));
    }
    QMap<QString, QByteArray> stored;
    LibraryGenerator generator;
    const Snapshot library = generator.snapshot(40, 6);
    stored.insert(u"snapshot"_s, Json::encode(library));
    for (const Article &article : library.articles)
        stored.insert(u"version:"_s + article.id + u':' + article.versionId, Json::encode(article));
    {
        Cache cache(m_root);
        QList<std::pair<QString, QByteArray>> entries;
        for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry)
            entries.append({entry.key(), entry.value()});
        QCOMPARE(cache.storeInBackground(entries).result(), std::nullopt);
        // The queues change after the library, as they do while the program runs.
        for (int i = 1; i <= 3; ++i) {
            QMap<QString, QString> links;
            for (int link = 1; link <= i; ++link)
                links.insert(u"https://example.com/%1"_s.arg(link), u"ID-%1"_s.arg(link));
            cache.put(u"captures"_s, links);
            stored.insert(u"captures"_s, Json::encode(links));
        }
        const QMap<QString, Pending> pending {{u"a1"_s, Pending {u"OP"_s, library.progress.value(0)}}};
        cache.put(u"pending"_s, pending);
        stored.insert(u"pending"_s, Json::encode(pending));
    }
    // Read once the cache has closed and its writes are in the database file; bytes still in a log
    // would escape the harm done below.
    QByteArray bytes = fileBytes(file);
    const qsizetype pageSize = harm == Harm::SmallPagesHeaderFlipped ? 4096 : 65536;
    // Confirms the page size the harm is measured in. With at least four pages, losing one leaves
    // others to recover from.
    QCOMPARE(bytes.size() % pageSize, 0);
    QVERIFY(bytes.size() / pageSize >= 4);
    switch (harm) {
    case Harm::HeaderFlipped:
    case Harm::SmallPagesHeaderFlipped:
        // The header of a SQLite file is its first 100 bytes; inverting every bit leaves none of
        // them as it was.
        for (qsizetype i = 0; i < 100; ++i)
            bytes[i] = char(~bytes[i]);
        break;
    case Harm::FirstPageZeroed:
        std::fill(bytes.begin(), bytes.begin() + pageSize, '\0');
        break;
    case Harm::LastPageCut:
        bytes.chop(pageSize);
        break;
    case Harm::ScatteredBytesFlipped:
        // One byte in 997 is about 65 in each page of 65,536 bytes, so no page gets away whole.
        for (qsizetype i = 0; i < bytes.size(); i += 997)
            bytes[i] = char(~bytes[i]);
        break;
    }
    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(damaged.write(bytes), bytes.size());
    damaged.close();

    {
        Cache cache(m_root);
        // Whatever the harm, the cache must open and say that it rebuilt the file. The block then
        // closes it before the entries are read from outside.
        QVERIFY(cache.salvage());
    }
    const QMap<QString, QByteArray> carried = allEntries(m_root);
    if (whole) {
        QCOMPARE(carried, stored);
        return;
    }
    // Bytes flipped inside a value are no damage that the file's structure shows.
    if (harm == Harm::ScatteredBytesFlipped)
        return;
    // For a key that was never stored, value() gives an empty array, so an invented entry with
    // content fails here as well.
    for (auto entry = carried.cbegin(); entry != carried.cend(); ++entry)
        QCOMPARE(entry.value(), stored.value(entry.key()));
    // The page cut off held something, so a full count would mean that the harm had not taken
    // effect.
    QVERIFY(carried.size() < stored.size());
}

// A cache that cannot open says why, and opens once the cause is gone.
void TestCache::openFailureSaysWhy_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QString>("text");
    QTest::newRow("held by another program") << Obstacle::Locked << u"书库缓存正被其他程序占用，无法打开"_s;
    QTest::newRow("read-only folder") << Obstacle::ReadOnly << u"书库缓存所在的文件夹为只读，无法打开"_s;
    QTest::newRow("full disk") << Obstacle::Full << u"磁盘空间不足，无法打开书库缓存"_s;
}

void TestCache::openFailureSaysWhy()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(QString, text);
    // Only the folder is made. Except in the locked row there is no library file yet, so opening
    // has to create one, and that is the step the other two obstacles stop.
    QVERIFY(QDir().mkpath(m_root));
    SqliteDatabase other;
    if (obstacle == Obstacle::Locked) {
        // A file another program keeps in its own journal mode, locked while it writes.
        other = openSecond(m_root);
        QVERIFY(other.execute("CREATE TABLE entries (k TEXT PRIMARY KEY, v BLOB NOT NULL)"));
        // Outside write-ahead mode an exclusive transaction shuts out readers too, so here even
        // opening fails, unlike in failedWriteSaysWhy.
        QVERIFY(other.execute("BEGIN EXCLUSIVE"));
    }
    {
        std::optional<ReadOnlyFolders> readOnly;
        if (obstacle == Obstacle::ReadOnly)
            readOnly.emplace();
        std::optional<FileSizeLimit> full;
        if (obstacle == Obstacle::Full)
            full.emplace(0);
        // The cache lives inside the lambda, so it is gone before the guards are taken down at the
        // end of the block.
        QCOMPARE(coreFailureOf([&] { Cache cache(m_root); }), text);
    }
    if (other.isOpen())
        QVERIFY(other.execute("ROLLBACK"));
    other.close();
    Cache cache(m_root);
    // Writes as well as opens, since an open that came up unable to store anything would not count
    // as recovered.
    cache.put(u"captures"_s, QMap<QString, QString>());
}

// What the user reads when SQLite fails, by cause: a damaged page is not a full disk.
void TestCache::failureTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("writing");
    QTest::addColumn<QString>("reading");
    QTest::newRow("damaged page") << SQLITE_CORRUPT << u"本机书库缓存文件已损坏，无法写入"_s
                                  << u"本机书库缓存文件已损坏，无法读取"_s;
    QTest::newRow("not a database") << SQLITE_NOTADB << u"本机书库缓存文件已损坏，无法写入"_s
                                    << u"本机书库缓存文件已损坏，无法读取"_s;
    // A full disk is named only when writing; while reading it gives the general text, since free
    // space would not help there.
    QTest::newRow("full disk") << SQLITE_FULL << u"写入缓存失败，检查磁盘空间"_s << u"读取缓存失败"_s;
    QTest::newRow("locked") << SQLITE_BUSY << u"书库缓存正被其他程序占用，无法写入"_s
                            << u"书库缓存正被其他程序占用，无法读取"_s;
}

void TestCache::failureTexts()
{
    QFETCH(int, status);
    // QTEST compares with the column of that name in the current row, so the two expected texts
    // need no QFETCH.
    QTEST(CacheFailure::writing(status), "writing");
    QTEST(CacheFailure::reading(status), "reading");
}

// Runs without a GUI application. The include after it brings in the meta-object code that a
// Q_OBJECT class defined in a source file needs.
QTEST_GUILESS_MAIN(TestCache)
#include "tst_cache.moc"
