// The reader's pictures: served from the library folder to the real page (QtWebEngine offscreen)
// through the reader, checked again when they are read, and never sent to a request the page
// withdrew.
#include "ReaderProbe.h"
#include "Reader/ArticleReader.h"
#include "Reader/ReaderAssets.h"
#include "Reader/ReaderWebView.h"

#include <QApplication>
#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace Qt::StringLiterals;
using namespace ReaderProbe;

namespace {

// True only when the whole array reached the file. An empty array counts as success (0 bytes
// written, size 0), which is how initTestCase makes the file "empty".
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The format is passed by name because the files here have no suffix, and QImage::save would
// otherwise take the format from the suffix.
bool picture(const QString &path, int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image.save(path, format);
}

// The name serves as caption as well as file name. outcomes() uses the caption as its map key, so
// two pictures of one page need different names.
ArticleBlock pictureBlock(const QString &folder, const QString &name)
{
    ArticleBlock image = block(u"img-"_s + name, u"image"_s, name);
    image.assetURL = QUrl::fromLocalFile(folder + u'/' + name).toString();
    return image;
}

// Two text blocks stay in front, so the first picture is the block at index 2. The page addresses
// a picture by that index, which is why the tests below ask for the key "2".
Article pictureArticle(const QString &folder, const QStringList &names, const QString &versionId = u"v1"_s)
{
    Article a = longArticle(versionId);
    a.blocks = a.blocks.mid(0, 2);
    for (const QString &name : names)
        a.blocks.append(pictureBlock(folder, name));
    return a;
}

// Caption -> natural width, or -1 for a picture the page marked unavailable, once every picture
// of the page has either loaded or failed.
QMap<QString, int> outcomes(ArticleReader &reader)
{
    // A timeout gives an empty map, which differs from any expectation that names pictures. A page
    // without pictures gives one too, and at once, since every() holds for an empty array.
    QMap<QString, int> result;
    const QString probe = u"Array.from(document.images).every(i => (i.complete && i.naturalWidth > 0)"
                          " || i.classList.contains('asset-unavailable'))"_s;
    if (!QTest::qWaitFor([&] { return eval(reader, probe).toBool(); }, 20000))
        return result;
    const QVariantList images =
        eval(reader, u"Array.from(document.images).map(i => [i.alt, i.classList.contains('asset-unavailable')"
                     " ? -1 : i.naturalWidth])"_s)
            .toList();
    for (const QVariant &image : images)
        result.insert(image.toList().at(0).toString(), image.toList().at(1).toInt());
    return result;
}

// How a picture request made by the page itself ends: "load" or "error".
QString requestFromPage(ArticleReader &reader, const QString &address)
{
    // The script returns before the picture has been fetched, so the result is left in
    // window.probe and polled for. It is emptied first, to keep an earlier call's result from
    // being read. The address lands inside a single-quoted string and must not hold an apostrophe.
    eval(reader, u"(() => { window.probe = ''; const probe = new Image();"
                 " probe.onload = () => { window.probe = 'load'; }; probe.onerror = () => { window.probe = 'error'; };"
                 " probe.src = '%1'; })()"_s.arg(address));
    QString outcome;
    if (!QTest::qWaitFor([&] { return !(outcome = eval(reader, u"window.probe"_s).toString()).isEmpty(); }, 20000))
        return u"<timeout>"_s;
    return outcome;
}

} // namespace

// The slots run in the order of their declaration and share both folders, which initTestCase fills
// once. A slot that adds a file must take it away again.
class TestReaderAssets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // A sibling of m_folder and not below it: the target of links that lead out of the library.
    QTemporaryDir m_outside;

    QString inFolder(const QString &name) const { return m_folder.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid() && m_outside.isValid());
        QVERIFY(picture(inFolder(u"png"_s), 64, 32, "PNG"));
        QVERIFY(picture(inFolder(u"jpeg"_s), 48, 24, "JPEG"));
        // A well-formed picture that a browser could draw, yet read() is expected to refuse it,
        // like the plain text and the empty file.
        QVERIFY(write(inFolder(u"svg"_s),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>"));
        QVERIFY(write(inFolder(u"text"_s), "nur ein Text, kein Bild\n"));
        QVERIFY(write(inFolder(u"empty"_s), QByteArray()));
        QVERIFY(picture(m_outside.filePath(u"secret"_s), 80, 40, "PNG"));
        QVERIFY(QFile::link(m_outside.filePath(u"secret"_s), inFolder(u"outward"_s)));
        QVERIFY(QFile::link(inFolder(u"png"_s), inFolder(u"inward"_s)));
    }

    // An empty type stands for a refusal: read() must then give no picture at all.
    void read_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("png") << u"png"_s << QByteArray("image/png");
        QTest::newRow("jpeg") << u"jpeg"_s << QByteArray("image/jpeg");
        QTest::newRow("link to a picture of the folder") << u"inward"_s << QByteArray("image/png");
        QTest::newRow("svg") << u"svg"_s << QByteArray();
        QTest::newRow("text") << u"text"_s << QByteArray();
        QTest::newRow("empty") << u"empty"_s << QByteArray();
        QTest::newRow("missing") << u"missing"_s << QByteArray();
        QTest::newRow("link out of the folder") << u"outward"_s << QByteArray();
        QTest::newRow("the folder itself") << u"."_s << QByteArray();
    }

    void read()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, type);
        const std::optional<ReaderAssets::Picture> result = ReaderAssets::read(inFolder(name), m_folder.path());
        QCOMPARE(result ? result->mimeType : QByteArray(), type);
        if (result) {
            // For "inward" this opens the link's target, so the bytes compared are those of the
            // PNG it leads to.
            QFile file(inFolder(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(result->bytes, file.readAll());
        }
    }

    void picturesOfThePage()
    {
        // "swapped" is missing when the page is made; a link to a file outside the folder takes its
        // place while its read is under way.
        const QStringList names {u"png"_s, u"jpeg"_s, u"svg"_s, u"text"_s, u"empty"_s, u"missing"_s, u"swapped"_s};
        Setup setup {pictureArticle(m_folder.path(), names)};
        setup.pictureFolder = m_folder.path();
        Calls calls;
        const auto reader = open(setup, calls);
        QSemaphore entered;
        QSemaphore gate;
        // The hook has to run on another thread than the test: it blocks in gate.acquire(), and
        // the release comes from the test's own thread after it has seen `entered`.
        reader->webView()->assets().setReadHook([&](const QString &file) {
            if (file.endsWith(u"/swapped"_s)) {
                entered.release();
                gate.acquire();
            }
        });
        // Polled rather than acquired, because the page needs the event loop of this thread before
        // it can ask for the picture.
        QTRY_VERIFY_WITH_TIMEOUT(entered.available() > 0, 20000);
        QVERIFY(QFile::link(m_outside.filePath(u"secret"_s), inFolder(u"swapped"_s)));
        gate.release();
        QVERIFY(waitLoaded(*reader));

        // 64 and 48 are the widths given in initTestCase. "swapped" would show 80 if the file
        // behind the link were served, so -1 means the place was checked when it was read, not
        // just when the page was made.
        const QMap<QString, int> expected {{u"png"_s, 64}, {u"jpeg"_s, 48}, {u"svg"_s, -1}, {u"text"_s, -1},
            {u"empty"_s, -1}, {u"missing"_s, -1}, {u"swapped"_s, -1}};
        QCOMPARE(outcomes(*reader), expected);
        QCOMPARE(reader->webView()->assets().pendingCount(), 0);

        // Only the table's keys, and only under the host "cache".
        QCOMPARE(requestFromPage(*reader, u"reading-image://cache/2?again"_s), u"load"_s);
        // Key 2 is "png", the first block after the two text blocks. The query is ignored in the
        // lookup and makes the address differ from the one the page has already loaded.
        QCOMPARE(requestFromPage(*reader, u"reading-image://other/2"_s), u"error"_s);
        QCOMPARE(requestFromPage(*reader, u"reading-image://cache/99"_s), u"error"_s);
        QFile::remove(inFolder(u"swapped"_s));
    }

    void aWithdrawnRequestGetsNothing()
    {
        Setup setup {pictureArticle(m_folder.path(), {u"png"_s})};
        setup.pictureFolder = m_folder.path();
        Calls calls;
        const auto reader = open(setup, calls);
        QSemaphore entered;
        QSemaphore gate;
        // Only the first read is held. The replacement page's read also passes through the hook,
        // possibly on another thread, and must go straight on.
        QAtomicInt reads = 0;
        reader->webView()->assets().setReadHook([&](const QString &) {
            if (reads.fetchAndAddRelaxed(1) == 0) {
                entered.release();
                gate.acquire();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(entered.available() > 0, 20000);
        QCOMPARE(reader->webView()->assets().pendingCount(), 1);

        // The page goes while its picture is read: the engine withdraws the request.
        reader->setArticle(pictureArticle(m_folder.path(), {u"jpeg"_s}, u"v2"_s));
        // The gate is still shut, so the count falls because the request was withdrawn and not
        // because its read ended.
        QTRY_COMPARE(reader->webView()->assets().pendingCount(), 0);
        // Released before waitForDone, which would not return while a pool thread still sat in the
        // hook. After the wait the late result of the old read exists, and the checks that follow
        // show that it changed nothing.
        gate.release();
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(waitLoaded(*reader));
        // The new page's table answers for the same key.
        QCOMPARE(outcomes(*reader), (QMap<QString, int> {{u"jpeg"_s, 48}}));
        QCOMPARE(reader->webView()->assets().pendingCount(), 0);
    }

    // Both articles have their one picture under key 2 and so at the same address. An answer from
    // the old table would give width 48 where 64 is expected.
    void aNewTableAnswers()
    {
        Setup setup {pictureArticle(m_folder.path(), {u"jpeg"_s})};
        setup.pictureFolder = m_folder.path();
        Calls calls;
        const auto reader = open(setup, calls);
        QVERIFY(waitLoaded(*reader));
        QCOMPARE(outcomes(*reader), (QMap<QString, int> {{u"jpeg"_s, 48}}));

        reader->setArticle(pictureArticle(m_folder.path(), {u"png"_s}, u"v2"_s));
        QVERIFY(waitLoaded(*reader));
        QCOMPARE(outcomes(*reader), (QMap<QString, int> {{u"png"_s, 64}}));
        // The table holds resolved paths, so the expectation is resolved too; the temporary folder
        // may itself be reached through a link.
        QCOMPARE(reader->webView()->assets().files().value(u"2"_s), QDir(m_folder.path()).canonicalPath() + u"/png"_s);
    }

    // With pictureFolder left unset, the block turns into a placeholder: no img elements and one
    // .missing-image, joined as "0:1".
    void withoutAFolderThePageShowsNoPictures()
    {
        Setup setup {pictureArticle(m_folder.path(), {u"png"_s})};
        Calls calls;
        const auto reader = open(setup, calls);
        QVERIFY(waitLoaded(*reader));
        QCOMPARE(eval(*reader, u"document.images.length + ':' + document.querySelectorAll('.missing-image').length"_s)
                     .toString(),
            u"0:1"_s);
    }
};

// Written out instead of QTEST_MAIN because QtWebEngine wants custom schemes registered and OpenGL
// context sharing set before the application object exists.
int main(int argc, char **argv)
{
    ReaderWebView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestReaderAssets test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readerassets.moc"
