// The application's frame on a small screen with large text (1280 × 800 at 1.5 device pixels per
// point, 853 × 533 points): every window fits the screen, windows carry the application icon, and
// Qt's own texts are Chinese.
#include "App/ApplicationShell.h"
#include "AppFixture.h"
#include "App/PelloryWindow.h"
#include "App/SettingsWindow.h"
#include "App/ZarnelApp.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "FakeTaskClock.h"
#include "Library/LibraryStore.h"
#include "LibraryGenerator.h"
#include "Shell/InstanceChannel.h"
#include "TaskWaiter.h"
#include "Views/Theme/Appearance.h"
#include "Views/Article/PersonalEditor.h"
#include "Assembly/Pellory.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
QStringList texts(const QMenu &menu)
{
    QStringList result;
    for (const QAction *action : menu.actions())
        if (!action->isSeparator())
            result.append(action->text());
    return result;
}
} // namespace

class TestAppShell : public QObject
{
    Q_OBJECT

    QTemporaryDir m_caches;
    FakeCredentialStore m_keychain;
    std::unique_ptr<FakeReadingService> m_service;
    std::unique_ptr<FakeTaskClock> m_clock;
    std::unique_ptr<ZarnelApp> m_app;
    const Article m_article = LibraryGenerator().article(1, 3);

    // The window lies whole inside the screen's available area.
    static bool fits(const QWidget &window)
    {
        return window.screen()->availableGeometry().contains(window.frameGeometry());
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_caches.isValid());
        ApplicationShell::install(*qApp);
        Appearance::shared().install();
        Appearance::shared().setMode(Appearance::Mode::Light);
        // The screen the test runs on is the small one.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(853, 533));
    }

    void init()
    {
        m_clock = std::make_unique<FakeTaskClock>();
        m_service = std::make_unique<FakeReadingService>(u"test-token"_s);
        QVERIFY(m_service->listen());
        m_service->library().seed(Snapshot {1, {m_article}, {}, {}});
        LibraryStore::Environment environment {{u"READING_SERVICE_URL"_s, m_service->url()},
            {u"READING_CACHE_DIR"_s, m_caches.path()}, {u"READING_TOKEN"_s, u"test-token"_s}};
        m_app = std::make_unique<ZarnelApp>(
            std::make_unique<LibraryStore>(std::move(environment), &m_keychain), nullptr, m_clock.get());
        TaskWaiter::wait(m_app->start());
        QVERIFY(m_app->window());
        QVERIFY(QTest::qWaitForWindowExposed(m_app->window()));
    }

    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        m_clock.reset();
    }

    // The main window's 1000 × 695, the settings window's fixed 460 × 510 and the notes editor are
    // all within the 853 × 533 the screen has.
    void everyWindowFitsTheScreen()
    {
        PelloryWindow *window = m_app->window();
        QVERIFY2(fits(*window), qPrintable(u"%1 × %2"_s.arg(window->width()).arg(window->height())));
        QVERIFY(window->width() <= PelloryWindow::defaultSize.width());

        m_app->showSettings();
        SettingsWindow *settings = m_app->settingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QVERIFY2(fits(*settings), qPrintable(u"%1 × %2"_s.arg(settings->width()).arg(settings->height())));
        settings->close();

        QTRY_COMPARE(m_app->store()->articles().size(), 1);
        PersonalEditor *editor = AppFixture::openNotesEditor(*window, m_article.id);
        QVERIFY(editor);
        QVERIFY2(fits(*editor), qPrintable(u"%1 × %2"_s.arg(editor->width()).arg(editor->height())));
        editor->reject();

        // A window placed partly off the screen comes back when shown again.
        window->hide();
        window->move(600, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(fits(*window));
    }

    void windowsCarryTheApplicationIcon()
    {
        const QIcon icon = m_app->window()->windowIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
        QCOMPARE(icon.cacheKey(), QApplication::windowIcon().cacheKey());
        m_app->showSettings();
        QCOMPARE(m_app->settingsWindow()->windowIcon().cacheKey(), icon.cacheKey());
        QCOMPARE(QGuiApplication::desktopFileName(), u"zarnel"_s);
    }

    // The context menus of text fields are Qt's own: in Chinese, like everything else.
    void qtTextsAreChinese()
    {
        QLineEdit field;
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        const QString shown = texts(*menu).join(u'|');
        for (const QString &word : {u"撤消"_s, u"重做"_s, u"剪切"_s, u"复制"_s, u"粘贴"_s, u"删除"_s, u"全选"_s})
            QVERIFY2(shown.contains(word), qPrintable(shown));
        QPlainTextEdit note;
        std::unique_ptr<QMenu> noteMenu(note.createStandardContextMenu());
        QVERIFY2(texts(*noteMenu).join(u'|').contains(u"粘贴"_s), qPrintable(texts(*noteMenu).join(u'|')));
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_appshell.moc"
