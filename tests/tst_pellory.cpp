#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "FakeTaskClock.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "Views/Appearance.h"
#include "Views/OrganizeButton.h"
#include "Views/PersonalEditor.h"
#include "WidgetGrabs.h"
#include "Window/Pellory.h"
#include "Window/PelloryState.h"
#include "Window/PelloryToolbar.h"
#include "Window/ReadingCommands.h"
#include "Window/ReadingSession.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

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

// A real Pellory in a bare main window with the menu commands, driven by keys and clicks.
class TestPellory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_caches;
    FakeCredentialStore m_keychain;
    std::unique_ptr<FakeReadingService> m_service;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<FakeTaskClock> m_clock;
    std::unique_ptr<QMainWindow> m_window;
    QPointer<Pellory> m_pellory;
    ReadingCommands *m_commands = nullptr;

    PelloryState &state() { return *m_pellory->state(); }

    void host(LibraryStore *store)
    {
        m_window = std::make_unique<QMainWindow>();
        m_pellory = new Pellory(store, nullptr, m_clock.get());
        m_window->setCentralWidget(m_pellory);
        m_commands = new ReadingCommands(m_window->menuBar(), m_window.get());
        m_commands->setSource(m_pellory->state());
        m_window->resize(1000, 695);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void key(int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_window.get(), Qt::Key(keyCode), modifiers);
    }

    // Reaches the reader, the evidence page or the home shelf.
    void go(const QString &where)
    {
        if (where == "reader"_L1 || where == "finished"_L1) {
            state().openReader(m_store->articles().first());
            if (where == "finished"_L1)
                state().finishAction()();
        } else if (where == "evidence"_L1) {
            state().push(Destination::evidence(Evidence {u"a1"_s, u"v1"_s, u"b1"_s, 0, u"第一"_s}));
        } else if (where == "topic"_L1) {
            state().push(Destination::topic(u"t1"_s));
        }
    }

    template<class T = QWidget>
    T *shown(const QString &id)
    {
        T *found = m_pellory->findChild<T *>(id);
        return found && (!std::is_base_of_v<QWidget, T> || true) ? found : nullptr;
    }

    bool visibleButton(const QString &id)
    {
        auto *button = m_pellory->findChild<QWidget *>(id);
        return button && button->isVisibleTo(m_window.get());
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
        QSettings().remove(PelloryState::fontSizeKey.toString());
        m_clock = std::make_unique<FakeTaskClock>();
        m_service = std::make_unique<FakeReadingService>(u"test-token"_s);
        QVERIFY(m_service->listen());
        m_service->library().seed(Snapshot {1, {article(u"a1"_s)}, {}, {}});
        m_store = startedStore(m_service->url(), u"test-token"_s, m_caches.path(), &m_keychain);
        TaskWaiter::wait(m_store->refresh());
        host(m_store.get());
    }

    void cleanup()
    {
        m_window.reset();
        m_store.reset();
        m_service.reset();
        m_clock.reset();
        QDir(m_caches.path()).removeRecursively();
        QDir().mkpath(m_caches.path());
    }

    void menuEnabling_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("always");
        QTest::addColumn<bool>("finish");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("font");
        QTest::newRow("no source") << u"none"_s << false << false << false << false;
        QTest::newRow("home") << u"home"_s << true << false << false << false;
        QTest::newRow("topic") << u"topic"_s << true << false << true << false;
        QTest::newRow("reader, unfinished") << u"reader"_s << true << true << true << true;
        QTest::newRow("reader, finished") << u"finished"_s << true << false << true << true;
        QTest::newRow("evidence") << u"evidence"_s << true << false << true << true;
    }

    void menuEnabling()
    {
        QFETCH(QString, where);
        if (where == "none"_L1)
            m_commands->setSource(nullptr);
        go(where);
        QTEST(m_commands->capture()->isEnabled(), "always");
        QTEST(m_commands->search()->isEnabled(), "always");
        QTEST(m_commands->refresh()->isEnabled(), "always");
        QTEST(m_commands->finish()->isEnabled(), "finish");
        QTEST(m_commands->back()->isEnabled(), "back");
        for (QAction *action : {m_commands->fontIncrease(), m_commands->fontDecrease(), m_commands->previousPage(),
                 m_commands->nextPage()})
            QTEST(action->isEnabled(), "font");
        // With no source a shortcut does nothing.
        key(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(state().presentingCapture(), where != "none"_L1);
    }

    void finishCommandTurnsOffItself()
    {
        go(u"reader"_s);
        const std::shared_ptr<ReadingSession> session = state().currentSession();
        key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(session->finished());
        QVERIFY(!m_commands->finish()->isEnabled());
        auto *mark = m_pellory->findChild<QAction *>(u"mark-finished"_s);
        QVERIFY(mark);
        QCOMPARE(mark->text(), u"已读完"_s);
        QVERIFY(!mark->isEnabled());
    }

    void fontKeysStayInRange()
    {
        go(u"reader"_s);
        for (int step = 0; step < 12; ++step)
            key(Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(state().fontSize(), 30.0);
        auto *larger = m_pellory->findChild<QToolButton *>(u"reader-font-increase"_s);
        QVERIFY(larger && !larger->isEnabled());
        key(Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(state().fontSize(), 30.0);
        key(Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(state().fontSize(), 29.0);
        QVERIFY(larger->isEnabled());
        auto *smaller = m_pellory->findChild<QToolButton *>(u"reader-font-decrease"_s);
        for (int step = 0; step < 20; ++step)
            QTest::mouseClick(smaller, Qt::LeftButton);
        QCOMPARE(state().fontSize(), 13.0);
        QVERIFY(!smaller->isEnabled());
    }

    void pageKeysTurnTwice()
    {
        key(Qt::Key_PageDown);
        QVERIFY(!state().pageTurn());
        go(u"reader"_s);
        QSignalSpy turns(m_pellory->state(), &PelloryState::pageTurnChanged);
        key(Qt::Key_PageDown);
        const ArticlePageTurn first = *state().pageTurn();
        key(Qt::Key_PageDown);
        QCOMPARE(turns.size(), 2);
        QVERIFY(state().pageTurn()->id != first.id);
        QCOMPARE(state().pageTurn()->direction, ArticlePageTurn::Direction::Next);
        key(Qt::Key_PageUp);
        QCOMPARE(state().pageTurn()->direction, ArticlePageTurn::Direction::Previous);
    }

    void keysGoBack_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+[") << int(Qt::Key_BracketLeft) << int(Qt::ControlModifier);
        QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier);
    }

    void keysGoBack()
    {
        QFETCH(int, keyCode);
        QFETCH(int, modifiers);
        go(u"topic"_s);
        go(u"reader"_s);
        QCOMPARE(state().trail().size(), 2);
        // The toolbar lays its buttons out on the next pass of the event loop.
        QTRY_VERIFY(visibleButton(u"back"_s));
        // A button's shortcut clicks it the way a mouse would, a moment later.
        key(keyCode, Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(state().trail().size(), 1);
        key(keyCode, Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(state().trail().isEmpty());
        QVERIFY(!visibleButton(u"back"_s));
        QVERIFY(!m_pellory->findChild<QWidget *>(u"back"_s));
    }

    void captureKeyOpensCaptureOrSignIn()
    {
        key(Qt::Key_N, Qt::ControlModifier);
        QVERIFY(state().presentingCapture());
        QVERIFY(!state().showingLogin());

        auto signedOut = startedStore(m_service->url(), {}, m_caches.filePath(u"out"_s), &m_keychain);
        host(signedOut.get());
        key(Qt::Key_N, Qt::ControlModifier);
        QVERIFY(!state().presentingCapture());
        QVERIFY(state().showingLogin());
        m_window.reset();
    }

    void toolbarIdentifiers_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("home") << u"home"_s << QStringList {u"search-library"_s, u"refresh"_s, u"capture"_s}
                              << QStringList {u"back"_s, u"reader-options"_s, u"reader-font-increase"_s,
                                     u"mark-finished"_s, u"organize-a1"_s};
        QTest::newRow("topic") << u"topic"_s
                               << QStringList {u"back"_s, u"search-library"_s, u"refresh"_s, u"capture"_s}
                               << QStringList {u"reader-options"_s, u"organize-a1"_s};
        QTest::newRow("reader") << u"reader"_s
                                << QStringList {u"back"_s, u"reader-font-decrease"_s, u"reader-font-increase"_s,
                                       u"organize-a1"_s, u"reader-options"_s, u"mark-finished"_s, u"refresh"_s,
                                       u"capture"_s}
                                << QStringList {u"search-library"_s};
        QTest::newRow("evidence") << u"evidence"_s
                                  << QStringList {u"back"_s, u"reader-font-decrease"_s, u"reader-font-increase"_s,
                                         u"reader-options"_s, u"refresh"_s, u"capture"_s}
                                  << QStringList {u"search-library"_s, u"organize-a1"_s, u"mark-finished"_s};
    }

    void toolbarIdentifiers()
    {
        QFETCH(QString, where);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // Through another page first: a group left behind must not keep its identifiers.
        go(where == "home"_L1 ? u"reader"_s : u"home"_s);
        state().select(Shelf::Home);
        go(where);
        for (const QString &id : std::as_const(present))
            QVERIFY2(m_pellory->findChild<QObject *>(id), qPrintable(id));
        for (const QString &id : std::as_const(absent))
            QVERIFY2(!m_pellory->findChild<QObject *>(id), qPrintable(id));
        if (auto *button = m_pellory->findChild<QToolButton *>(u"search-library"_s)) {
            QCOMPARE(button->toolTip(), u"搜索书库 (Ctrl+K)"_s);
            QCOMPARE(button->accessibleName(), u"搜索书库"_s);
            QCOMPARE(button->size(), QSize(44, 44));
        }
        if (auto *back = m_pellory->findChild<QToolButton *>(u"back"_s)) {
            QCOMPARE(back->toolTip(), u"返回"_s);
            QTRY_VERIFY(back->isVisibleTo(m_window.get()));
        }
    }

    void organizeEditorSurvivesAPublish()
    {
        go(u"reader"_s);
        auto *organize = m_pellory->findChild<OrganizeButton *>(u"organize-a1"_s);
        QVERIFY(organize);
        QTest::mouseClick(organize, Qt::LeftButton);
        QTRY_VERIFY(organize->isEditing());
        const QPointer<PersonalEditor> editor = organize->editor();
        QVERIFY(editor);

        Article renamed = article(u"a1"_s);
        renamed.title = u"潮汐"_s;
        renamed.knowledgeStatus = u"processing"_s;
        m_service->library().putArticle(renamed);
        // The window's own first refresh may still run; a refresh asked for meanwhile returns at once.
        QTRY_VERIFY((TaskWaiter::wait(m_store->refresh()), m_store->articles().first().knowledgeStatus == "processing"_L1));
        QCOMPARE(m_pellory->findChild<OrganizeButton *>(u"organize-a1"_s), organize);
        QCOMPARE(organize->article().knowledgeStatus, u"processing"_s);
        QVERIFY(editor && editor->isVisible());
        QVERIFY(organize->isEditing());
        editor->reject();
    }

    void closingTheWindowSavesThePosition()
    {
        go(u"reader"_s);
        QTRY_COMPARE(m_service->requests("PUT", "/v1/progress/a1").size(), 1);
        state().update(state().currentSession(), u"b2"_s, 2);
        m_window->close();
        // The polling task may sleep as well; the position's wait is gone.
        QVERIFY(!m_clock->waiting().contains(ReadingSession::saveDelay));
        QTRY_COMPARE(m_service->requests("PUT", "/v1/progress/a1").size(), 2);
        QCOMPARE(m_service->requests("PUT", "/v1/progress/a1").last().json().value(u"offset"_s).toInteger(), 2);
    }

    void replacingTheContentSavesThePosition()
    {
        go(u"reader"_s);
        QTRY_COMPARE(m_service->requests("PUT", "/v1/progress/a1").size(), 1);
        state().update(state().currentSession(), u"b2"_s, 1);
        // What the shell does when the library changes.
        m_window->setCentralWidget(new Pellory(m_store.get(), nullptr, m_clock.get()));
        QTRY_VERIFY(!m_pellory);
        // Until the shell points the commands at the new content, none is shown to them.
        QVERIFY(!m_commands->source());
        QVERIFY(!m_commands->search()->isEnabled());
        QTRY_COMPARE(m_service->requests("PUT", "/v1/progress/a1").size(), 2);
        QCOMPARE(m_service->requests("PUT", "/v1/progress/a1").last().json().value(u"offset"_s).toInteger(), 1);
    }

    void titleIsPublished()
    {
        QSignalSpy titles(m_pellory.data(), &Pellory::titleChanged);
        go(u"reader"_s);
        QCOMPARE(m_pellory->title(), u"阅读"_s);
        QCOMPARE(titles.last().first().toString(), u"阅读"_s);
    }

    void toolbarPictures()
    {
        for (const QString &where : {u"home"_s, u"reader"_s, u"evidence"_s}) {
            state().select(Shelf::Home);
            go(where);
            WidgetGrabs::inBothAppearances([&](bool dark) {
                QCoreApplication::processEvents();
                QVERIFY(WidgetGrabs::save(*m_pellory->toolbar(), u"pellory-toolbar-"_s + where, dark));
            });
        }
    }
};

QTEST_MAIN(TestPellory)
#include "tst_pellory.moc"
