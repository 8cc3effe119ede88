#include "TestArticle.h"
#include "Views/Article/ArticleCover.h"
#include "Views/Article/CoverThumbnails.h"
#include "Views/Theme/Appearance.h"
#include "Views/Theme/ReadingColor.h"
#include "WidgetGrabs.h"

#include <QApplication>
#include <QGridLayout>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWaitCondition>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

Article article(const QString &title, const QString &author, const QString &source = u"https://example.org/a"_s)
{
    return TestArticle(title + author).version(QString()).title(title).author(author).source(source);
}

// A picture in three horizontal bands, red over green over blue.
QImage bands(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height / 4, Qt::red);
    painter.fillRect(0, height / 4, width, height - height / 2, Qt::green);
    painter.fillRect(0, height - height / 4, width, height / 4, Qt::blue);
    return image;
}

bool near(QRgb pixel, QColor expected, int tolerance = 40)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// Every decode waits until the test lets it go, in the order they started.
struct Gate {
    QMutex mutex;
    QWaitCondition changed;
    int arrived = 0;
    int released = 0;
    std::atomic<int> calls = 0;

    CoverThumbnails::Decoder decoder()
    {
        return [this](QList<QUrl> urls, int maxPixel) {
            ++calls;
            {
                QMutexLocker lock(&mutex);
                const int turn = arrived++;
                changed.wakeAll();
                while (released <= turn)
                    changed.wait(&mutex);
            }
            return CoverThumbnails::decode(urls, maxPixel);
        };
    }
    bool waitForArrivals(int count)
    {
        QMutexLocker lock(&mutex);
        while (arrived < count) {
            if (!changed.wait(&mutex, 5000))
                return false;
        }
        return true;
    }
    void release(int count = 1)
    {
        QMutexLocker lock(&mutex);
        released += count;
        changed.wakeAll();
    }
};

} // namespace

// Covers: the landscape drawn from title and author, and thumbnails decoded off the main thread
// from files the test writes, through the one shared loader.
class TestArticleCover : public QObject
{
    Q_OBJECT

    QTemporaryDir m_files;

    QUrl write(const QString &name, const QImage &image, const char *format,
        QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
    {
        const QString path = m_files.filePath(name);
        QImageWriter writer(path, format);
        writer.setTransformation(transformation);
        if (!writer.write(image))
            qFatal("cannot write %s", qPrintable(path));
        return QUrl::fromLocalFile(path);
    }

    QUrl broken(const QString &name)
    {
        QFile file(m_files.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write("this is not a picture") < 0)
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return QUrl::fromLocalFile(file.fileName());
    }

    static Article withPictures(const QString &title, const QList<QUrl> &pictures)
    {
        Article result = article(title, QString());
        for (qsizetype i = 0; i < pictures.size(); ++i) {
            ArticleBlock block;
            block.id = u"p"_s + QString::number(i);
            block.kind = u"image"_s;
            block.assetURL = pictures[i].toString();
            result.blocks.append(block);
        }
        return result;
    }

    static QImage landscape(const Article &article, QSize size, bool large)
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ArticleCover::paint(painter, QRectF(QPointF(0, 0), size), article, large, QImage());
        return image;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_files.isValid());
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
    }

    void seed_data()
    {
        QTest::addColumn<Article>("article");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("colour");
        QTest::addColumn<quint32>("rgb");
        QTest::addColumn<int>("phase");
        QTest::newRow("ab + c") << article(u"ab"_s, u"c"_s) << quint32(96354) << 4 << quint32(0x7B6B38) << 7;
        // An empty title and author hash the source host, the display title's fallback.
        QTest::newRow("host fallback") << article(QString(), QString(), u"https://ab.c/x"_s)
                                       << ArticleCover::seed(article(u"ab.c"_s, QString())) << -1 << 0u << -1;
        QTest::newRow("host fallback, as written") << article(QString(), QString(), u"https://例子.公司/x"_s)
                                                   << ArticleCover::seed(article(u"例子.公司"_s, QString())) << -1 << 0u
                                                   << -1;
        // Scalars, not UTF-16 units: U+1F600 counts once, 128512.
        QTest::newRow("astral") << article(u"\U0001F600"_s, QString()) << quint32(128512) << 2 << quint32(0x96563B)
                                << int(128512 % 71);
    }

    void seed()
    {
        QFETCH(Article, article);
        QFETCH(quint32, seed);
        QFETCH(int, colour);
        QFETCH(quint32, rgb);
        QFETCH(int, phase);
        QCOMPARE(ArticleCover::seed(article), seed);
        if (colour < 0)
            return;
        QCOMPARE(ArticleCover::colourIndex(article), colour);
        QCOMPARE(ArticleCover::colour(article).rgb() & 0xFFFFFF, rgb);
        QCOMPARE(ArticleCover::hillPhase(article), phase);
    }

    void sameTitleAndAuthorSameLandscape()
    {
        Article first = article(u"长江的湿地"_s, u"林青"_s);
        Article second = first;
        second.id = u"other"_s;
        second.sourceURL = u"https://elsewhere.example/"_s;
        QCOMPARE(landscape(first, {220, 160}, false), landscape(second, {220, 160}, false));
    }

    void largeSunStandsFurtherRight_data()
    {
        QTest::addColumn<bool>("large");
        QTest::addColumn<double>("centre");
        QTest::newRow("row") << false << 0.66;
        QTest::newRow("shelf") << true << 0.74;
    }

    void largeSunStandsFurtherRight()
    {
        QFETCH(bool, large);
        QFETCH(double, centre);
        const QSize size(400, 300);
        const QImage image = landscape(article(u"ab"_s, u"c"_s), size, large);
        // The sun's own colour shows where no hill lies over it; hills never reach its upper part.
        const QRgb sun = QColor::fromRgbF(0.93f, 0.59f, 0.33f).rgb() & 0xFFFFFF;
        const int row = int(0.16 * size.height()) + 10;
        int first = -1;
        int last = -1;
        for (int x = 0; x < size.width(); ++x) {
            if ((image.pixel(x, row) & 0xFFFFFF) == sun) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        QVERIFY(last - first > 20);
        const double middle = (first + last) / 2.0;
        QVERIFY2(std::abs(middle - centre * size.width()) < 1.5, qPrintable(QString::number(middle)));
    }

    void heroFollowsTheAppearanceAtPaintTime()
    {
        ArticleCover cover;
        cover.setArticle(article(u"ab"_s, u"c"_s));
        cover.resize(200, 120);
        cover.show();
        const QRgb light = cover.grab().toImage().pixel(5, 5);
        Appearance::shared().setMode(Appearance::Mode::Dark);
        QTRY_VERIFY(cover.grab().toImage().pixel(5, 5) != light);
        Appearance::shared().setMode(Appearance::Mode::Light);
        QTRY_COMPARE(cover.grab().toImage().pixel(5, 5), light);
        QCOMPARE(cover.focusPolicy(), Qt::NoFocus);
        QVERIFY(cover.accessibleName().isEmpty());
    }

    void decodesUpright()
    {
        // Stored sideways with an orientation tag that turns it a quarter clockwise: upright, the
        // left half (red) is on top.
        QImage sideways(200, 100, QImage::Format_RGB32);
        QPainter painter(&sideways);
        painter.fillRect(0, 0, 100, 100, Qt::red);
        painter.fillRect(100, 0, 100, 100, Qt::blue);
        painter.end();
        const QUrl url = write(u"oriented"_s, sideways, "jpeg", QImageIOHandler::TransformationRotate90);
        const QImage image = CoverThumbnails::decode({url}, 960);
        QCOMPARE(image.size(), QSize(100, 200));
        QVERIFY(near(image.pixel(50, 20), Qt::red));
        QVERIFY(near(image.pixel(50, 180), Qt::blue));
    }

    void decodesToMaxPixel_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("maxPixel");
        QTest::addColumn<QSize>("thumbnail");
        QTest::newRow("wide png") << QSize(4000, 1000) << 220 << QSize(220, 55);
        QTest::newRow("tall") << QSize(300, 1200) << 110 << QSize(28, 110);
        QTest::newRow("never enlarged") << QSize(60, 40) << 960 << QSize(60, 40);
        QTest::newRow("shelf at scale 2") << QSize(4000, 1000) << CoverThumbnails::maxPixel(2, true) << QSize(1920, 480);
    }

    void decodesToMaxPixel()
    {
        QFETCH(QSize, picture);
        QFETCH(int, maxPixel);
        QFETCH(QSize, thumbnail);
        const QUrl url = write(u"sized-"_s + QString::number(picture.width()), bands(picture.width(), picture.height()), "png");
        QCOMPARE(CoverThumbnails::decode({url}, maxPixel).size(), thumbnail);
    }

    void tallPictureFillsAndIsCut()
    {
        QImage frame(100, 100, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        ArticleCover::paint(painter, QRectF(0, 0, 100, 100), article(u"题"_s, QString()), false, bands(50, 200));
        painter.end();
        // Only the middle band shows, edge to edge: nothing of the red top or blue bottom, no bars.
        for (const QPoint point : {QPoint(0, 0), QPoint(99, 0), QPoint(50, 50), QPoint(0, 99), QPoint(99, 99)})
            QVERIFY2(near(frame.pixel(point), Qt::green, 10), qPrintable(QString::number(frame.pixel(point), 16)));
    }

    void firstPictureThatDecodesWins()
    {
        const QUrl bad = broken(u"broken-cover"_s);
        const QUrl missing = QUrl::fromLocalFile(m_files.filePath(u"missing"_s));
        const QUrl good = write(u"good"_s, bands(80, 40), "png");
        Article a = withPictures(u"有配图"_s, {good});
        a.coverURL = bad.toString();
        ArticleBlock gone = a.blocks.first();
        gone.assetURL = missing.toString();
        a.blocks.prepend(gone);
        CoverThumbnails loader;
        ArticleCover cover;
        cover.setThumbnails(&loader);
        cover.setArticle(a);
        cover.resize(110, 80);
        cover.show();
        QTRY_VERIFY(!cover.artwork().isNull());
        QCOMPARE(cover.artwork().size(), QSize(80, 40));
    }

    void allBrokenKeepsTheLandscape()
    {
        const Article a = withPictures(u"都坏了"_s, {broken(u"broken-1"_s), broken(u"broken-2"_s)});
        CoverThumbnails loader;
        QSignalSpy decoded(&loader, &CoverThumbnails::decoded);
        ArticleCover cover;
        cover.setThumbnails(&loader);
        cover.setArticle(a);
        cover.resize(110, 80);
        cover.show();
        QVERIFY(decoded.wait());
        QVERIFY(cover.artwork().isNull());
        QCOMPARE(cover.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            landscape(a, {110, 80}, false));
    }

    void decodeForAnOldListIsNeverApplied()
    {
        Gate gate;
        CoverThumbnails loader(gate.decoder());
        const QUrl first = write(u"first"_s, bands(40, 40), "png");
        const QUrl second = write(u"second"_s, bands(60, 30), "png");
        ArticleCover cover;
        cover.setThumbnails(&loader);
        cover.resize(110, 80);
        cover.setArticle(withPictures(u"换图"_s, {first}));
        cover.show();
        QVERIFY(gate.waitForArrivals(1));

        // The pictures change while the first decode is held: the landscape shows at once.
        cover.setArticle(withPictures(u"换图"_s, {second}));
        QVERIFY(cover.artwork().isNull());
        QVERIFY(gate.waitForArrivals(2));

        QSignalSpy decoded(&loader, &CoverThumbnails::decoded);
        gate.release();
        QVERIFY(decoded.wait());
        QCOMPARE(decoded.last().at(0).value<CoverThumbnails::Key>().urls, QList<QUrl> {first});
        QVERIFY(cover.artwork().isNull());

        gate.release();
        QTRY_VERIFY(!cover.artwork().isNull());
        QCOMPARE(cover.artwork().size(), QSize(60, 30));
    }

    void decodedOncePerListAndSize()
    {
        Gate gate;
        gate.release(100);
        CoverThumbnails loader(gate.decoder());
        const Article a = withPictures(u"同图"_s, {write(u"shared"_s, bands(40, 40), "png")});
        {
            ArticleCover row;
            row.setThumbnails(&loader);
            row.setArticle(a);
            row.show();
            QTRY_VERIFY(!row.artwork().isNull());
        }
        // A row scrolled back, and a second row of the same article: no new decode.
        ArticleCover again;
        again.setThumbnails(&loader);
        again.setArticle(a);
        again.show();
        QVERIFY(!again.artwork().isNull());
        again.hide();
        again.show();
        QVERIFY(!again.artwork().isNull());
        QCOMPARE(gate.calls.load(), 1);
        // The shelf's larger thumbnail is a decode of its own.
        again.setLarge(true);
        QTRY_VERIFY(!again.artwork().isNull());
        QCOMPARE(gate.calls.load(), 2);
    }

    void grabs()
    {
        const QUrl picture = write(u"grab"_s, bands(320, 200), "png");
        const QList<Article> articles {article(u"ab"_s, u"c"_s), article(u"城市的公共交通正在改变"_s, u"林青"_s),
            article(u"量子计算"_s, u"作者3号"_s), article(QString(), QString(), u"https://news.example.org/x"_s),
            article(u"一杯咖啡的真实价格"_s, u"阿青"_s), withPictures(u"有配图"_s, {picture})};
        WidgetGrabs::inBothAppearances([&](bool dark) {
            QWidget sheet;
            sheet.setAutoFillBackground(true);
            auto *grid = new QGridLayout(&sheet);
            QList<ArticleCover *> covers;
            for (qsizetype i = 0; i < articles.size(); ++i) {
                for (const bool large : {false, true}) {
                    auto *cover = new ArticleCover(&sheet);
                    cover->setArticle(articles[i]);
                    cover->setLarge(large);
                    cover->setFixedSize(large ? QSize(360, 200) : QSize(110, 80));
                    grid->addWidget(cover, int(i), large ? 1 : 0, Qt::AlignLeft | Qt::AlignTop);
                    covers.append(cover);
                }
            }
            sheet.show();
            QTRY_VERIFY(!covers.last()->artwork().isNull() && !covers[covers.size() - 2]->artwork().isNull());
            QVERIFY(WidgetGrabs::save(sheet, u"covers"_s, dark));
        });
    }
};

QTEST_MAIN(TestArticleCover)
#include "tst_articlecover.moc"
