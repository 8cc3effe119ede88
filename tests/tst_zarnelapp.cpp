#include "App/PelloryWindow.h"
#include "App/SettingsWindow.h"
#include "App/ZarnelApp.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "FakeTaskClock.h"
#include "Library/LibraryStore.h"
#include "Detail/ArticleStatusView.h"
#include "Pages/CaptureSheet.h"
#include "Pages/VorthSettings.h"
#include "Shell/InstanceChannel.h"
#include "TaskWaiter.h"
#include "Views/Appearance.h"
#include "WidgetGrabs.h"
#include "Window/Pellory.h"
#include "Window/PelloryState.h"
#include "Window/PelloryToolbar.h"
#include "Window/ReadingCommands.h"
#include "Window/ReadingSession.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
Article article(const QString &id)
{
    Article value;
    value.id = id;
    value.versionId = u"v1"_s;
    value.title = u"潮汐与月亮"_s;
    value.status = u"ready"_s;
    value.knowledgeStatus = u"done"_s;
    value.blocks = {ArticleBlock {u"b1"_s, u"paragraph"_s, u"第一段"_s, {}, {}, 0, 0},
        ArticleBlock {u"b2"_s, u"paragraph"_s, u"第二段"_s, {}, {}, 0, 0}};
    return value;
}
} // namespace

// The application as main() runs it, with its store given the fake service by environment.
class TestZarnelApp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_caches;
    FakeCredentialStore m_keychain;
    std::unique_ptr<FakeReadingService> m_service;
    std::unique_ptr<FakeTaskClock> m_clock;
    std::unique_ptr<ZarnelApp> m_app;

    std::unique_ptr<LibraryStore> store(const QString &token)
    {
        LibraryStore::Environment environment {
            {u"READING_SERVICE_URL"_s, m_service->url()}, {u"READING_CACHE_DIR"_s, m_caches.path()}};
        if (!token.isEmpty())
            environment.insert(u"READING_TOKEN"_s, token);
        return std::make_unique<LibraryStore>(std::move(environment), &m_keychain);
    }

    // Some label inside `widget` shows `text`.
    static bool shows(QWidget *widget, const QString &text)
    {
        for (const QLabel *label : widget->findChildren<QLabel *>())
            if (label->isVisibleTo(widget) && label->text().contains(text))
                return true;
        return false;
    }

    void launch(const QString &token)
    {
        m_app = std::make_unique<ZarnelApp>(store(token), nullptr, m_clock.get());
        TaskWaiter::wait(m_app->start());
        QVERIFY(m_app->window());
        QVERIFY(QTest::qWaitForWindowExposed(m_app->window()));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_caches.isValid());
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
    }

    void init()
    {
        m_clock = std::make_unique<FakeTaskClock>();
        m_service = std::make_unique<FakeReadingService>(u"test-token"_s);
        QVERIFY(m_service->listen());
        m_service->library().seed(Snapshot {1, {article(u"a1"_s)}, {}, {}});
    }

    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        m_clock.reset();
        QDir(m_caches.path()).removeRecursively();
        QDir().mkpath(m_caches.path());
    }

    void theWindow()
    {
        launch(u"test-token"_s);
        PelloryWindow *window = m_app->window();
        QCOMPARE(window->objectName(), u"pellory"_s);
        QCOMPARE(window->size(), QSize(1000, 695));
        QCOMPARE(window->centralWidget(), m_app->pellory());
        QCOMPARE(m_app->pellory()->minimumSize(), QSize(660, 440));
        QCOMPARE(window->windowTitle(), u"砚舍"_s);
        WidgetGrabs::inBothAppearances([&](bool dark) {
            QCoreApplication::processEvents();
            QVERIFY(WidgetGrabs::save(*window, u"zarnel-window-home"_s, dark));
        });
        window->resize(700, 560);
        QTRY_VERIFY(m_app->pellory()->state()->narrow());
        WidgetGrabs::inBothAppearances([&](bool dark) {
            QCoreApplication::processEvents();
            QVERIFY(WidgetGrabs::save(*window, u"zarnel-window-narrow"_s, dark));
        });
        window->resize(PelloryWindow::defaultSize);
        m_app->pellory()->state()->push(Destination::topic(u"t"_s));
        QCOMPARE(window->windowTitle(), u"知识条目"_s);
        auto *settings = window->findChild<QAction *>(u"open-settings"_s);
        QVERIFY(settings);
        QCOMPARE(settings->text(), u"设置…"_s);
        QCOMPARE(settings->shortcut(), QKeySequence(QKeySequence::Preferences));
        settings->trigger();
        QVERIFY(m_app->settingsWindow());
        QTRY_VERIFY(m_app->settingsWindow()->isVisible());
        QVERIFY(!m_app->settingsWindow()->isModal());
        const SettingsWindow *first = m_app->settingsWindow();
        settings->trigger();
        QCOMPARE(m_app->settingsWindow(), first);
        WidgetGrabs::inBothAppearances([&](bool dark) {
            QCoreApplication::processEvents();
            QVERIFY(WidgetGrabs::save(*window, u"zarnel-window"_s, dark));
        });
    }

    // Like a relaunch: a second `zarnel` without arguments shows the window.
    void raiseShowsTheWindow()
    {
        m_app = std::make_unique<ZarnelApp>(store(u"test-token"_s), std::make_unique<InstanceChannel>(), m_clock.get());
        TaskWaiter::wait(m_app->start());
        m_app->window()->hide();
        Q_EMIT m_app->channel()->raiseRequested();
        QTRY_VERIFY(m_app->window()->isVisible());
    }

    // Signed out, the sample library comes only from the sign-in sheet's own button; the settings
    // then sign in to the service, which gives the window a fresh content on the service's library.
    void fromTheSampleToTheService()
    {
        launch(QString());
        QPointer<Pellory> first = m_app->pellory();
        auto *open = first->findChild<QPushButton *>(u"home-open-account"_s);
        QVERIFY(open);
        QTRY_VERIFY(open->isVisible());
        QTest::mouseClick(open, Qt::LeftButton);
        QWidget *sheet = nullptr;
        QTRY_VERIFY((sheet = first->findChild<QWidget *>(u"sign-in-sheet"_s)) && sheet->isVisible());
        WidgetGrabs::inBothAppearances([&](bool dark) {
            QCoreApplication::processEvents();
            QVERIFY(WidgetGrabs::save(*sheet, u"zarnel-sign-in-sheet"_s, dark));
        });
        auto *guest = sheet->findChild<QPushButton *>(u"guest-library"_s);
        QVERIFY(guest);
        QTRY_VERIFY(guest->isEnabled());
        QTest::mouseClick(guest, Qt::LeftButton);
        QTRY_VERIFY(!first || !first->findChild<QWidget *>(u"sign-in-sheet"_s)
            || !first->findChild<QWidget *>(u"sign-in-sheet"_s)->isVisible());
        QTRY_VERIFY(!m_app->store()->articles().isEmpty());

        m_app->window()->findChild<QAction *>(u"open-settings"_s)->trigger();
        VorthSettings *settings = m_app->settingsWindow()->settings();
        QTRY_VERIFY(settings->isVisible());
        settings->findChild<QLineEdit *>(u"settings-service-url"_s)->setText(m_service->url());
        settings->findChild<QLineEdit *>(u"settings-token"_s)->setText(u"test-token"_s);
        QTest::mouseClick(settings->findChild<QPushButton *>(u"settings-save"_s), Qt::LeftButton);
        QTRY_COMPARE(m_app->store()->token(), u"test-token"_s);
        QTRY_VERIFY(m_app->pellory() && m_app->pellory()->findChild<QWidget *>(u"article-a1"_s));
        QVERIFY(!m_service->requests("GET", "/v1/library").isEmpty() || !m_service->requests("GET", "/v1/sync").isEmpty());

        // A link saved from the capture sheet waits for its text, and the same status page turns
        // to the saved text at the next poll.
        Pellory *pellory = m_app->pellory();
        QTRY_VERIFY(pellory->isVisible());
        auto *capture = pellory->toolbar()->findChild<QAbstractButton *>(u"capture"_s);
        QVERIFY(capture);
        QTest::mouseClick(capture, Qt::LeftButton);
        QWidget *captureSheet = nullptr;
        QTRY_VERIFY((captureSheet = pellory->findChild<CaptureSheet *>()) && captureSheet->isVisible());
        captureSheet->findChild<QLineEdit *>(u"capture-url"_s)->setText(u"https://example.com/new"_s);
        QTest::mouseClick(captureSheet->findChild<QPushButton *>(u"capture-submit"_s), Qt::LeftButton);
        QTRY_COMPARE(m_service->library().captures().size(), 1);
        const QString id = m_service->library().captures().first().articleId;
        QWidget *row = nullptr;
        QTRY_VERIFY((row = pellory->findChild<QWidget *>(u"article-"_s + id)) && row->isVisible());
        QVERIFY(row->accessibleDescription().contains(u"待获取正文"_s));
        QTest::mouseClick(row, Qt::LeftButton);
        ArticleStatusView *status = nullptr;
        QTRY_VERIFY((status = pellory->findChild<ArticleStatusView *>()) && status->isVisible());
        QVERIFY(shows(status, u"待获取正文"_s));
        QVERIFY(m_service->library().finishCapture(id));
        // The poll runs every 2 seconds while a capture is under way.
        QTRY_VERIFY((m_clock->advance(std::chrono::milliseconds(2000)), shows(status, u"正文已保存"_s)));
        QCOMPARE(pellory->findChild<ArticleStatusView *>(), status);
        QTest::mouseClick(status->findChild<QPushButton *>(u"read-ready"_s), Qt::LeftButton);
        QTRY_VERIFY(pellory->findChild<QWidget *>(u"article-reader"_s));
        QCOMPARE(pellory->state()->trail().size(), 1);
    }

    // The built program with the token by environment and private folders: it fetches the
    // library, and a second start without arguments hands over to it and ends.
    void theProgram()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString runtime = home.filePath(u"run"_s);
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"READING_SERVICE_URL"_s, m_service->url());
        environment.insert(u"READING_TOKEN"_s, u"test-token"_s);
        environment.insert(u"READING_CACHE_DIR"_s, home.filePath(u"cache"_s));
        QProcess first;
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(ZARNEL_BINARY), {});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_service->requests("GET", "/v1/library").isEmpty() || !m_service->requests("GET", "/v1/sync").isEmpty(),
            30000);
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(ZARNEL_BINARY), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(20000));
    }

    // From the sidebar to a topic and on to its quote checked in its source.
    void fromATopicToItsEvidence()
    {
        Topic topic;
        topic.id = u"t1"_s;
        topic.name = u"潮汐"_s;
        topic.kind = u"concept"_s;
        topic.synthesis = u"月亮引起潮汐。"_s;
        topic.evidence = {Evidence {u"a1"_s, u"v1"_s, u"b1"_s, 0, u"第一"_s}};
        m_service->library().seed(Snapshot {1, {article(u"a1"_s)}, {topic}, {}});
        launch(u"test-token"_s);
        Pellory *pellory = m_app->pellory();
        QTRY_VERIFY(!m_app->store()->topics().isEmpty());
        QTest::mouseClick(pellory->findChild<QAbstractButton *>(u"nav-topics"_s), Qt::LeftButton);
        QAbstractButton *row = nullptr;
        QTRY_VERIFY((row = pellory->findChild<QAbstractButton *>(u"topic-t1"_s)) && row->isVisible());
        QTest::mouseClick(row, Qt::LeftButton);
        QAbstractButton *quote = nullptr;
        QTRY_VERIFY((quote = pellory->findChild<QAbstractButton *>(u"evidence-a1-b1"_s)) && quote->isVisible());
        QCOMPARE(m_app->window()->windowTitle(), u"知识条目"_s);
        QTest::mouseClick(quote, Qt::LeftButton);
        QTRY_VERIFY(pellory->findChild<QWidget *>(u"evidence-reader"_s));
        QCOMPARE(m_app->window()->windowTitle(), u"核对原文"_s);
        QCOMPARE(pellory->state()->trail().size(), 2);
    }

    void eachLibraryGetsAFreshPellory_data()
    {
        QTest::addColumn<QString>("startToken");
        QTest::addColumn<QString>("how");
        QTest::newRow("sign-in") << QString() << u"sign-in"_s;
        QTest::newRow("sign-out") << u"test-token"_s << u"sign-out"_s;
        QTest::newRow("settings save") << QString() << u"settings"_s;
    }

    void eachLibraryGetsAFreshPellory()
    {
        QFETCH(QString, startToken);
        QFETCH(QString, how);
        launch(startToken);
        QPointer<Pellory> old = m_app->pellory();
        old->state()->push(Destination::topic(u"t"_s));
        if (how == "sign-in"_L1) {
            QCOMPARE(TaskWaiter::wait(m_app->store()->configure(m_service->url(), u"test-token"_s)), QString());
        } else if (how == "sign-out"_L1) {
            TaskWaiter::wait(m_app->store()->configure(m_service->url(), QString()));
        } else {
            m_app->showSettings();
            VorthSettings *settings = m_app->settingsWindow()->settings();
            settings->findChild<QLineEdit *>(u"settings-service-url"_s)->setText(m_service->url());
            settings->findChild<QLineEdit *>(u"settings-token"_s)->setText(u"test-token"_s);
            QTest::mouseClick(settings->findChild<QPushButton *>(u"settings-save"_s), Qt::LeftButton);
            QTRY_COMPARE(m_app->store()->token(), u"test-token"_s);
        }
        QTRY_VERIFY(m_app->pellory() != old.data());
        QTRY_VERIFY(!old);
        QVERIFY(m_app->pellory()->state()->trail().isEmpty());
        QCOMPARE(m_app->window()->commands()->source(), m_app->pellory()->state());
        QCOMPARE(m_app->window()->windowTitle(), u"砚舍"_s);
    }

    void appearanceSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<Appearance::Mode>("mode");
        QTest::newRow("dark") << u"dark"_s << Appearance::Mode::Dark;
        QTest::newRow("Dark") << u"Dark"_s << Appearance::Mode::System;
        QTest::newRow("unknown") << u"sepia"_s << Appearance::Mode::System;
        QTest::newRow("missing") << QString() << Appearance::Mode::System;
    }

    // A value that differs from a known one only in letter case reads as the system's.
    void appearanceSetting()
    {
        QFETCH(QString, stored);
        QFETCH(Appearance::Mode, mode);
        QCOMPARE(Appearance::modeFromName(stored).value_or(Appearance::Mode::System), mode);
    }

    void closingWithAReaderOpenKeepsThePosition()
    {
        launch(u"test-token"_s);
        PelloryState *state = m_app->pellory()->state();
        QTRY_VERIFY((TaskWaiter::wait(m_app->store()->refresh()), !m_app->store()->articles().isEmpty()));
        state->openReader(m_app->store()->articles().first());
        state->update(state->currentSession(), u"b2"_s, 1);
        m_app->window()->close();
        m_app.reset();
        // The next launch reads it from the cache.
        std::unique_ptr<LibraryStore> next = store(u"test-token"_s);
        TaskWaiter::wait(next->start());
        QVERIFY(next->progress().contains(u"a1"_s));
        QCOMPARE(next->progress().value(u"a1"_s).blockId, u"b2"_s);
        QCOMPARE(next->progress().value(u"a1"_s).offset, 1);
    }
};

QTEST_MAIN(TestZarnelApp)
#include "tst_zarnelapp.moc"
