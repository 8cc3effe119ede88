#include "FakeReadingService.h"
#include "Library/Cache.h"
#include "Library/LibraryStore.h"
#include "Library/PictureReferences.h"
#include "StartedStore.h"
#include "TaskWaiter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> keep(QCoro::Task<std::optional<Article>> task, std::optional<Article> *result)
{
    *result = co_await std::move(task);
}

} // namespace

// The store's picture task against the fake reading service over real HTTP on 127.0.0.1, driven the
// way the program drives it: a synchronisation pass queues the pictures of the articles it received
// and of those still missing some, and opening a version queues that version's.
class TestPictureDownloads : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;

    static Article makeArticle(
        const QString &id, const QString &cover, const QStringList &pictures = {}, const QString &version = u"v1"_s)
    {
        Article article;
        article.id = id;
        article.versionId = version;
        article.title = u"标题 "_s + id;
        article.createdAt = u"2024-01-01T00:00:00Z"_s;
        article.coverURL = cover;
        for (const QString &picture : pictures) {
            ArticleBlock block;
            block.id = u"b"_s + QString::number(article.blocks.size());
            block.kind = u"image"_s;
            block.assetURL = picture;
            article.blocks.append(block);
        }
        return article;
    }

    // The service answers the next request for `path` only when released.
    void hold(const QString &path, int times = 1)
    {
        FakeReadingService::Knob knob;
        knob.method = "GET";
        knob.path = path.toLatin1();
        knob.hold = true;
        knob.times = times;
        m_service->addKnob(knob);
    }

    void refresh() { TaskWaiter::wait(m_store->refresh()); }

    QString fileOf(const QString &servicePath) const
    {
        return QDir(m_store->cache()->root()).filePath(servicePath.right(64));
    }

    // The files of the library folder besides the database: written pictures and any leftovers.
    QStringList pictureFiles() const
    {
        QStringList files = QDir(m_store->cache()->root()).entryList(QDir::Files | QDir::Hidden);
        files.removeIf([](const QString &name) { return name.startsWith("library.sqlite"_L1); });
        return files;
    }

    QStringList pictureRequests() const
    {
        QStringList paths;
        for (const FakeReadingService::Request &request : m_service->requests())
            if (request.path.startsWith("/v1/assets/"))
                paths << QString::fromLatin1(request.path);
        return paths;
    }

    const Article &published(const QString &id) const
    {
        for (const Article &article : m_store->articles())
            if (article.id == id)
                return article;
        qFatal("no such article");
    }

private slots:
    void init()
    {
        QVERIFY(m_fixture.start(Snapshot()));
        QVERIFY(m_store->cache());
    }

    void cleanup() { m_fixture.stop(); }

    void landedPicturesArePublished()
    {
        const QString cover = m_service->library().addPicture("cover bytes");
        const QString inner = m_service->library().addPicture("inner bytes");
        // The cover is also the first image block's picture: one file, one request.
        const Article article = makeArticle(u"a"_s, cover, {cover, inner, u"https://example.com/x.png"_s});
        m_service->library().putArticle(article);
        hold(cover);
        refresh();
        QTRY_COMPARE(m_service->heldCount(), 1);
        QCOMPARE(published(u"a"_s).coverURL, QString());
        // A list taken before the pictures land (as a view holds one) keeps what it showed: the
        // landing writes into the store's own article only.
        const QList<Article> taken = m_store->articles();
        const qint64 before = m_store->assetRevision();
        QSignalSpy wholeList(m_store.get(), &LibraryStore::articlesChanged);
        QSignalSpy rows(m_store.get(), &LibraryStore::articleChanged);

        QVERIFY(m_service->release());
        QTRY_VERIFY(!m_store->fetchingPictures());

        // The landed pictures change one row, announced by its id.
        QCOMPARE(wholeList.size(), 1);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().first().toString(), u"a"_s);
        QCOMPARE(pictureRequests(), (QStringList {cover, inner}));
        QFile file(fileOf(cover));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "cover bytes"_ba);
        QCOMPARE(pictureFiles().size(), 2);
        const Article &shown = published(u"a"_s);
        const QString coverFile = QUrl::fromLocalFile(fileOf(cover)).toString(QUrl::FullyEncoded);
        QCOMPARE(shown.coverURL, coverFile);
        QCOMPARE(shown.blocks.at(0).assetURL, coverFile);
        QCOMPARE(shown.blocks.at(1).assetURL, QUrl::fromLocalFile(fileOf(inner)).toString(QUrl::FullyEncoded));
        QCOMPARE(shown.blocks.at(2).assetURL, QString());
        QCOMPARE(m_store->assetRevision(), before + 1);
        QCOMPARE(taken.first().coverURL, QString());
        QCOMPARE(taken.first().blocks.at(1).assetURL, QString());

        // A file on disk is never asked for again: neither by a pass that finds nothing new, nor when
        // the service sends the article again.
        m_service->clearRequests();
        refresh();
        QTRY_VERIFY(!m_store->fetchingPictures());
        m_service->library().putArticle(article);
        refresh();
        QTRY_VERIFY(!m_store->fetchingPictures());
        QCOMPARE(pictureRequests(), QStringList());
        QCOMPARE(m_store->assetRevision(), before + 1);
    }

    void aPictureOnDiskIsPublishedWithTheLibrary()
    {
        // The service refuses the picture, so it never lands; the file then appears in the folder,
        // as one kept from an earlier download would.
        const QString picture = u"/v1/assets/"_s + QString(64, u'b');
        m_service->library().putArticle(makeArticle(u"a"_s, picture, {picture}));
        refresh();
        QTRY_VERIFY(!m_store->fetchingPictures());
        QCOMPARE(published(u"a"_s).coverURL, QString());
        QFile file(fileOf(picture));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("picture") > 0);
        file.close();
        const QList<Article> taken = m_store->articles();

        // The next pass publishes the library again, the unchanged article with the file it has
        // now; a list taken before still shows what it showed.
        m_service->library().putArticle(makeArticle(u"c"_s, QString()));
        refresh();
        const QString local = QUrl::fromLocalFile(fileOf(picture)).toString(QUrl::FullyEncoded);
        QCOMPARE(published(u"a"_s).coverURL, local);
        QCOMPARE(published(u"a"_s).blocks.at(0).assetURL, local);
        QCOMPARE(published(u"a"_s).title, u"标题 a"_s);
        const auto before = std::find_if(taken.cbegin(), taken.cend(), [](const Article &a) { return a.id == "a"_L1; });
        QVERIFY(before != taken.cend());
        QCOMPARE(before->coverURL, QString());
        QCOMPARE(before->blocks.at(0).assetURL, QString());
    }

    void aLandedPictureKeepsWhatThisDeviceChanged()
    {
        // A failed article this device retries: the retry's answer clears its fallback in the stored
        // library, but not in the version the service sent.
        const QString cover = m_service->library().addPicture("cover bytes");
        Article failed = makeArticle(u"a"_s, cover);
        failed.status = ArticleStatus::Failed;
        failed.deviceFallback = u"需要在本机打开"_s;
        failed.discoveryURL = u"https://no-device-capture.example/a"_s;
        m_service->library().putArticle(failed);
        hold(cover);
        refresh();
        QTRY_COMPARE(m_service->heldCount(), 1);
        QCOMPARE(m_service->library().retries().size(), 1);
        QVERIFY(!published(u"a"_s).deviceFallback);

        QVERIFY(m_service->release());
        QTRY_VERIFY(!m_store->fetchingPictures());
        const Article &shown = published(u"a"_s);
        QCOMPARE(shown.coverURL, QUrl::fromLocalFile(fileOf(cover)).toString(QUrl::FullyEncoded));
        QVERIFY(!shown.deviceFallback);
        // Nor is it retried again by the next pass.
        refresh();
        QCOMPARE(m_service->library().retries().size(), 1);
    }

    void mostRecentlyQueuedFirst()
    {
        QList<Article> articles;
        QStringList paths;
        for (const QString &id : {u"A"_s, u"B"_s, u"C"_s, u"D"_s}) {
            paths << m_service->library().addPicture(id.toLatin1() + " picture");
            articles << makeArticle(id, paths.last());
        }
        // The service lists the latest article first: the pass queues C, B, A, and A's answer waits.
        for (int i = 0; i < 3; ++i)
            m_service->library().putArticle(articles.at(i));
        hold(paths.at(0));
        refresh();
        QTRY_COMPARE(m_service->heldCount(), 1);
        const qint64 before = m_store->assetRevision();

        // D is queued while the task runs; A, sent again, is not queued a second time.
        m_service->library().putArticle(articles.at(3));
        m_service->library().putArticle(articles.at(0));
        refresh();
        QVERIFY(m_service->release());
        QTRY_VERIFY(!m_store->fetchingPictures());

        QCOMPARE(pictureRequests(), (QStringList {paths.at(0), paths.at(3), paths.at(1), paths.at(2)}));
        QCOMPARE(m_store->assetRevision(), before + 4);
        for (const Article &article : std::as_const(articles))
            QVERIFY(!published(article.id).coverURL.isEmpty());
    }

    void oneVersionQueuedOnce()
    {
        const QString first = m_service->library().addPicture("first version");
        const QString second = m_service->library().addPicture("second version");
        const Article v1 = makeArticle(u"a"_s, first);
        const Article v2 = makeArticle(u"a"_s, second, {}, u"v2"_s);
        // The service lists v1 and keeps v2 for the versions call.
        m_service->library().putArticle(v2);
        m_service->library().putArticle(v1);
        hold(u"/v1/assets/*"_s);

        refresh();
        QTRY_COMPARE(m_service->heldCount(), 1);
        // Opened while v1's picture is on its way: fetched from the service, then read from disk.
        for (int i = 0; i < 2; ++i) {
            const std::optional<Article> opened = TaskWaiter::wait(m_store->article(u"a"_s, u"v2"_s));
            QVERIFY(opened);
            QCOMPARE(opened->versionId, u"v2"_s);
            m_service->library().putArticle(v1);
            refresh();
        }
        m_service->releaseAll();
        QTRY_VERIFY(!m_store->fetchingPictures());
        QCOMPARE(pictureRequests(), (QStringList {first, second}));
    }

    void skippedPicture_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("stillMissing");
        QTest::newRow("digest mismatch") << u"mismatch"_s << 1 << true;
        QTest::newRow("body over the size limit") << u"oversized"_s << 1 << true;
        QTest::newRow("service refuses") << u"404"_s << 1 << true;
        QTest::newRow("63 digits: never asked for") << u"short"_s << 0 << true;
        QTest::newRow("outside address: never asked for") << u"outside"_s << 0 << false;
    }

    void skippedPicture()
    {
        QFETCH(QString, kind);
        QFETCH(int, requests);
        QFETCH(bool, stillMissing);

        QString cover;
        if (kind == "mismatch"_L1) {
            cover = m_service->library().addPicture("the real picture");
            FakeReadingService::Knob wrong;
            wrong.path = cover.toLatin1();
            wrong.body = "something else";
            wrong.contentType = "image/png";
            m_service->addKnob(wrong);
        } else if (kind == "oversized"_L1) {
            // Its digest matches its name: only the size bound keeps it out.
            cover = m_service->library().addPicture(QByteArray(LibraryStore::pictureSizeLimit + 1, 'x'));
        } else if (kind == "404"_L1) {
            cover = u"/v1/assets/"_s + QString(64, u'a');
        } else if (kind == "short"_L1) {
            cover = u"/v1/assets/"_s + QString(63, u'a');
        } else {
            cover = u"https://example.com/cover.png"_s;
        }
        m_service->library().putArticle(makeArticle(u"a"_s, cover));
        const qint64 before = m_store->assetRevision();

        refresh();
        QTRY_VERIFY(!m_store->fetchingPictures());

        QCOMPARE(pictureRequests().size(), requests);
        QCOMPARE(pictureFiles(), QStringList());
        QCOMPARE(published(u"a"_s).coverURL, QString());
        QCOMPARE(m_store->assetRevision(), before);

        // A picture that may still come is asked for again by the next pass, which finds nothing new.
        m_service->clearRequests();
        refresh();
        QTRY_VERIFY(!m_store->fetchingPictures());
        QCOMPARE(pictureRequests().size(), stillMissing ? requests : 0);
        QCOMPARE(m_store->assetRevision(), before);
    }

    void revisionRules_data()
    {
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<bool>("published");
        QTest::addColumn<int>("raised");
        QTest::newRow("file already there, article shown without it: replaced") << true << true << 1;
        QTest::newRow("downloaded for an article not shown: written") << false << false << 1;
        QTest::newRow("downloaded and shown") << false << true << 1;
    }

    void revisionRules()
    {
        QFETCH(bool, onDisk);
        QFETCH(bool, published);
        QFETCH(int, raised);
        const QByteArray bytes = "picture";
        const QString cover = m_service->library().addPicture(bytes);
        const Article article = makeArticle(u"a"_s, cover);
        m_service->library().putArticle(article);
        if (onDisk) {
            // Shown while its picture could not be had; the file comes to disk meanwhile.
            FakeReadingService::Knob refused;
            refused.method = "GET";
            refused.path = cover.toLatin1();
            refused.status = 404;
            refused.times = 1;
            m_service->addKnob(refused);
            refresh();
            QTRY_VERIFY(!m_store->fetchingPictures());
            QCOMPARE(m_store->articles().first().coverURL, QString());
            QFile file(fileOf(cover));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            m_service->clearRequests();
        }
        const qint64 before = m_store->assetRevision();
        if (published) {
            refresh();
        } else {
            // Opened without any pass: the version comes from the service and is not shown.
            QVERIFY(TaskWaiter::wait(m_store->article(u"a"_s, u"v1"_s)));
            QVERIFY(m_store->articles().isEmpty());
        }
        QTRY_VERIFY(!m_store->fetchingPictures());
        QCOMPARE(m_store->assetRevision(), before + raised);
        QCOMPARE(pictureRequests().size(), onDisk ? 0 : 1);
        QVERIFY(QFileInfo::exists(fileOf(cover)));
    }

    void librarySwitchStoresNothing()
    {
        const QString first = m_service->library().addPicture("first");
        const QString second = m_service->library().addPicture("second");
        // Listed a, b: the pass queues them in that order and b's picture is asked for first.
        m_service->library().putArticle(makeArticle(u"b"_s, second));
        m_service->library().putArticle(makeArticle(u"a"_s, first));
        const QString oldRoot = m_store->cache()->root();
        hold(second, -1);

        refresh();
        QTRY_COMPARE(m_service->heldCount(), 1);
        TaskWaiter::wait(m_store->configure(m_service->url(), u"other-token"_s));
        QVERIFY(m_store->cache());
        QVERIFY(m_store->cache()->root() != oldRoot);
        QVERIFY(!m_store->fetchingPictures());
        const qint64 afterSwitch = m_store->assetRevision();

        QSignalSpy answered(m_store->network(), &QNetworkAccessManager::finished);
        QVERIFY(m_service->release());
        QVERIFY(answered.wait());

        QVERIFY(!QFileInfo::exists(QDir(oldRoot).filePath(second.right(64))));
        QVERIFY(!QFileInfo::exists(fileOf(second)));
        QCOMPARE(pictureRequests(), QStringList {second});
        QCOMPARE(m_store->assetRevision(), afterSwitch);
        QVERIFY(m_store->articles().isEmpty());
        QVERIFY(!m_store->fetchingPictures());
    }

    // A version that arrives after the library changed queues nothing for the library now open.
    void otherLibraryNotQueued()
    {
        const QString cover = m_service->library().addPicture("picture");
        m_service->library().putArticle(makeArticle(u"a"_s, cover));
        hold(u"/v1/articles/a/versions/v1"_s, -1);
        // Stands for "not answered yet".
        std::optional<Article> opened = makeArticle(u"x"_s, QString());
        auto opening = keep(m_store->article(u"a"_s, u"v1"_s), &opened);
        QTRY_COMPARE(m_service->heldCount(), 1);
        TaskWaiter::wait(m_store->configure(m_service->url(), u"other-token"_s));
        QVERIFY(m_service->release());
        QTRY_VERIFY(!opened);
        QVERIFY(!m_store->fetchingPictures());
        QCOMPARE(pictureRequests(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPictureDownloads)
#include "tst_picturedownloads.moc"
