#include "Core/Json.h"
#include "Core/SqliteDatabase.h"
#include "FakeReadingService.h"
#include "Library/Cache.h"
#include "Library/LibrarySession.h"
#include "Library/LibraryStore.h"
#include "Library/Pending.h"
#include "LibraryGenerator.h"
#include "PrivateMounts.h"
#include "StartedStore.h"
#include "TaskWaiter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <sys/statvfs.h>

using namespace Qt::StringLiterals;

namespace {

using Queue = QMap<QString, QString>;
using Positions = QMap<QString, Pending>;

enum class Damage { LastPageCut, MagicFlipped, PageSizeFlipped, HeaderFlipped, Zeros, RandomBytes, NoValueColumn };

const QString libraryFileName = u"library.sqlite"_s;
const QString keptFileName = u"library.damaged-1.sqlite"_s;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Damages the closed library file as a crash, a full disk, a faulty disk or another program can.
bool damage(const QString &path, Damage damage)
{
    QByteArray bytes = fileBytes(path);
    if (bytes.size() < 2 * 65536 || QFileInfo::exists(path + u"-wal"_s))
        return false;
    const auto flip = [&bytes](qsizetype from, qsizetype length) {
        for (qsizetype i = from; i < from + length; ++i)
            bytes[i] = char(~bytes[i]);
    };
    switch (damage) {
    case Damage::LastPageCut:
        bytes.chop(65536);
        break;
    case Damage::MagicFlipped:
        flip(0, 16);
        break;
    case Damage::PageSizeFlipped:
        flip(16, 2);
        break;
    case Damage::HeaderFlipped:
        flip(0, 100);
        break;
    case Damage::Zeros:
        bytes.fill('\0');
        break;
    case Damage::RandomBytes: {
        QRandomGenerator random(20261218);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        break;
    }
    case Damage::NoValueColumn: {
        SqliteDatabase db;
        // Dropped as another program would: the rows stay, their values go.
        return db.open(path) && db.execute("ALTER TABLE entries DROP COLUMN v");
    }
    }
    return writeBytes(path, bytes);
}

qint64 freeBytes(const QString &folder)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

// Fills the file system of `folder` to the last byte.
bool fillDisk(const QString &folder)
{
    QFile filler(QDir(folder).filePath(u"filler"_s));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) { }
    filler.close();
    return freeBytes(folder) == 0;
}

} // namespace

Q_DECLARE_METATYPE(Damage)

// Library files damaged on disk while the program was away, and libraries on a disk that does not
// take writes, opened by the store against the fake reading service.
class TestDamagedCache : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    const Snapshot m_library = LibraryGenerator().snapshot(40, 6);

    // What the user had queued when the file was damaged.
    Queue m_links;
    Positions m_positions;

    QString libraryFolder(const QString &subfolder = {}) const
    {
        const QString base = subfolder.isEmpty() ? m_fixture.caches.path() : m_fixture.caches.filePath(subfolder);
        return base + u'/' + LibrarySession::cacheKey(m_service->url(), m_fixture.token);
    }

    QString libraryFile(const QString &subfolder = {}) const
    {
        return libraryFolder(subfolder) + u'/' + libraryFileName;
    }

    void storeOver(const QString &subfolder)
    {
        m_store.reset();
        m_store = m_fixture.storeFor(m_fixture.token, subfolder);
    }

    // The service cannot be reached for captures, and fails every write of a position.
    void serviceDown()
    {
        FakeReadingService::Knob captures;
        captures.method = "POST";
        captures.path = "/v1/captures";
        captures.raw = QByteArray();
        m_service->addKnob(captures);
        FakeReadingService::Knob positions;
        positions.method = "PUT";
        positions.path = "/v1/progress/*";
        positions.status = 500;
        m_service->addKnob(positions);
    }

    // A library as the user leaves it: fetched, then three links and a position saved while the
    // service could not take them. The store is closed afterwards, the file whole on disk.
    void queueWhileOffline(const QString &subfolder = {})
    {
        storeOver(subfolder);
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->articles().size(), m_library.articles.size());
        serviceDown();
        for (int i = 1; i <= 3; ++i)
            QVERIFY(TaskWaiter::wait(m_store->capture(u"https://example.org/%1"_s.arg(i))));
        const Article article = m_store->articles().constFirst();
        QCOMPARE(TaskWaiter::wait(m_store->saveProgress(article, article.blocks.last().id, 7, false, 0)), std::nullopt);
        m_links = m_store->cache()->get<Queue>(u"captures"_s).value_or(Queue());
        m_positions = m_store->cache()->get<Positions>(u"pending"_s).value_or(Positions());
        QCOMPARE(m_links.size(), 3);
        QCOMPARE(m_positions.size(), 1);
        m_store.reset();
        m_service->clearKnobs();
        m_service->clearRequests();
        QVERIFY(!QFileInfo::exists(libraryFile(subfolder) + u"-wal"_s));
    }

    // The user's library with its queues, damaged while the program was away and opened again;
    // `damaged` is the file as the damage left it.
    void reopenDamaged(Damage damage, QByteArray &damaged)
    {
        queueWhileOffline();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(::damage(libraryFile(), damage));
        damaged = fileBytes(libraryFile());
        storeOver({});
    }

    // Where the damaged file was kept, as the user is told.
    QString keptFile(const QString &subfolder = {}) const
    {
        return QDir::toNativeSeparators(libraryFolder(subfolder) + u'/' + keptFileName);
    }

    // A folder of the test with a file system of its own mounted on it, taken down at the end.
    QString mounted(const QString &name, qint64 bytes)
    {
        const QString folder = m_fixture.caches.filePath(name);
        if (!QDir().mkpath(folder) || !PrivateMounts::mountTmpfs(folder, bytes))
            return {};
        m_mounts.append(folder);
        return folder;
    }
    QStringList m_mounts;

private slots:
    void init()
    {
        QVERIFY(m_fixture.start(m_library));
        m_links.clear();
        m_positions.clear();
    }

    void cleanup()
    {
        // The store first: it holds files on the mounts.
        m_store.reset();
        for (const QString &folder : std::as_const(m_mounts))
            PrivateMounts::unmount(folder);
        m_mounts.clear();
        m_fixture.stop();
    }

    // The queues are carried into the new file whatever SQLite can no longer read of the old one:
    // a page cut away under the table, or a header it refuses whole. What could not be read is
    // named, and all of it goes out with the next pass under the identifiers it was saved with.
    void damagedFileKeepsItsQueues_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<bool>("libraryRead");
        // The last page holds the end of the stored library.
        QTest::newRow("last 64 KiB page cut off") << Damage::LastPageCut << false;
        QTest::newRow("file format name flipped") << Damage::MagicFlipped << true;
        QTest::newRow("page size flipped") << Damage::PageSizeFlipped << true;
        QTest::newRow("whole header flipped") << Damage::HeaderFlipped << true;
    }

    void damagedFileKeepsItsQueues()
    {
        QFETCH(Damage, damage);
        QFETCH(bool, libraryRead);
        QByteArray damaged;
        reopenDamaged(damage, damaged);
        if (QTest::currentTestFailed())
            return;
        QString notice = u"本机书库缓存文件已损坏，已另存为“%1”，能读出的内容已移入新文件"_s.arg(keptFile());
        if (!libraryRead)
            notice += u"，其中的书库无法读出"_s;
        QCOMPARE(m_store->statusMessage(), notice);
        QVERIFY(m_store->cache());
        QCOMPARE(m_store->queuedCount(), 3);
        QCOMPARE(m_store->cache()->get<Queue>(u"captures"_s), m_links);
        QCOMPARE(m_store->cache()->get<Positions>(u"pending"_s), m_positions);
        QCOMPARE(m_store->articles().size(), libraryRead ? m_library.articles.size() : 0);
        const Pending queued = m_positions.first();
        if (libraryRead)
            QCOMPARE(m_store->progress().value(queued.progress.articleId), queued.progress);
        // The damaged file is kept as it was.
        QCOMPARE(fileBytes(libraryFolder() + u'/' + keptFileName), damaged);

        TaskWaiter::wait(m_store->refresh());
        QStringList sent;
        for (const FakeReadingService::Request &request : m_service->requests("POST", "/v1/captures"))
            sent.append(
                request.json().value("url"_L1).toString() + u' ' + request.json().value("operationId"_L1).toString());
        QStringList queuedLinks;
        for (auto link = m_links.cbegin(); link != m_links.cend(); ++link)
            queuedLinks.append(link.key() + u' ' + link.value());
        QCOMPARE(sent, queuedLinks);
        const auto puts = m_service->requests("PUT", "/v1/progress/" + queued.progress.articleId.toUtf8());
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts[0].json().value("operationId"_L1).toString(), queued.operationId);
        QCOMPARE(m_store->queuedCount(), 0);
        // The links became articles.
        QCOMPARE(m_store->articles().size(), m_library.articles.size() + 3);
        // The first pass repeats what opening the library found.
        QCOMPARE(m_store->statusMessage(), notice);
    }

    // A file of which nothing can be read says so, and where it was kept; the new file takes the
    // next link.
    void nothingReadableIsSaidSo_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::newRow("zeros") << Damage::Zeros;
        QTest::newRow("random bytes") << Damage::RandomBytes;
        QTest::newRow("table without its value column") << Damage::NoValueColumn;
    }

    void nothingReadableIsSaidSo()
    {
        QFETCH(Damage, damage);
        QByteArray damaged;
        reopenDamaged(damage, damaged);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_store->statusMessage(),
            u"本机书库缓存文件已损坏，其中没有能读出的内容；损坏的文件已另存为“%1”"_s.arg(keptFile()));
        QVERIFY(m_store->cache());
        QCOMPARE(m_store->queuedCount(), 0);
        QVERIFY(m_store->articles().isEmpty());
        QVERIFY(m_store->progress().isEmpty());
        QCOMPARE(fileBytes(libraryFolder() + u'/' + keptFileName), damaged);

        serviceDown();
        QVERIFY(TaskWaiter::wait(m_store->capture(u"https://example.org/next"_s)));
        QCOMPARE(m_store->captureReceipt(), u"已存本机，等待同步"_s);
        QCOMPARE(m_store->queuedCount(), 1);
        QCOMPARE(m_store->cache()->get<Queue>(u"captures"_s)->keys(), QStringList {u"https://example.org/next"_s});
    }

    // On a disk that takes no writes the library cannot open, and the user is told why at the
    // start and by every capture that could not be kept (the capture sheet then keeps the link);
    // the links saved before stay in the file, and the next capture once the disk takes writes
    // again joins them.
    void aDiskThatTakesNoWrites_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("text");
        QTest::newRow("file system mounted read-only") << true << u"书库缓存所在的文件系统为只读，无法打开"_s;
        QTest::newRow("full disk") << false << u"磁盘空间不足，无法打开书库缓存"_s;
    }

    void aDiskThatTakesNoWrites()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, text);
        if (!PrivateMounts::available())
            QSKIP("this system gives the test no mounts of its own");
        const QString folder = mounted(u"disk"_s, 4 * 1024 * 1024);
        QVERIFY(!folder.isEmpty());
        queueWhileOffline(u"disk"_s);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(readOnly ? PrivateMounts::remount(folder, true) : fillDisk(folder));

        storeOver(u"disk"_s);
        QCOMPARE(m_store->statusMessage(), text);
        QVERIFY(!m_store->cache());
        QCOMPARE(m_store->queuedCount(), 0);
        serviceDown();
        const QString link = u"https://example.org/later"_s;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QVERIFY(!TaskWaiter::wait(m_store->capture(link)));
            QCOMPARE(m_store->statusMessage(), text);
        }
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->statusMessage(), text);

        QVERIFY(readOnly ? PrivateMounts::remount(folder, false) : QFile::remove(QDir(folder).filePath(u"filler"_s)));
        QVERIFY(TaskWaiter::wait(m_store->capture(link)));
        QCOMPARE(m_store->statusMessage(), QString());
        QCOMPARE(m_store->captureReceipt(), u"已存本机，等待同步"_s);
        Queue expected = m_links;
        expected.insert(link, m_store->cache()->get<Queue>(u"captures"_s)->value(link));
        QCOMPARE(m_store->cache()->get<Queue>(u"captures"_s), expected);
        QCOMPARE(m_store->queuedCount(), 4);
        QCOMPARE(m_store->cache()->get<Positions>(u"pending"_s), m_positions);
    }

    // A library too large for the disk stops its write; what the write had put into the log is
    // given back to the disk at once, not when the library closes, and the next capture is kept.
    void aWriteStoppedByAFullDiskGivesItsRoomBack()
    {
        if (!PrivateMounts::available())
            QSKIP("this system gives the test no mounts of its own");
        const QString folder = mounted(u"full"_s, 3 * 1024 * 1024);
        QVERIFY(!folder.isEmpty());
        m_service->library().seed(LibraryGenerator().snapshot(300, 30));
        storeOver(u"full"_s);
        QVERIFY(m_store->cache());
        const qint64 room = freeBytes(folder);

        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->statusMessage(), u"写入缓存失败，检查磁盘空间"_s);
        const QString log = libraryFile(u"full"_s) + u"-wal"_s;
        QTRY_COMPARE(QFileInfo(log).size(), 0);
        QCOMPARE_GE(freeBytes(folder), room - 64 * 1024);

        serviceDown();
        QVERIFY(TaskWaiter::wait(m_store->capture(u"https://example.org/after"_s)));
        QCOMPARE(m_store->captureReceipt(), u"已存本机，等待同步"_s);
        QCOMPARE(m_store->queuedCount(), 1);
    }
};

int main(int argc, char *argv[])
{
    // Before anything starts a thread.
    PrivateMounts::enter();
    QCoreApplication app(argc, argv);
    TestDamagedCache test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_damagedcache.moc"
