/*
 * Checks how the picture references of an article become file URLs inside the cache folder, and
 * when an article still has pictures to fetch. init() runs again before each test and each data
 * row, so they start from a new cache that holds files for nameA and nameB and none for
 * nameMissing. The localReference and needsPictures tables ask the same question twice, with the
 * cache or its path and with a folder listed beforehand, and expect equal answers.
 */
#include "Library/Cache.h"
#include "Library/PictureReferences.h"
#include "LibraryGenerator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Sixteen digits four times over give the 64 characters a picture name must have; nameMissing has
// a valid form too, and just its file is absent.
const QString nameA = u"0123456789abcdef"_s.repeated(4);
const QString nameB = u"fedcba9876543210"_s.repeated(4);
const QString nameMissing = QString(64, u'c');

QString asset(const QString &name)
{
    return u"/v1/assets/"_s + name;
}

// A failed QVERIFY here returns from touch() only, so init() carries on after it although the
// failure is already recorded.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("picture");
}

} // namespace

class TestPictureReferences : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void pictureName_data();
    void pictureName();
    void localReference_data();
    void localReference();
    void fileUrlOfEarlierFolderMoves();
    void cachedPathsRewritesEveryPicture();
    void cachedPathsWithoutCacheKeepsArticle();
    void needsPictures_data();
    void needsPictures();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Cache> m_cache;
};

void TestPictureReferences::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The space and the Chinese characters make percent-encoding show in the file URLs: the space
    // has to come out as %20. The folder does not exist yet, so the cache has to create it before
    // touch() can open files in it.
    m_cache = std::make_unique<Cache>(QDir(m_dir->path()).filePath(u"书库 library"_s));
    touch(QDir(m_cache->root()).filePath(nameA));
    touch(QDir(m_cache->root()).filePath(nameB));
}

void TestPictureReferences::pictureName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expected");
    QTest::newRow("64 digits") << nameA << true;
    QTest::newRow("63 digits") << nameA.left(63) << false;
    QTest::newRow("65 digits") << nameA + u'0' << false;
    QTest::newRow("upper case") << nameA.toUpper() << false;
    // 63 digits and a line break are 64 characters, so a check of the length alone would let this
    // through.
    QTest::newRow("line break") << nameA.left(63) + u'\n' << false;
    QTest::newRow("parent") << u".."_s << false;
}

void TestPictureReferences::pictureName()
{
    QFETCH(QString, name);
    QFETCH(bool, expected);
    QCOMPARE(PictureReferences::isPictureName(name), expected);
}

void TestPictureReferences::localReference_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("name"); // the file it resolves to, empty for the empty text

    QTest::newRow("downloaded") << asset(nameA) << nameA;
    QTest::newRow("not downloaded yet") << asset(nameMissing) << QString();
    QTest::newRow("63 digits") << asset(nameA.left(63)) << QString();
    QTest::newRow("outside address") << u"https://example.com/cover.jpg"_s << QString();
    // nameA is in the folder, yet a name at the end of a foreign address does not count; the
    // reference has to be an asset path or a file URL.
    QTest::newRow("outside address ending in a name") << u"https://example.com/"_s + nameA << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("trailing slash") << asset(nameA) + u'/' << nameA;
    // The last part of the path is what gets looked up, so the ../ parts lead nowhere and the
    // result is nameA inside the cache folder.
    QTest::newRow("escape attempt") << u"/v1/assets/../../"_s + nameA << nameA;
    QTest::newRow("prefix only") << u"/v1/assets/"_s << QString();
}

void TestPictureReferences::localReference()
{
    QFETCH(QString, reference);
    QFETCH(QString, name);
    const QString expected = name.isEmpty()
        ? QString()
        : QUrl::fromLocalFile(QDir(m_cache->root()).filePath(name)).toString(QUrl::FullyEncoded);
    QCOMPARE(PictureReferences::localReference(reference, m_cache->root()), expected);
    // A folder listed once answers as looking each file up does.
    QCOMPARE(PictureReferences::localReference(reference, PictureFolder::listed(m_cache->root())), expected);
}

// A file URL is answered by its file name: the old folder gives way to the present root, a URL
// already in place comes back unchanged, and a name without a file gives an empty text.
void TestPictureReferences::fileUrlOfEarlierFolderMoves()
{
    const QString earlier = QUrl::fromLocalFile(u"/old/cache folder/"_s + nameA).toString(QUrl::FullyEncoded);
    const QString here = QUrl::fromLocalFile(QDir(m_cache->root()).filePath(nameA)).toString(QUrl::FullyEncoded);
    QCOMPARE(PictureReferences::localReference(earlier, m_cache->root()), here);
    QCOMPARE(PictureReferences::localReference(here, m_cache->root()), here);
    const QString gone = QUrl::fromLocalFile(QDir(m_cache->root()).filePath(nameMissing)).toString(QUrl::FullyEncoded);
    QCOMPARE(PictureReferences::localReference(gone, m_cache->root()), QString());
}

void TestPictureReferences::cachedPathsRewritesEveryPicture()
{
    Article article = LibraryGenerator().article(0, 4);
    article.coverURL = asset(nameA);
    article.blocks[0].assetURL = asset(nameA);
    article.blocks[1].assetURL = asset(nameMissing);
    article.blocks[2].assetURL = u"https://example.com/x.png"_s;
    article.blocks[3].assetURL = asset(nameB);

    const Article published = PictureReferences::cachedPaths(article, m_cache.get());
    const QString fileA = QUrl::fromLocalFile(QDir(m_cache->root()).filePath(nameA)).toString(QUrl::FullyEncoded);
    QVERIFY(fileA.startsWith("file:"_L1));
    QCOMPARE(published.coverURL, fileA);
    QCOMPARE(published.blocks[0].assetURL, fileA);
    QCOMPARE(published.blocks[1].assetURL, QString());
    QCOMPARE(published.blocks[2].assetURL, QString());
    QCOMPARE(published.blocks[3].assetURL,
        QUrl::fromLocalFile(QDir(m_cache->root()).filePath(nameB)).toString(QUrl::FullyEncoded));
    // Nothing else changes.
    Article back = published;
    // With the five picture fields put back, comparing whole articles shows a change in any other
    // field that == covers.
    back.coverURL = article.coverURL;
    for (int i = 0; i < 4; ++i)
        back.blocks[i].assetURL = article.blocks[i].assetURL;
    QCOMPARE(back, article);
}

void TestPictureReferences::cachedPathsWithoutCacheKeepsArticle()
{
    Article article = LibraryGenerator().article(0, 2);
    article.coverURL = asset(nameA);
    article.blocks[0].assetURL = u"https://example.com/x.png"_s;
    // Without a cache even the outside address stays, which cachedPaths() with a cache empties.
    QCOMPARE(PictureReferences::cachedPaths(article, nullptr), article);
}

void TestPictureReferences::needsPictures_data()
{
    QTest::addColumn<QString>("cover");
    QTest::addColumn<QString>("block");
    QTest::addColumn<bool>("expected");

    QTest::newRow("all downloaded") << asset(nameA) << asset(nameB) << false;
    QTest::newRow("no pictures") << QString() << QString() << false;
    QTest::newRow("cover missing") << asset(nameMissing) << asset(nameB) << true;
    QTest::newRow("block missing") << asset(nameA) << asset(nameMissing) << true;
    // Text under the asset prefix that is no valid name counts as missing, while an outside
    // address needs nothing, although localReference() answers both with an empty text.
    QTest::newRow("63 digits") << asset(nameA.left(63)) << QString() << true;
    QTest::newRow("outside address") << u"https://example.com/x.png"_s << QString() << false;
    // A file URL asks for no download even when its file is absent, as here.
    QTest::newRow("published file URL")
        << u"file:///elsewhere/"_s + nameMissing << QString() << false;
    QTest::newRow("escape attempt is missing")
        << u"/v1/assets/"_s + u"../"_s.repeated(20) + u"etc/passwd"_s << QString() << true;
}

void TestPictureReferences::needsPictures()
{
    QFETCH(QString, cover);
    QFETCH(QString, block);
    QFETCH(bool, expected);
    Article article = LibraryGenerator().article(0, 2);
    article.coverURL = cover;
    article.blocks[0].assetURL = QString();
    article.blocks[1].assetURL = block;
    QCOMPARE(PictureReferences::needsPictures(article, *m_cache), expected);
    QCOMPARE(PictureReferences::needsPictures(article, PictureFolder::listed(m_cache->root())), expected);
}

QTEST_GUILESS_MAIN(TestPictureReferences)
#include "tst_picturereferences.moc"
