#include "App/PelloryWindow.h"
#include "AppFixture.h"
#include "App/SettingsWindow.h"
#include "App/ZarnelApp.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "FakeTaskClock.h"
#include "Library/AccountCalls.h"
#include "Library/LibrarySession.h"
#include "Library/LibraryStore.h"
#include "Detail/ArticleStatusView.h"
#include "Pages/CaptureSheet.h"
#include "Pages/VorthSettings.h"
#include "Reader/ArticleReader.h"
#include "Reader/ReaderParts.h"
#include "Reader/ReaderWebView.h"
#include "ReaderProbe.h"
#include "Shell/InstanceChannel.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Views/Theme/Appearance.h"
#include "WidgetGrabs.h"
#include "Window/LinkService.h"
#include "Assembly/Pellory.h"
#include "Window/PelloryState.h"
#include "Window/PelloryToolbar.h"
#include "Window/ReadingCommands.h"
#include "Window/ReadingSession.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QScreen>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {
Article article(const QString &id)
{
    return TestArticle(id).title(u"潮汐与月亮"_s).knowledge(u"done"_s).paragraphs({u"第一段"_s, u"第二段"_s});
}

// A topic with one quote from the first block of article "a1".
Topic tides(const QString &synthesis)
{
    Topic topic;
    topic.id = u"t1"_s;
    topic.name = u"潮汐"_s;
    topic.kind = u"concept"_s;
    topic.synthesis = synthesis;
    topic.evidence = {Evidence {u"a1"_s, u"v1"_s, u"b1"_s, 0, u"第一"_s}};
    return topic;
}
} // namespace

// The application as main() runs it, with its store given the fake service by environment.
class TestZarnelApp : public QObject
{
    Q_OBJECT

    AppFixture m_fixture;
    QTemporaryDir &m_caches = m_fixture.caches;
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<FakeTaskClock> &m_clock = m_fixture.clock;
    std::unique_ptr<ZarnelApp> &m_app = m_fixture.app;

    std::unique_ptr<LibraryStore> store(const QString &token) { return m_fixture.store(token); }

    // The next answer on that route waits for release().
    static FakeReadingService::Knob held(const QByteArray &method, const QByteArray &path)
    {
        FakeReadingService::Knob knob;
        knob.method = method;
        knob.path = path;
        knob.hold = true;
        knob.times = 1;
        return knob;
    }

    static QProcessEnvironment programEnvironment(const QTemporaryDir &home, const QString &serviceURL)
    {
        return AppFixture::programEnvironment(home, serviceURL);
    }

    // Some label inside `widget` shows `text`.
    static bool shows(QWidget *widget, const QString &text)
    {
        for (const QLabel *label : widget->findChildren<QLabel *>())
            if (label->isVisibleTo(widget) && label->text().contains(text))
                return true;
        return false;
    }

    void launch(const QString &token) { QVERIFY(m_fixture.launch(token)); }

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
        QVERIFY(m_fixture.start(Snapshot {1, {article(u"a1"_s)}, {}, {}}));
    }

    void cleanup()
    {
        m_fixture.stop();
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
        // Linux has no standard key for the settings: Ctrl+, as on other desktops.
        QVERIFY(settings->shortcuts().contains(QKeySequence(u"Ctrl+,"_s)));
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

    // The settings window opens centred over the main window, wherever that stands, and belongs to
    // it: a window manager keeps it above the main window and places it there.
    void settingsOpenOverTheMainWindow_data()
    {
        QTest::addColumn<QPoint>("mainAt");
        QTest::newRow("top left") << QPoint(0, 0);
        QTest::newRow("moved right and down") << QPoint(700, 300);
    }

    void settingsOpenOverTheMainWindow()
    {
        QFETCH(QPoint, mainAt);
        launch(u"test-token"_s);
        PelloryWindow *window = m_app->window();
        window->move(mainAt);
        QTRY_COMPARE(window->frameGeometry().topLeft(), mainAt);
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        SettingsWindow *settings = m_app->settingsWindow();
        QVERIFY(settings);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QCOMPARE(settings->size(), QSize(VorthSettings::windowWidth, VorthSettings::windowHeight));
        const QPoint offset = settings->frameGeometry().center() - window->frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(u"%1, %2"_s.arg(offset.x()).arg(offset.y())));
        QCOMPARE(settings->windowHandle()->transientParent(), window->windowHandle());
        QVERIFY(settings->screen()->availableGeometry().contains(settings->frameGeometry()));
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
        // Where the program signed out would have put the sample, had it opened it by itself.
        QVERIFY(QFileInfo::exists(m_caches.filePath(LibrarySession::guestFolderName)));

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
        // Letters beyond the basic plane before the selection tell scalar offsets from UTF-16 ones.
        Article finished = *m_service->library().article(id);
        finished.blocks[2].text = u"潮🌊汐𝄞第二段正文在这里，供阅读和划线使用。"_s;
        m_service->library().putArticle(finished);
        // The poll runs every 2 seconds while a capture is under way.
        QTRY_VERIFY((m_clock->advance(std::chrono::milliseconds(2000)), shows(status, u"正文已保存"_s)));
        QCOMPARE(pellory->findChild<ArticleStatusView *>(), status);
        QTest::mouseClick(status->findChild<QPushButton *>(u"read-ready"_s), Qt::LeftButton);
        ArticleReader *reader = nullptr;
        QTRY_VERIFY((reader = pellory->findChild<ArticleReader *>(u"article-reader"_s)) && reader->isVisible());
        QCOMPARE(pellory->state()->trail().size(), 1);

        // A selection in the page, highlighted through the button and the editor it opens.
        QVERIFY(ReaderProbe::waitLoaded(*reader));
        ReaderProbe::select(*reader, u"b3"_s, 4, 3);
        QPushButton *highlight = nullptr;
        QTRY_VERIFY((highlight = reader->findChild<QPushButton *>(u"highlight-selection"_s)) && highlight->isVisible());
        QTest::mouseClick(highlight, Qt::LeftButton);
        QPushButton *save = nullptr;
        QTRY_VERIFY((save = reader->findChild<QPushButton *>(u"personal-save"_s)) && save->isVisible());
        QTest::mouseClick(save, Qt::LeftButton);
        const auto highlights = [this, &id] {
            const std::optional<Article> stored = m_service->library().article(id);
            return stored && stored->personal ? stored->personal->highlights : QList<Highlight>();
        };
        QTRY_COMPARE(highlights(), (QList<Highlight> {Highlight {u"b3"_s, 4, u"第二段"_s, QString()}}));
        // The page is written again with the mark where the selection was.
        const auto mark = [reader] {
            return ReaderProbe::eval(*reader,
                u"(() => { const m = document.querySelector('[data-block=\"b3\"] mark'); if (!m) return [];"
                " const r = document.createRange(); r.setStart(m.closest('[data-text]'), 0);"
                " r.setEndBefore(m); return [m.textContent, Array.from(r.toString()).length]; })()"_s)
                .toList();
        };
        QTRY_COMPARE(mark(), (QVariantList {u"第二段"_s, 4}));

        // The reader took the status page's place; going back leaves it, and its position goes
        // to the service.
        QTest::mouseClick(pellory->toolbar()->findChild<QAbstractButton *>(u"back"_s), Qt::LeftButton);
        QTRY_VERIFY(pellory->state()->trail().isEmpty());
        QTRY_VERIFY(m_service->library().progress(id).has_value());
        QCOMPARE(m_service->library().progress(id)->blockId, u"b1"_s);
    }

    // The finish button of the page follows the reading session: gone once "标为读完" is clicked,
    // back when the service answers that another device's unfinished record wins.
    void theFinishButtonFollowsTheMark()
    {
        launch(u"test-token"_s);
        Pellory *pellory = m_app->pellory();
        QWidget *row = nullptr;
        QTRY_VERIFY((row = pellory->findChild<QWidget *>(u"article-a1"_s)) && row->isVisible());
        QTest::mouseClick(row, Qt::LeftButton);
        ArticleReader *reader = nullptr;
        QTRY_VERIFY((reader = pellory->findChild<ArticleReader *>(u"article-reader"_s)) && reader->isVisible());
        QVERIFY(ReaderProbe::waitLoaded(*reader));
        // Opening saved the start; the other device then writes a newer record, not finished.
        QTRY_VERIFY(m_service->library().progress(u"a1"_s).has_value());
        const ReadingProgress opened = *m_service->library().progress(u"a1"_s);
        m_service->library().putProgress(
            ReadingProgress {u"a1"_s, u"v1"_s, u"b2"_s, 1, false, {}, opened.revision + 1});
        const auto hasButton = [reader] {
            return ReaderProbe::eval(*reader, u"document.getElementById('finish') !== null"_s).toBool();
        };
        QVERIFY(hasButton());

        m_service->addKnob(held("PUT", "/v1/progress/a1"));
        QVERIFY(ReaderProbe::clickInPage(*reader, u"#finish"_s));
        QTRY_VERIFY(pellory->state()->currentSession()->finished());
        QTRY_COMPARE(reader->webView()->pageRequests(), 2);
        QVERIFY(ReaderProbe::waitLoaded(*reader));
        QVERIFY(!hasButton());
        QTRY_COMPARE(m_service->heldCount(), 1);
        QVERIFY(m_service->release());
        QTRY_VERIFY(!pellory->state()->currentSession()->finished());
        QTRY_COMPARE(reader->webView()->pageRequests(), 3);
        QVERIFY(ReaderProbe::waitLoaded(*reader));
        QVERIFY(hasButton());
    }

    // A text long enough to come in parts: the window's page turns go on from the end of a part
    // into the next and back, and the store keeps the place in the part the reader shows, not what
    // the page before still reports while the next one comes up.
    void aLongArticleKeepsItsPlaceAcrossParts()
    {
        const Article parted = TestArticle(u"a1"_s).title(u"潮汐与月亮"_s).knowledge(u"done"_s).paragraphs(
            {u"读书之法，在循序而渐进，熟读而精思。"_s.repeated(55556)});
        m_service->library().putArticle(parted);
        launch(u"test-token"_s);
        Pellory *pellory = m_app->pellory();
        QWidget *row = nullptr;
        QTRY_VERIFY((row = pellory->findChild<QWidget *>(u"article-a1"_s)) && row->isVisible());
        QTest::mouseClick(row, Qt::LeftButton);
        ArticleReader *reader = nullptr;
        QTRY_VERIFY((reader = pellory->findChild<ArticleReader *>(u"article-reader"_s)) && reader->isVisible());
        QVERIFY(ReaderProbe::waitLoaded(*reader));
        ReaderWebView *view = reader->webView();
        const ReaderParts parts(*view->document());
        QCOMPARE(parts.count(), 3);
        const auto stored = [this] { return m_app->store()->progress().value(u"a1"_s); };
        QTRY_COMPARE(stored().blockId, u"b1"_s);
        const auto action = [this](const QString &text) {
            for (QAction *candidate : m_app->window()->findChildren<QAction *>())
                if (candidate->text() == text)
                    return candidate;
            return static_cast<QAction *>(nullptr);
        };
        QAction *next = action(u"向后翻页"_s);
        QAction *previous = action(u"向前翻页"_s);
        QVERIFY(next && previous);

        ReaderProbe::eval(*reader, u"window.scrollTo(0, document.documentElement.scrollHeight)"_s);
        QVERIFY(ReaderProbe::waitDrawn(*reader));
        const quint64 firstPage = view->pageNumber();
        QTRY_VERIFY(next->isEnabled());
        next->trigger();
        QTRY_COMPARE(view->pageRequests(), 2);
        // What the first part's page reports late, counted in its own slice.
        view->receive({{u"type"_s, u"position"_s}, {u"block"_s, u"b1"_s}, {u"offset"_s, parts.opening(1).offset - 100},
            {u"page"_s, qlonglong(firstPage)}});
        QVERIFY(ReaderProbe::waitLoaded(*reader));
        m_clock->advance(std::chrono::milliseconds(400));
        QTRY_COMPARE(stored().offset, parts.opening(1).offset);

        // Back from the top of the second part: the first, at its end.
        previous->trigger();
        QTRY_COMPARE(view->pageRequests(), 3);
        QVERIFY(ReaderProbe::waitLoaded(*reader));
        m_clock->advance(std::chrono::milliseconds(400));
        QTRY_COMPARE(stored().offset, parts.ending(0).offset);
        QCOMPARE(stored().blockId, u"b1"_s);
    }

    // The built program with the token by environment and private folders: it fetches the
    // library, and a second start without arguments hands over to it and ends.
    void theProgram()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = programEnvironment(home, m_service->url());
        environment.insert(u"READING_TOKEN"_s, u"test-token"_s);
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

    // Signed out, the program opens on its home page: no library fetch, no sample library and no
    // sign-in sheet of its own. A link handed over by `zarnel --collect-link` then shows the sheet
    // (its account panel asks the service for the ways to sign in), and the sheet holding that
    // link refuses the next one.
    void theProgramSignedOut()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QProcessEnvironment environment = programEnvironment(home, m_service->url());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(ZARNEL_BINARY), {});
        QVERIFY(program.waitForStarted());
        // Sent before the program holds its channel, a link command would take the channel itself.
        QTRY_VERIFY_WITH_TIMEOUT(program.state() != QProcess::Running
                || QFileInfo(home.filePath(u"run/zarnel.socket"_s)).exists(),
            30000);
        // The channel is served only by the event loop, which the program enters once its window
        // is shown (the cache folder by environment leaves the keychain out): a link taken here
        // met a window, and one refused as busy would have met a sheet already open.
        QString refusal;
        const auto collect = [&environment, &refusal](const QString &link) {
            QProcess command;
            command.setProcessEnvironment(environment);
            command.start(QStringLiteral(ZARNEL_BINARY), {u"--collect-link"_s, link});
            if (!command.waitForFinished(20000))
                return -1;
            refusal = QString::fromUtf8(command.readAllStandardError()).trimmed();
            return command.exitCode();
        };
        int answer = 1;
        const auto tryFirst = [&] {
            if (answer == 1 && refusal != LinkService::busyText())
                answer = collect(u"https://example.com/first"_s);
            return program.state() != QProcess::Running || answer != 1 || refusal == LinkService::busyText();
        };
        QTRY_VERIFY_WITH_TIMEOUT(tryFirst(), 30000);
        QCOMPARE(answer, 0);
        QCOMPARE(program.state(), QProcess::Running);
        QCOMPARE(refusal, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->requests("GET", "/v1/auth/options").isEmpty(), 30000);
        QCOMPARE(collect(u"https://example.com/second"_s), 1);
        QCOMPARE(refusal, LinkService::busyText());
        QVERIFY(m_service->requests("GET", "/v1/library").isEmpty());
        QVERIFY(m_service->requests("GET", "/v1/sync").isEmpty());
        // The sample library would have had its own folder in the cache.
        QVERIFY(QDir(home.filePath(u"cache"_s)).exists());
        QVERIFY(!QFileInfo::exists(home.filePath(u"cache/"_s + LibrarySession::guestFolderName)));
        program.terminate();
        QVERIFY(program.waitForFinished(20000));
    }

    // From the sidebar to a topic and on to its quote checked in its source.
    void fromATopicToItsEvidence()
    {
        const Topic topic = tides(u"月亮引起潮汐。"_s);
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

    // Pictures of the full window, wide and narrow, over each detail layer: the capture status
    // page, the topic page, the evidence reader and the reader.
    void detailLayersInTheWindow()
    {
        const Topic topic = tides(u"月亮与太阳的引力共同造成海面的周期涨落。"_s);
        Article waiting = article(u"c1"_s);
        waiting.title = u"等待正文的收藏"_s;
        waiting.status = ArticleStatus::fromText(u"queued"_s);
        waiting.sourceURL = u"https://example.com/tides"_s;
        waiting.blocks.clear();
        m_service->library().seed(Snapshot {1, {article(u"a1"_s), waiting}, {topic}, {}});
        launch(u"test-token"_s);
        PelloryWindow *window = m_app->window();
        Pellory *pellory = m_app->pellory();
        PelloryState *state = pellory->state();
        QTRY_VERIFY(!m_app->store()->topics().isEmpty() && m_app->store()->articles().size() == 2);

        // A web page has been drawn once its frame holds text, not only paper, and the paper is
        // that of the appearance from edge to edge (a frame of the former size or appearance
        // would leave a strip, or the other paper).
        const auto drawn = [](ArticleReader *reader, bool dark) {
            const QImage image = reader->grab().toImage();
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); y += 5)
                for (int x = 0; x < image.width(); x += 5)
                    colours.insert(image.pixel(x, y));
            const int bottom = image.height() - 10;
            for (const int x : {10, image.width() / 2, image.width() - 4})
                if ((image.pixelColor(x, bottom).lightness() < 128) != dark)
                    return false;
            return colours.size() > 8;
        };
        const QList<std::pair<QString, Destination>> layers {
            {u"status"_s, Destination::article(u"c1"_s)},
            {u"topic"_s, Destination::topic(u"t1"_s)},
            {u"evidence"_s, Destination::evidence(topic.evidence.first())},
            {u"reader"_s, Destination()},
        };
        for (const auto &[name, destination] : layers) {
            if (name == "reader"_L1)
                state->openReader(*m_app->store()->canonicalArticle(u"a1"_s));
            else
                state->push(destination);
            const QString web = name == "evidence"_L1 ? u"evidence-reader"_s
                : name == "reader"_L1                 ? u"article-reader"_s
                                                      : QString();
            for (const int width : {1000, 860}) {
                window->resize(width, 695);
                QTRY_COMPARE(state->narrow(), width < 880);
                WidgetGrabs::inBothAppearances([&](bool dark) {
                    if (!web.isEmpty()) {
                        ArticleReader *reader = nullptr;
                        QTRY_VERIFY((reader = pellory->findChild<ArticleReader *>(web)) && reader->isVisible());
                        QVERIFY(ReaderProbe::waitLoaded(*reader));
                        QTRY_VERIFY_WITH_TIMEOUT(drawn(reader, dark), 20000);
                    }
                    QCoreApplication::processEvents();
                    QVERIFY(WidgetGrabs::save(*window,
                        u"zarnel-window-%1-%2"_s.arg(name, width < 880 ? u"narrow"_s : u"wide"_s), dark));
                });
            }
            state->goBack();
            QTRY_VERIFY(state->trail().isEmpty());
        }
        window->resize(PelloryWindow::defaultSize);
    }

    void eachLibraryGetsAFreshPellory_data()
    {
        QTest::addColumn<QString>("startToken");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("midCall");
        for (const bool midCall : {false, true}) {
            const char *const suffix = midCall ? " mid-call" : "";
            // Signed out, the call under way is the sign-in sheet's own; signed in, a refresh.
            QTest::addRow("sign-in%s", suffix) << QString() << u"sign-in"_s << midCall;
            QTest::addRow("sign-out%s", suffix) << u"test-token"_s << u"sign-out"_s << midCall;
            QTest::addRow("settings save%s", suffix) << (midCall ? u"test-token"_s : QString()) << u"settings"_s
                                                     << midCall;
        }
    }

    // The switch comes while the old content may wait for a call held at the service: it still
    // gets a fresh content, and the old call's answer, sent afterwards, is not shown.
    void eachLibraryGetsAFreshPellory()
    {
        QFETCH(QString, startToken);
        QFETCH(QString, how);
        QFETCH(bool, midCall);
        launch(startToken);
        QPointer<Pellory> old = m_app->pellory();
        if (midCall) {
            if (startToken.isEmpty()) {
                m_service->addKnob(held("", "/v1/auth/*"));
                auto *open = old->findChild<QPushButton *>(u"home-open-account"_s);
                QTRY_VERIFY(open->isVisible());
                QTest::mouseClick(open, Qt::LeftButton);
            } else {
                QTRY_VERIFY(!m_app->store()->articles().isEmpty());
                m_service->addKnob(held("GET", "/v1/library"));
                m_service->addKnob(held("GET", "/v1/sync"));
                QTest::mouseClick(old->toolbar()->findChild<QAbstractButton *>(u"refresh"_s), Qt::LeftButton);
            }
            QTRY_COMPARE(m_service->heldCount(), 1);
            m_service->clearKnobs();
            // The old call's answer was taken before the service's library changed.
            m_service->library().seed(Snapshot {2, {article(u"b1"_s)}, {}, {}});
        }
        old->state()->push(Destination::topic(u"t"_s));
        if (how == "sign-in"_L1) {
            QCOMPARE(TaskWaiter::wait(m_app->store()->configure(m_service->url(), u"test-token"_s)), QString());
        } else if (how == "sign-out"_L1) {
            TaskWaiter::wait(m_app->store()->configure(m_service->url(), QString()));
        } else {
            const QString token = startToken.isEmpty() ? u"test-token"_s : u"other-token"_s;
            m_service->setToken(token);
            m_app->showSettings();
            VorthSettings *settings = m_app->settingsWindow()->settings();
            settings->findChild<QLineEdit *>(u"settings-service-url"_s)->setText(m_service->url());
            settings->findChild<QLineEdit *>(u"settings-token"_s)->setText(token);
            QTest::mouseClick(settings->findChild<QPushButton *>(u"settings-save"_s), Qt::LeftButton);
            QTRY_COMPARE(m_app->store()->token(), token);
        }
        QTRY_VERIFY(m_app->pellory() != old.data());
        QTRY_VERIFY(!old);
        QVERIFY(m_app->pellory()->state()->trail().isEmpty());
        QCOMPARE(m_app->window()->commands()->source(), m_app->pellory()->state());
        QCOMPARE(m_app->window()->windowTitle(), u"砚舍"_s);
        if (!midCall)
            return;
        QVERIFY(m_service->release());
        // One more round trip through the store: the answer sent before it has been read.
        TaskWaiter::wait(m_app->store()->accounts().loginOptions());
        QCoreApplication::processEvents();
        QVERIFY(m_app->pellory());
        QVERIFY(!m_app->pellory()->findChild<QWidget *>(u"sign-in-sheet"_s));
        if (m_app->store()->token().isEmpty()) {
            QVERIFY(m_app->store()->articles().isEmpty());
        } else {
            // The new library's own first fetch may still be under way.
            const auto shown = [this] {
                QStringList ids;
                for (const Article &article : m_app->store()->articles())
                    ids.append(article.id);
                return ids;
            };
            QTRY_COMPARE(shown(), QStringList {u"b1"_s});
            TaskWaiter::wait(m_app->store()->refresh());
            QCOMPARE(shown(), QStringList {u"b1"_s});
        }
    }

    // Saving the settings with nothing changed leaves the sample library for the signed-out one:
    // the same address and (empty) token, another library. The window starts over, and the sample
    // reader that was open writes nothing into the library opened next.
    void savingTheSettingsUnchangedEndsTheSampleReader()
    {
        launch(QString());
        QPointer<Pellory> first = m_app->pellory();
        auto *open = first->findChild<QPushButton *>(u"home-open-account"_s);
        QTRY_VERIFY(open->isVisible());
        QTest::mouseClick(open, Qt::LeftButton);
        QWidget *sheet = nullptr;
        QTRY_VERIFY((sheet = first->findChild<QWidget *>(u"sign-in-sheet"_s)) && sheet->isVisible());
        auto *guest = sheet->findChild<QPushButton *>(u"guest-library"_s);
        QTRY_VERIFY(guest->isEnabled());
        QTest::mouseClick(guest, Qt::LeftButton);
        QTRY_VERIFY(m_app->store()->isGuest());
        // Another library, another window content.
        QTRY_VERIFY(!first);
        QPointer<Pellory> sampleWindow = m_app->pellory();
        QVERIFY(sampleWindow);

        const Article sample = m_app->store()->articles().first();
        sampleWindow->state()->openReader(sample);
        QTRY_VERIFY(m_app->store()->progress().contains(sample.id));
        const std::shared_ptr<ReadingSession> session = sampleWindow->state()->currentSession();
        QVERIFY(session);
        sampleWindow->state()->update(session, sample.blocks.last().id, 2);

        m_app->showSettings();
        VorthSettings *settings = m_app->settingsWindow()->settings();
        QTRY_VERIFY(settings->isVisible());
        settings->findChild<QLineEdit *>(u"settings-service-url"_s)->setText(m_app->store()->serviceURL());
        settings->findChild<QLineEdit *>(u"settings-token"_s)->setText(QString());
        QTest::mouseClick(settings->findChild<QPushButton *>(u"settings-save"_s), Qt::LeftButton);
        QTRY_VERIFY(!m_app->store()->isGuest());
        QTRY_VERIFY(!sampleWindow);
        QVERIFY(m_app->pellory()->state()->trail().isEmpty());
        QVERIFY(!m_app->pellory()->findChild<ArticleReader *>());

        m_clock->advance(std::chrono::seconds(1));
        session->flush(m_app->store());
        QCoreApplication::processEvents();
        QVERIFY(m_app->store()->token().isEmpty());
        QVERIFY(!m_app->store()->progress().contains(sample.id));
    }

    void aSwitchRefreshesTheNextLibraryOnce_data()
    {
        QTest::addColumn<bool>("otherService");
        QTest::newRow("another token") << false;
        QTest::newRow("another service") << true;
    }

    // A switch starts exactly one refresh, of the library switched to, by the window put in place
    // for it: the old window refreshes nothing in the middle of the switch, so no request carries
    // the old token to the new address or the old revision to the new library.
    void aSwitchRefreshesTheNextLibraryOnce()
    {
        QFETCH(bool, otherService);
        launch(u"test-token"_s);
        QTRY_VERIFY(!m_app->store()->articles().isEmpty());
        QPointer<Pellory> old = m_app->pellory();
        // The first pass has ended: another one now would send nothing.
        TaskWaiter::wait(m_app->store()->refresh());

        FakeReadingService other(u"other-token"_s);
        if (otherService) {
            QVERIFY(other.listen());
            other.library().seed(Snapshot {1, {article(u"b1"_s)}, {}, {}});
        } else {
            m_service->setToken(u"other-token"_s);
            m_service->library().seed(Snapshot {2, {article(u"b1"_s)}, {}, {}});
        }
        FakeReadingService &next = otherService ? other : *m_service;
        m_service->clearRequests();
        QCOMPARE(TaskWaiter::wait(m_app->store()->configure(next.url(), u"other-token"_s)), QString());
        QTRY_VERIFY(!old);
        QTRY_VERIFY(!m_app->store()->articles().isEmpty());
        QCOMPARE(m_app->store()->articles().first().id, u"b1"_s);
        // One round trip more: a second refresh set going by the switch would have been sent.
        TaskWaiter::wait(m_app->store()->accounts().loginOptions());

        QStringList library;
        for (const FakeReadingService::Request &request : next.requests()) {
            if (request.route() == "/v1/library" || request.route() == "/v1/sync")
                library.append(QString::fromLatin1(request.method + ' ' + request.path));
            if (request.hasHeader("Authorization"))
                QCOMPARE(request.header("Authorization"), "Bearer other-token"_ba);
        }
        QCOMPARE(library, QStringList {u"GET /v1/library"_s});
        if (otherService)
            QVERIFY(m_service->requests().isEmpty());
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

int main(int argc, char **argv)
{
    // As the program does: the reader's schemes and shared contexts come before the application.
    ReaderWebView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestZarnelApp test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_zarnelapp.moc"
