// The first reader of a process on a real X server (Xvfb): while it opens, the window is grabbed
// every few milliseconds from another process, and no frame may be mostly black. A window first
// shown with plain raster drawing is made again when its first web view arrives, black meanwhile.
// CTest runs this under xvfb-run with QT_QPA_PLATFORM=xcb, where xvfb-run is installed.
#include "App/PelloryWindow.h"
#include "App/ZarnelApp.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "FakeTaskClock.h"
#include "Library/LibraryStore.h"
#include "Reader/ArticleReader.h"
#include "Reader/ReaderWebView.h"
#include "ReaderProbe.h"
#include "Shell/InstanceChannel.h"
#include "TaskWaiter.h"
#include "Views/Theme/Appearance.h"
#include "Assembly/Pellory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The grabbing process: grabs the screen rectangle x y w h until its input closes, and prints one
// line per frame: milliseconds since it began, then the share of dark pixels.
int grab(int argc, char **argv)
{
    // The indexes are in range because main only comes here with six arguments: the program, the
    // --grab switch and the four numbers.
    QGuiApplication app(argc, argv);
    const QRect area(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    QScreen *screen = QGuiApplication::primaryScreen();
    QElapsedTimer clock;
    clock.start();
    // A pipe is fully buffered by default, so without line buffering "ready" would sit in this
    // process while the test waits for it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("ready\n");
    // The test closes our input to end the grabbing.
    const auto ended = [] {
        // The zero timeout keeps the check from delaying the next grab. Once the test closes its
        // end, poll reports the hang-up and read returns 0, which ends the loop; a byte that did
        // arrive would be swallowed and grabbing would go on.
        pollfd input {STDIN_FILENO, POLLIN, 0};
        char byte = 0;
        return poll(&input, 1, 0) > 0 && read(STDIN_FILENO, &byte, 1) <= 0;
    };
    while (clock.elapsed() < 120000 && !ended()) {
        // Window 0 stands for the whole screen, so the frame holds what is really displayed,
        // whichever process drew it.
        const QImage frame = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        int dark = 0;
        int all = 0;
        // Sampling every fourth pixel both ways keeps the grabs frequent: an 800 by 600 frame
        // needs 30000 reads instead of 480000.
        for (int y = 0; y < frame.height(); y += 4)
            for (int x = 0; x < frame.width(); x += 4) {
                const QRgb pixel = frame.pixel(x, y);
                ++all;
                if (qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16)
                    ++dark;
            }
        // An empty grab counts as fully dark, so a failed grab cannot pass for a good frame.
        std::printf("%lld %.3f\n", qint64(clock.elapsed()), all ? double(dark) / all : 1.0);
    }
    return 0;
}

} // namespace

// Keep this to one reader per process: a slot that opened a reader earlier would mean the one
// measured here is no longer the first.
class TestReaderFrames : public QObject
{
    Q_OBJECT

private slots:
    void theFirstReaderNeverFlashesBlack()
    {
        if (QGuiApplication::platformName() != "xcb"_L1)
            QSKIP("needs a real X server (xvfb-run, QT_QPA_PLATFORM=xcb)");
        QStandardPaths::setTestModeEnabled(true);
        // Light mode makes darkness meaningful, since a dark theme could itself exceed the black
        // limit.
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
        // These locals are declared before the app because it is given pointers to some of them;
        // destruction in reverse order lets them outlive it.
        QTemporaryDir caches;
        FakeCredentialStore keychain;
        FakeReadingService service(u"test-token"_s);
        QVERIFY(service.listen());
        service.library().seed(Snapshot {1, {ReaderProbe::longArticle()}, {}, {}});
        FakeTaskClock clock;
        ZarnelApp app(std::make_unique<LibraryStore>(LibraryStore::Environment {{u"READING_SERVICE_URL"_s, service.url()},
                                                         {u"READING_TOKEN"_s, u"test-token"_s},
                                                         {u"READING_CACHE_DIR"_s, caches.path()}},
                          &keychain),
            nullptr, &clock);
        TaskWaiter::wait(app.start());
        PelloryWindow *window = app.window();
        QVERIFY(window);
        window->move(0, 0);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        Pellory *pellory = app.pellory();
        QWidget *row = nullptr;
        QTRY_VERIFY((row = pellory->findChild<QWidget *>(u"article-art"_s)) && row->isVisible());
        QTest::qWait(300);

        // The rectangle is taken once, in screen coordinates, so the window must not move or
        // resize while grabbing runs.
        const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
        QProcess grabber;
        grabber.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        grabber.start(QCoreApplication::applicationFilePath(),
            {u"--grab"_s, QString::number(area.x()), QString::number(area.y()), QString::number(area.width()),
                QString::number(area.height())});
        QVERIFY(grabber.waitForStarted());
        // Clicking before the grabber is ready could miss the earliest frames, where a flash is
        // likely.
        QTRY_VERIFY_WITH_TIMEOUT(grabber.canReadLine(), 20000);
        QVERIFY(grabber.readLine().startsWith("ready"));

        QTest::mouseClick(row, Qt::LeftButton);
        ArticleReader *reader = nullptr;
        QTRY_VERIFY((reader = pellory->findChild<ArticleReader *>(u"article-reader"_s)) && reader->isVisible());
        QVERIFY(ReaderProbe::waitLoaded(*reader));
        // Grabbing goes on for half a second after loading, to catch a late flash too.
        QTest::qWait(500);
        grabber.closeWriteChannel();
        QVERIFY(grabber.waitForFinished(30000));

        int frames = 0;
        QStringList black;
        for (const QByteArray &line : grabber.readAllStandardOutput().split('\n')) {
            // The empty piece after the last newline has one field and is skipped here.
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 2)
                continue;
            ++frames;
            // The share is printed to three decimals, so 0.500 passes and 0.501 is listed as
            // black.
            if (fields.at(1).toDouble() > 0.5)
                black.append(QString::fromLatin1(line));
        }
        std::printf("%d frames grabbed while the first reader opened, %d mostly black%s\n", frames, int(black.size()),
            black.isEmpty() ? ""
                            : qPrintable(u" (%1 to %2 ms)"_s.arg(black.first().section(u' ', 0, 0), black.last().section(u' ', 0, 0))));
        // With too few frames, an empty black list would prove nothing.
        QVERIFY2(frames >= 20, qPrintable(QString::number(frames)));
        QVERIFY2(black.isEmpty(), qPrintable(black.join(u", "_s)));
    }
};

int main(int argc, char **argv)
{
    // This branch comes before the QApplication below, as grab makes its own application object
    // and a process may hold only one.
    if (argc == 6 && qstrcmp(argv[1], "--grab") == 0)
        return grab(argc, argv);
    ReaderWebView::registerSchemes();
    // Qt needs this attribute set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    TestReaderFrames test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readerframes.moc"
