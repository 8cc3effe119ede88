#include "FakeCredentialStore.h"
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
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

// The store's picture task against the fake reading service over real HTTP on 127.0.0.1. The queue
// is private to the store; this test is its friend and calls fetchPictures the way synchronisation
// does, with the open cache and the current epoch.
class TestPictureDownloads : public QObject
{
    Q_OBJECT

    QTemporaryDir m_caches;
    FakeCredentialStore m_keychain;
    std::unique_ptr<FakeReadingService> m_service;
    std::unique_ptr<LibraryStore> m_store;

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

    // Stores the articles as a sync would (snapshot and version entries, service paths) and
    // publishes them. `published` false leaves them out of the published list.
    void install(const QList<Article> &articles, bool published = true)
    {
        Cache *cache = m_store->cache();
        for (const Article &article : articles)
            cache->put(u"version:"_s + article.id + u':' + article.versionId, article);
        if (!published)
            return;
        Snapshot snapshot;
        snapshot.revision = 1;
        snapshot.articles = articles;
        cache->put(u"snapshot"_s, snapshot);
        m_store->apply(snapshot);
    }

    void fetch(const QList<Article> &articles) { m_store->fetchPictures(articles, m_store->cache(), m_store->epoch()); }

    bool idle() const { return !m_store->m_library->assetTask && m_store->m_library->assetQueue.isEmpty(); }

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
        m_service = std::make_unique<FakeReadingService>(u"test-token"_s);
        QVERIFY(m_service->listen());
        m_store = startedStore(m_service->url(), u"test-token"_s, m_caches.path(), &m_keychain);
        QVERIFY(m_store->cache());
    }

    void cleanup()
    {
        m_store.reset();
        m_service.reset();
        QDir(m_caches.path()).removeRecursively();
    }

    void landedPicturesArePublished()
    {
        const QString cover = m_service->library().addPicture("cover bytes");
        const QString inner = m_service->library().addPicture("inner bytes");
        // The cover is also the first image block's picture: one file, one request.
        const Article article = makeArticle(u"a"_s, cover, {cover, inner, u"https://example.com/x.png"_s});
        install({article});
        QCOMPARE(published(u"a"_s).coverURL, QString());
        m_store->m_library->missingPictures.insert(u"a"_s, article);
        const qint64 before = m_store->assetRevision();
        QSignalSpy wholeList(m_store.get(), &LibraryStore::articlesChanged);
        QSignalSpy rows(m_store.get(), &LibraryStore::articleChanged);

        fetch({article});
        QTRY_VERIFY(idle());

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
        QVERIFY(!m_store->m_library->missingPictures.contains(u"a"_s));
        QVERIFY(m_store->m_library->assetKeys.isEmpty());
        QCOMPARE(m_store->assetRevision(), before + 1);

        // A file on disk is never asked for again.
        m_service->clearRequests();
        fetch({article});
        QTRY_VERIFY(idle());
        QCOMPARE(pictureRequests(), QStringList());
        QCOMPARE(m_store->assetRevision(), before + 1);
    }

    void mostRecentlyQueuedFirst()
    {
        QList<Article> articles;
        QStringList paths;
        for (const QString &id : {u"A"_s, u"B"_s, u"C"_s, u"D"_s}) {
            paths << m_service->library().addPicture(id.toLatin1() + " picture");
            articles << makeArticle(id, paths.last());
        }
        install(articles);
        // C's answer waits, so D is queued while the task runs.
        FakeReadingService::Knob hold;
        hold.path = paths.at(2).toLatin1();
        hold.hold = true;
        hold.times = 1;
        m_service->addKnob(hold);
        const qint64 before = m_store->assetRevision();

        fetch({articles.at(0), articles.at(1), articles.at(2)});
        QTRY_COMPARE(m_service->heldCount(), 1);
        fetch({articles.at(3), articles.at(2)});
        QVERIFY(m_service->release());
        QTRY_VERIFY(idle());

        QCOMPARE(pictureRequests(), (QStringList {paths.at(2), paths.at(3), paths.at(1), paths.at(0)}));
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
        install({v1});
        FakeReadingService::Knob hold;
        hold.path = "/v1/assets/*";
        hold.hold = true;
        hold.times = 1;
        m_service->addKnob(hold);

        fetch({v1, v1, v2});
        QTRY_COMPARE(m_service->heldCount(), 1);
        fetch({v1, v2});
        m_service->releaseAll();
        QTRY_VERIFY(idle());
        QCOMPARE(pictureRequests(), (QStringList {second, first}));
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
        const Article article = makeArticle(u"a"_s, cover);
        install({article});
        m_store->m_library->missingPictures.insert(u"a"_s, article);
        const qint64 before = m_store->assetRevision();

        fetch({article});
        QTRY_VERIFY(idle());

        QCOMPARE(pictureRequests().size(), requests);
        QCOMPARE(pictureFiles(), QStringList());
        QCOMPARE(published(u"a"_s).coverURL, QString());
        QCOMPARE(m_store->assetRevision(), before);
        QCOMPARE(m_store->m_library->missingPictures.contains(u"a"_s), stillMissing);
        QVERIFY(m_store->m_library->assetKeys.isEmpty());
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
        install({article}, published);
        if (onDisk) {
            QFile file(fileOf(cover));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        const qint64 before = m_store->assetRevision();
        fetch({article});
        QTRY_VERIFY(idle());
        QCOMPARE(m_store->assetRevision(), before + raised);
        QCOMPARE(pictureRequests().size(), onDisk ? 0 : 1);
        QVERIFY(QFileInfo::exists(fileOf(cover)));
    }

    void librarySwitchStoresNothing()
    {
        const QString first = m_service->library().addPicture("first");
        const QString second = m_service->library().addPicture("second");
        const QList<Article> articles {makeArticle(u"a"_s, first), makeArticle(u"b"_s, second)};
        install(articles);
        const QString oldRoot = m_store->cache()->root();
        FakeReadingService::Knob hold;
        hold.path = second.toLatin1();
        hold.hold = true;
        m_service->addKnob(hold);

        fetch(articles);
        QTRY_COMPARE(m_service->heldCount(), 1);
        TaskWaiter::wait(m_store->configure(m_service->url(), u"other-token"_s));
        QVERIFY(m_store->cache());
        QVERIFY(m_store->cache()->root() != oldRoot);
        QVERIFY(!m_store->m_library->assetTask);
        const qint64 afterSwitch = m_store->assetRevision();

        QSignalSpy answered(m_store->network(), &QNetworkAccessManager::finished);
        QVERIFY(m_service->release());
        QVERIFY(answered.wait());

        QVERIFY(!QFileInfo::exists(QDir(oldRoot).filePath(second.right(64))));
        QVERIFY(!QFileInfo::exists(fileOf(second)));
        QCOMPARE(pictureRequests(), QStringList {second});
        QCOMPARE(m_store->assetRevision(), afterSwitch);
        QVERIFY(m_store->articles().isEmpty());
        QVERIFY(m_store->m_library->assetKeys.isEmpty());
        QVERIFY(!m_store->m_library->assetTask);
    }

    void otherLibraryNotQueued()
    {
        const QString cover = m_service->library().addPicture("picture");
        const Article article = makeArticle(u"a"_s, cover);
        install({article});
        m_store->fetchPictures({article}, m_store->cache(), QUuid::createUuid());
        QVERIFY(idle());
        QVERIFY(m_store->m_library->assetKeys.isEmpty());
        QCOMPARE(pictureRequests(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPictureDownloads)
#include "tst_picturedownloads.moc"
