// The application's windows on a real X server under a window manager (Xvfb with openbox, which
// tests/support/with-window-manager starts for this test alone) on a small screen with large
// text: 1280 × 800 at 1.5 device pixels per point, 853 × 533 points. The window manager frames a
// window only after it is mapped, so when Qt first shows it the title bar counts as nothing; every
// window still ends up whole on the screen, title bar included.
#include "AppFixture.h"
#include "App/ApplicationShell.h"
#include "App/SettingsWindow.h"
#include "App/WindowFit.h"
#include "LibraryGenerator.h"
#include "Views/Theme/Appearance.h"

#include <QApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

class TestFramedWindows : public QObject
{
    Q_OBJECT

    AppFixture m_fixture;
    const Article m_article = LibraryGenerator().article(1, 3);

    static QString describe(const QWidget &window)
    {
        const QRect frame = window.frameGeometry();
        const QRect room = window.screen()->availableGeometry();
        return u"frame %1,%2 %3×%4 on %5×%6"_s.arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
            .arg(room.width()).arg(room.height());
    }

    // Framed by the window manager (a title bar above it), and the whole frame on the screen.
    static bool framedAndWhole(const QWidget &window)
    {
        return WindowFit::frame(&window).top() > 0
            && window.screen()->availableGeometry().contains(window.frameGeometry());
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        QStandardPaths::setTestModeEnabled(true);
        ApplicationShell::install(*qApp);
        Appearance::shared().install();
        Appearance::shared().setMode(Appearance::Mode::Light);
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(853, 533));
    }

    void init()
    {
        QVERIFY(m_fixture.start(Snapshot {1, {m_article}, {}, {}}));
        QVERIFY(m_fixture.launch(u"test-token"_s));
    }

    void cleanup() { m_fixture.stop(); }

    // The main window's default 1000 × 695 is more than the screen: it takes the room the screen
    // has below its title bar.
    void mainWindowBelowItsTitleBar()
    {
        PelloryWindow *window = m_fixture.app->window();
        QTRY_VERIFY2_WITH_TIMEOUT(framedAndWhole(*window), qPrintable(describe(*window)), 20000);
        const QMargins frame = WindowFit::frame(window);
        QCOMPARE(window->height(), 533 - frame.top() - frame.bottom());
        // Hidden and shown again, it stays whole.
        window->hide();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY2_WITH_TIMEOUT(framedAndWhole(*window), qPrintable(describe(*window)), 20000);
    }

    // The settings window opens over the main window, belongs to it, and fits with its frame; so
    // does a sheet of the main window.
    void settingsAndSheetsBelowTheirTitleBars()
    {
        PelloryWindow *window = m_fixture.app->window();
        QTRY_VERIFY_WITH_TIMEOUT(framedAndWhole(*window), 20000);
        m_fixture.app->showSettings();
        SettingsWindow *settings = m_fixture.app->settingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QTRY_VERIFY2_WITH_TIMEOUT(framedAndWhole(*settings), qPrintable(describe(*settings)), 20000);
        QCOMPARE(settings->windowHandle()->transientParent(), window->windowHandle());
        QVERIFY(window->frameGeometry().contains(settings->frameGeometry().center()));
        settings->close();

        QTRY_COMPARE(m_fixture.app->store()->articles().size(), 1);
        PersonalEditor *editor = AppFixture::openNotesEditor(*window, m_article.id);
        QVERIFY(editor);
        QTRY_VERIFY2_WITH_TIMEOUT(framedAndWhole(*editor), qPrintable(describe(*editor)), 20000);
        editor->reject();
    }
};

QTEST_MAIN(TestFramedWindows)
#include "tst_framedwindows.moc"
