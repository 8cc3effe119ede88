/*
 * Runs a complete Pellory inside a plain main window and checks navigation, menu commands,
 * toolbar, reading position, sheets and layout through keys, clicks and the shared state object.
 * Before each test a fake service is filled with one article, the store is refreshed from it, and
 * host() joins store, links and clock to a shown window. Tests then push destinations on the
 * state's trail or change the service's library and refresh, and look at the resulting widgets and
 * at the requests the service received. Time moves only by the fake clock, so delayed saves and
 * notices can be stepped exactly. The window must go before the store, links and clock it points
 * to.
 */
#include "Assembly/DestinationLayer.h"
#include "Assembly/PelloryAssembly.h"
#include "Assembly/PelloryLayers.h"
#include "Assembly/PellorySheets.h"
#include "Assembly/ReaderPage.h"
#include "Detail/ArticleStatusView.h"
#include "Detail/EmptyStateView.h"
#include "Detail/EvidenceReader.h"
#include "EventProbe.h"
#include "Reader/ArticleReader.h"
#include "Reader/ReaderWebView.h"
#include "ReaderProbe.h"
#include "FakeCredentialStore.h"
#include "Pages/CaptureSheet.h"
#include "Pages/LibraryPage.h"
#include "Pages/ListingPage.h"
#include "Pages/Sidebar.h"
#include "FakeReadingService.h"
#include "FakeTaskClock.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Views/Article/ArticlePresentation.h"
#include "Views/Article/OrganizeButton.h"
#include "Views/Article/PersonalEditor.h"
#include "Views/Theme/Appearance.h"
#include "WidgetGrabs.h"
#include "Assembly/Pellory.h"
#include "Window/PelloryState.h"
#include "Window/PelloryToolbar.h"
#include "Window/ReadingCommands.h"
#include "Window/ReadingSession.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QMainWindow>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {
// Articles made here differ only in their id. All have the same title, a finished knowledge state
// and two short paragraphs.
Article article(const QString &id)
{
    return TestArticle(id).title(u"潮汐与月亮"_s).knowledge(u"done"_s).paragraphs({u"第一段"_s, u"第二段"_s});
}

// Forty paragraphs of several lines each, a few of them ending in the link to where they were
// found; the byline links the article's own source.
Article longRead()
{
    QStringList texts;
    // The sentence is repeated 6, 7 or 8 times in turn, so paragraphs differ in length and the
    // whole is far taller than the window.
    for (int i = 0; i < 40; ++i)
        texts.append(u"读书之法，在循序而渐进，熟读而精思。"_s.repeated(6 + i % 3));
    Article read = TestArticle(u"a1"_s)
                       .title(u"读书之法"_s)
                       .source(u"https://example.com/a"_s)
                       .knowledge(u"done"_s)
                       .paragraphs(texts);
    // The numbers count paragraphs from 1 and the list from 0: paragraph 21 is blocks[20], and its
    // link ends in b21. 21 and 22 are neighbours so that both can be in view together, while 10
    // and 30 are far off.
    for (const int number : {10, 21, 22, 30})
        read.blocks[number - 1].sourceURL = u"https://example.org/b%1"_s.arg(number);
    return read;
}
} // namespace

// A real Pellory in a bare main window with the menu commands, driven by keys and clicks.
class TestPellory : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // These two references are short names for the fixture's members, so assigning to m_store
    // replaces the store in the fixture too. m_fixture has to be declared before them.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    std::unique_ptr<FakeTaskClock> m_clock;
    std::unique_ptr<LinkService> m_links;
    std::unique_ptr<QMainWindow> m_window;
    // Turns null by itself when the window deletes its content or gets another, which
    // replacingTheContentSavesThePosition() uses to see the old one go.
    QPointer<Pellory> m_pellory;
    // Created with the window as its parent, so it goes with the window and is set anew by each
    // host().
    ReadingCommands *m_commands = nullptr;

    // Only valid while the content exists: after the window is reset or its content replaced there
    // is no state to return.
    PelloryState &state() { return *m_pellory->state(); }

    // Builds a fresh window over the given store, destroying any window that was there before. The
    // store must outlive the window, because the content is given a plain pointer to it.
    void host(LibraryStore *store)
    {
        m_window = std::make_unique<QMainWindow>();
        m_pellory = new Pellory(store, m_links.get(), m_clock.get());
        m_window->setCentralWidget(m_pellory);
        m_commands = new ReadingCommands(m_window->menuBar(), m_window.get());
        // The menu commands act on whatever state is their source; without this line they would
        // all stay disabled.
        m_commands->setSource(m_pellory->state());
        // A width of 1000 is above the limit of 880, so tests begin with the wide sidebar.
        m_window->resize(1000, 695);
        m_window->show();
        // Shortcuts and focusWidget() work only in an active window, so nothing may be pressed
        // before this.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void key(int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sends the key to the window itself and not to a control in it, so it is the shortcuts
        // that are tried, wherever the focus is.
        QTest::keyClick(m_window.get(), Qt::Key(keyCode), modifiers);
    }

    // Reaches the reader, the evidence page or the home shelf.
    void go(const QString &where)
    {
        // A name without a branch, such as "home" or "none", changes nothing and leaves the page
        // as it is.
        if (where == "reader"_L1 || where == "finished"_L1) {
            state().openReader(m_store->articles().first());
            if (where == "finished"_L1)
                state().finishAction()();
        } else if (where == "evidence"_L1) {
            // The evidence points at offset 0 of the first paragraph, whose text "第一段" begins with
            // the quoted "第一".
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

    // False both for a missing widget and for a hidden one. isVisibleTo() asks whether it would
    // show with the window, so the window's own state plays no part.
    bool visibleButton(const QString &id)
    {
        auto *button = m_pellory->findChild<QWidget *>(id);
        return button && button->isVisibleTo(m_window.get());
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.caches.isValid());
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
    }

    void init()
    {
        // fontKeysStayInRange() leaves a changed size in the settings, which would carry over into
        // the next test.
        QSettings().remove(PelloryState::fontSizeKey.toString());
        // The clock and the links come before host(), which hands their addresses to the content.
        m_clock = std::make_unique<FakeTaskClock>();
        m_links = std::make_unique<LinkService>();
        QVERIFY(m_fixture.start(Snapshot {1, {article(u"a1"_s)}, {}, {}}));
        // Waiting here makes sure that articles().first() exists, as go() takes it without a
        // check.
        TaskWaiter::wait(m_store->refresh());
        host(m_store.get());
    }

    void cleanup()
    {
        // The window goes first because its content still points to the store, the links and the
        // clock, and may save a position through the store as it closes.
        m_window.reset();
        m_fixture.stop();
        m_clock.reset();
        m_links.reset();
    }

    void menuEnabling_data()
    {
        // "always" stands for the commands that need nothing but a source. "font" also covers
        // turning pages, which is possible in the same places.
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("always");
        QTest::addColumn<bool>("finish");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("font");
        QTest::newRow("no source") << u"none"_s << false << false << false << false;
        QTest::newRow("home") << u"home"_s << true << false << false << false;
        QTest::newRow("topic") << u"topic"_s << true << false << true << false;
        QTest::newRow("reader, unfinished") << u"reader"_s << true << true << true << true;
        // A finished article keeps back, fonts and page turning; only the finish command goes off.
        QTest::newRow("reader, finished") << u"finished"_s << true << false << true << true;
        QTest::newRow("evidence") << u"evidence"_s << true << false << true << true;
    }

    void menuEnabling()
    {
        QFETCH(QString, where);
        if (where == "none"_L1)
            m_commands->setSource(nullptr);
        go(where);
        // QTEST compares with the column of that name in the current data row.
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
        // The state is still there in the "none" row, as only the commands were cut off from it.
        // That is how the test can see that Ctrl+N did not reach it.
        QCOMPARE(state().presentingCapture(), where != "none"_L1);
    }

    void finishCommandTurnsOffItself()
    {
        go(u"reader"_s);
        // Held as a shared pointer, so the session can still be asked after the command has
        // changed the page's state.
        const std::shared_ptr<ReadingSession> session = state().currentSession();
        key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(session->finished());
        QVERIFY(!m_commands->finish()->isEnabled());
        // The toolbar's own action has to follow the menu command: it names the new state and
        // cannot be pressed again.
        auto *mark = m_pellory->findChild<QAction *>(u"mark-finished"_s);
        QVERIFY(mark);
        QCOMPARE(mark->text(), u"已读完"_s);
        QVERIFY(!mark->isEnabled());
    }

    void fontKeysStayInRange()
    {
        go(u"reader"_s);
        // Twelve steps are more than enough to reach the upper limit of 30; the steps past it must
        // change nothing.
        for (int step = 0; step < 12; ++step)
            key(Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(state().fontSize(), 30.0);
        auto *larger = m_pellory->findChild<QToolButton *>(u"reader-font-increase"_s);
        QVERIFY(larger && !larger->isEnabled());
        // The shortcut must be held at the limit as well as the button, since it takes another way
        // to the same state.
        key(Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(state().fontSize(), 30.0);
        key(Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(state().fontSize(), 29.0);
        QVERIFY(larger->isEnabled());
        auto *smaller = m_pellory->findChild<QToolButton *>(u"reader-font-decrease"_s);
        // From 29 to the lower limit of 13 takes 16 clicks. The other four fall on a button that
        // is already disabled.
        for (int step = 0; step < 20; ++step)
            QTest::mouseClick(smaller, Qt::LeftButton);
        QCOMPARE(state().fontSize(), 13.0);
        QVERIFY(!smaller->isEnabled());
    }

    void pageKeysTurnTwice()
    {
        key(Qt::Key_PageDown);
        // With no reader open there is no page to turn, so the key must leave no request behind
        // for a reader opened later.
        QVERIFY(!state().pageTurn());
        go(u"reader"_s);
        QSignalSpy turns(m_pellory->state(), &PelloryState::pageTurnChanged);
        key(Qt::Key_PageDown);
        // Copied, because the next key press replaces the turn held by the state.
        const ArticlePageTurn first = *state().pageTurn();
        key(Qt::Key_PageDown);
        QCOMPARE(turns.size(), 2);
        // Two turns in one direction are equal except for their id. Without a new id the second
        // press would look like no change and the page would turn only once.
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
        // Two entries on the trail, so each key is tried twice: once from the reader to the topic
        // and once to the empty trail.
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
        // On an empty trail the button is removed and not only hidden, so no leftover can be found
        // by its identifier.
        QVERIFY(!m_pellory->findChild<QWidget *>(u"back"_s));
    }

    void captureKeyOpensCaptureOrSignIn()
    {
        key(Qt::Key_N, Qt::ControlModifier);
        QVERIFY(state().presentingCapture());
        QVERIFY(!state().showingLogin());

        // A second store that counts as signed out, so the same key has to lead to signing in
        // instead of capturing.
        auto signedOut = m_fixture.storeFor(QString(), u"out"_s);
        host(signedOut.get());
        key(Qt::Key_N, Qt::ControlModifier);
        QVERIFY(!state().presentingCapture());
        QVERIFY(state().showingLogin());
        // The window must go before this function ends, because the signed-out store is a local
        // variable and the content still points to it.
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
        // The reader is where the organize button, the font buttons and the finish action appear
        // together, and where searching the library gives way to them.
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
        // Leaves the page visited first and returns to the bare shelf. The "home" row depends on
        // it, since go() does nothing for that name.
        state().select(Shelf::Home);
        go(where);
        // The pages below carry their own rows' buttons; the toolbar is what is checked here.
        for (const QString &id : std::as_const(present))
            QVERIFY2(m_pellory->toolbar()->findChild<QObject *>(id), qPrintable(id));
        for (const QString &id : std::as_const(absent))
            QVERIFY2(!m_pellory->toolbar()->findChild<QObject *>(id), qPrintable(id));
        // The search button is absent in the reader and on the evidence page, so its details are
        // checked only where it exists.
        if (auto *button = m_pellory->findChild<QToolButton *>(u"search-library"_s)) {
            // The tooltip names the shortcut, while the accessible name is the bare action,
            // without the keys.
            QCOMPARE(button->toolTip(), u"搜索书库 (Ctrl+K)"_s);
            QCOMPARE(button->accessibleName(), u"搜索书库"_s);
            QCOMPARE(button->size(), QSize(44, 44));
        }
        if (auto *back = m_pellory->findChild<QToolButton *>(u"back"_s)) {
            QCOMPARE(back->toolTip(), u"返回"_s);
            // Being in the toolbar is not enough: the button becomes visible only once the toolbar
            // has been laid out.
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
        // Guarded, so an editor destroyed by the refresh shows up below as null and not as a
        // dangling pointer.
        const QPointer<PersonalEditor> editor = organize->editor();
        QVERIFY(editor);

        // The same id with another title and status, as when the service publishes progress on an
        // article that is being edited.
        Article renamed = article(u"a1"_s);
        renamed.title = u"潮汐"_s;
        renamed.knowledgeStatus = u"processing"_s;
        m_service->library().putArticle(renamed);
        // The window's own first refresh may still run; a refresh asked for meanwhile returns at once.
        QTRY_VERIFY((TaskWaiter::wait(m_store->refresh()), m_store->articles().first().knowledgeStatus == "processing"_L1));
        // The button must be the very same object with new data in it. A toolbar that built a new
        // one would take the open editor away along with the old.
        QCOMPARE(m_pellory->findChild<OrganizeButton *>(u"organize-a1"_s), organize);
        QCOMPARE(organize->article().knowledgeStatus, u"processing"_s);
        QVERIFY(editor && editor->isVisible());
        QVERIFY(organize->isEditing());
        // Closes the editor before cleanup() takes the window down.
        editor->reject();
    }

    // Opened at its 21st paragraph, the reader stays there whatever the keyboard focuses: Tab and
    // Shift+Tab go from what is on screen, and a scroll that only shows the focused link is no
    // reading; reading on from there is.
    void focusKeysKeepTheReadingPlace_data()
    {
        QTest::addColumn<QList<QKeyCombination>>("keys");
        // Tab comes into the page from the read-aloud bar above it.
        QTest::addColumn<bool>("fromOutside");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<bool>("readsOn");
        const QKeyCombination tab = Qt::Key_Tab;
        // Shift+Tab arrives as a key of its own, Backtab, with Shift still held.
        const QKeyCombination backtab = Qt::SHIFT | Qt::Key_Backtab;
        const QString b21 = u"https://example.org/b21"_s;
        const QString b22 = u"https://example.org/b22"_s;
        const QString b30 = u"https://example.org/b30"_s;
        // No link has the focus at first, so Tab takes the first one in view and not the first of
        // the article, which would be b10.
        QTest::newRow("Tab") << QList {tab} << false << b21 << false << false;
        // Backwards from no focus, the start is the last link in view, b22.
        QTest::newRow("Shift+Tab") << QList {backtab} << false << b22 << false << false;
        // The focus goes to b21, then b22, then back to b21, all without leaving the screen.
        QTest::newRow("Tab, Tab, Shift+Tab") << QList {tab, tab, backtab} << false << b21 << false << false;
        // Before the first link in view comes one far above it, shown as the focus moves there.
        QTest::newRow("Tab, Shift+Tab") << QList {tab, backtab} << false << u"https://example.org/b10"_s << true
                                        << false;
        QTest::newRow("Tab into the page") << QList<QKeyCombination>() << true << b21 << false << false;
        // The third Tab goes beyond b21 and b22 to b30, which lies below the view, so the page has
        // to scroll to show it.
        QTest::newRow("Tab on past the view") << QList {tab, tab, tab} << false << b30 << true << false;
        QTest::newRow("Tab on past the view, then reading on")
            << QList<QKeyCombination> {tab, tab, tab, Qt::Key_PageDown} << false << b30 << true << true;
    }

    void focusKeysKeepTheReadingPlace()
    {
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(bool, fromOutside);
        QFETCH(QString, focused);
        QFETCH(bool, scrolls);
        QFETCH(bool, readsOn);
        // The stored place is the very start of paragraph 21, from which the reader must resume.
        const ReadingProgress stored {u"a1"_s, u"v1"_s, u"b21"_s, 0, false, u"2026-03-02T08:00:00Z"_s, 1};
        // The service's library is replaced by the long article together with its progress, and
        // the next refresh brings both into the store.
        m_service->library().seed(Snapshot {2, {longRead()}, {}, {stored}});
        QTRY_VERIFY((TaskWaiter::wait(m_store->refresh()), m_store->progress().value(u"a1"_s).blockId == u"b21"_s));
        state().openReader(m_store->articles().first());
        ArticleReader *reader = nullptr;
        // The reader is looked up again on each try, since it may not exist yet when the page has
        // just been pushed.
        QTRY_VERIFY((reader = m_pellory->findChild<ArticleReader *>(u"article-reader"_s)) && reader->isVisible());
        QVERIFY(ReaderProbe::waitLoaded(*reader));
        // Loaded is not yet drawn: positions read from the page count only after both waits.
        QVERIFY(ReaderProbe::waitDrawn(*reader));
        // The window gives a reader opened from a list the keyboard.
        reader->setFocus(Qt::OtherFocusReason);
        // The web view passes its focus to an inner widget, and that one receives the keys. Keys
        // sent to the view itself would not get to the page.
        QWidget *input = reader->webView()->view()->focusProxy();
        QTRY_COMPARE(QApplication::focusWidget(), input);
        const auto scrollY = [reader] { return ReaderProbe::eval(*reader, u"window.scrollY"_s).toDouble(); };
        const double opened = scrollY();
        // More than 2000 pixels down shows that the reader really resumed at the stored place and
        // did not open at the top.
        QVERIFY(opened > 2000);

        if (fromOutside) {
            QWidget *bar = m_pellory->findChild<QWidget *>(u"narration-bar"_s);
            QVERIFY(bar);
            QWidget *first = bar->nextInFocusChain();
            // Walks the focus chain from the bar to the first visible control inside it that Tab
            // can reach. The bar itself may take no focus.
            while (!bar->isAncestorOf(first) || !(first->focusPolicy() & Qt::TabFocus) || !first->isVisible())
                first = first->nextInFocusChain();
            first->setFocus(Qt::OtherFocusReason);
            // Tabs through the bar's remaining controls until the page has the keyboard. The limit
            // of ten ends the loop if that never happens, and the comparison after it then fails.
            for (int i = 0; i < 10 && QApplication::focusWidget() != input; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), input);
        }
        for (const QKeyCombination key : std::as_const(keys))
            QTest::keyClick(input, key.key(), key.keyboardModifiers());
        const QString activeLink = u"document.activeElement.getAttribute('href')"_s;
        // The page moves its focus some time after the key was sent, so the answer is asked for
        // repeatedly.
        QTRY_COMPARE(ReaderProbe::eval(*reader, activeLink).toString(), focused);
        QVERIFY(ReaderProbe::waitDrawn(*reader));
        // What was focused is in view, the page no further than it needs.
        const QVariantList box = ReaderProbe::eval(*reader,
            u"(() => { const r = document.activeElement.getBoundingClientRect(); return [r.top, r.bottom,"
            " innerHeight]; })()"_s)
                                     .toList();
        QCOMPARE(box.size(), 3);
        // The box holds the link's top and bottom and the view's height, so the whole link has to
        // lie within the view.
        QVERIFY(box[0].toDouble() >= 0 && box[1].toDouble() <= box[2].toDouble());
        // A scroll for the focus's sake stops as soon as the link shows, which leaves it within 60
        // pixels of the top or bottom edge. Reading on moves the page further, so that row is left
        // out.
        if (!readsOn && scrolls)
            QVERIFY2(
                box[1].toDouble() > box[2].toDouble() - 60 || box[0].toDouble() < 60, qPrintable(box[1].toString()));
        if (scrolls)
            QVERIFY(scrollY() != opened);
        else
            QCOMPARE(scrollY(), opened);

        // Leaving the reader saves a position only if one was reported.
        QTest::keyClick(input, Qt::Key_Escape);
        QTRY_VERIFY(state().trail().isEmpty());
        const QList<FakeReadingService::Request> puts = m_service->requests("PUT", "/v1/progress/a1");
        if (readsOn) {
            QTRY_VERIFY(m_store->progress().value(u"a1"_s).blockId != u"b21"_s);
            const qsizetype index
                = ArticlePresentation::resumeIndex(m_store->articles().first(), m_store->progress().value(u"a1"_s))
                      .value_or(-1);
            // Index 20 is paragraph 21, so anything above 20 is further on. A position that cannot
            // be resolved becomes -1 and fails too.
            QVERIFY2(index > 20, qPrintable(m_store->progress().value(u"a1"_s).blockId));
            QTRY_VERIFY(!m_service->requests("PUT", "/v1/progress/a1").isEmpty());
        } else {
            // After another refresh the stored place must be untouched, with no save sent to the
            // service, even in the rows where the page scrolled.
            TaskWaiter::wait(m_store->refresh());
            QCOMPARE(m_store->progress().value(u"a1"_s).blockId, u"b21"_s);
            QCOMPARE(m_store->progress().value(u"a1"_s).offset, 0);
            QVERIFY(m_service->requests("PUT", "/v1/progress/a1").isEmpty());
            state().select(Shelf::Home);
            QWidget *card = nullptr;
            QTRY_VERIFY((card = m_pellory->findChild<QWidget *>(u"resume-a1"_s)) && card->isVisible());
            // The card on the home shelf counts paragraphs from 1, so b21 reads as the 21st.
            QCOMPARE(card->accessibleDescription(), u"读到第 21 段"_s);
        }
    }

    void closingTheWindowSavesThePosition()
    {
        go(u"reader"_s);
        // Opening the reader already saves once. Waiting for that request gives a fixed starting
        // count for the one that matters.
        QTRY_COMPARE(m_service->requests("PUT", "/v1/progress/a1").size(), 1);
        // A reported position is saved only after a delay on the fake clock. The test never moves
        // that clock, so a second request can come only from closing the window.
        state().update(state().currentSession(), u"b2"_s, 2);
        m_window->close();
        // The polling task may sleep as well; the position's wait is gone.
        QVERIFY(!m_clock->waiting().contains(ReadingSession::saveDelay));
        QTRY_COMPARE(m_service->requests("PUT", "/v1/progress/a1").size(), 2);
        // The offset proves that the last request carries the new position and is not a repeat of
        // the first.
        QCOMPARE(m_service->requests("PUT", "/v1/progress/a1").last().json().value(u"offset"_s).toInteger(), 2);
    }

    void replacingTheContentSavesThePosition()
    {
        go(u"reader"_s);
        QTRY_COMPARE(m_service->requests("PUT", "/v1/progress/a1").size(), 1);
        // Left waiting for its delayed save, so the old content has to send it on its way out.
        state().update(state().currentSession(), u"b2"_s, 1);
        // What the shell does when the library changes.
        m_window->setCentralWidget(new Pellory(m_store.get(), nullptr, m_clock.get()));
        // The old content may be deleted a little later than it is replaced. From here on
        // m_pellory is null, so state() cannot be used any more.
        QTRY_VERIFY(!m_pellory);
        // Until the shell points the commands at the new content, none is shown to them.
        QVERIFY(!m_commands->source());
        QVERIFY(!m_commands->search()->isEnabled());
        // The save comes from the replaced content; its store lives on and still takes the
        // request.
        QTRY_COMPARE(m_service->requests("PUT", "/v1/progress/a1").size(), 2);
        QCOMPARE(m_service->requests("PUT", "/v1/progress/a1").last().json().value(u"offset"_s).toInteger(), 1);
    }

    void titleIsPublished()
    {
        QSignalSpy titles(m_pellory.data(), &Pellory::titleChanged);
        go(u"reader"_s);
        // The title can be read from the content and is also announced by the signal, and both
        // must agree.
        QCOMPARE(m_pellory->title(), u"阅读"_s);
        QCOMPARE(titles.last().first().toString(), u"阅读"_s);
    }


    PelloryLayers *layers() { return m_pellory->assembly()->layers(); }

    // What the detail column shows: the class of the top page, the title of an empty state, or
    // "nothing".
    QString shownDestination()
    {
        // Pages outside the destination layer are marked with "layer:", so a page on the wrong
        // layer cannot pass for the right one.
        if (layers()->currentWidget() != layers()->destination())
            return u"layer:"_s + QString::fromLatin1(layers()->currentWidget()->metaObject()->className());
        QWidget *page = layers()->destination()->page();
        if (!page)
            return u"nothing"_s;
        // Empty states share one class, so only their title tells which of them is shown.
        if (auto *empty = qobject_cast<EmptyStateView *>(page))
            return u"empty:"_s + empty->title();
        return QString::fromLatin1(page->metaObject()->className());
    }

    void destinations_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("shown");
        QTest::newRow("article by id") << u"article:a1"_s << u"ArticleStatusView"_s;
        QTest::newRow("article by discovery hash") << u"discovery"_s << u"ArticleStatusView"_s;
        QTest::newRow("article missing") << u"article:gone"_s << u"empty:找不到这条收藏"_s;
        QTest::newRow("topic gone") << u"topic:gone"_s << u"empty:找不到该知识条目"_s;
        QTest::newRow("reader") << u"reader"_s << u"ReaderPage"_s;
        // A session made under another library scope must not be shown, even though its article
        // exists in this store.
        QTest::newRow("reader of an old scope") << u"old-reader"_s << u"nothing"_s;
        QTest::newRow("evidence") << u"evidence"_s << u"EvidenceReader"_s;
        QTest::newRow("all reading") << u"all-reading"_s << u"layer:AllReadingPage"_s;
    }

    void destinations()
    {
        QFETCH(QString, entry);
        QFETCH(QString, shown);
        if (entry.startsWith("article:"_L1)) {
            // "article:" has 8 characters, so "article:gone" asks for the id "gone". The topic
            // branch cuts off the 6 of "topic:" in the same way.
            state().push(Destination::article(entry.mid(8)));
        } else if (entry == "discovery"_L1) {
            Article discovered = article(u"a2"_s);
            // The article's own id is a2, but it also carries the address where it was found, and
            // it must be reachable by that too.
            discovered.discoveries = QList<Discovery> {Discovery {u"https://example.com/found"_s, {}, {}}};
            m_service->library().seed(Snapshot {2, {article(u"a1"_s), discovered}, {}, {}});
            // The window's own first refresh may still run; a refresh asked for meanwhile returns at once.
            QTRY_VERIFY((TaskWaiter::wait(m_store->refresh()), m_store->articles().size() == 2));
            // The identifier is the first 16 bytes of the address's SHA-256 written in hex, which
            // makes 32 characters.
            const QByteArray digest
                = QCryptographicHash::hash("https://example.com/found", QCryptographicHash::Sha256).left(16).toHex();
            state().push(Destination::article(QString::fromLatin1(digest)));
        } else if (entry.startsWith("topic:"_L1)) {
            state().push(Destination::topic(entry.mid(6)));
        } else if (entry == "old-reader"_L1) {
            // The scope's library id is made up on the spot, so it cannot match that of the store
            // in use.
            state().push(Destination::reader(ReadingSession::create(m_store->articles().first(), std::nullopt,
                std::nullopt, LibraryScope {u"http://127.0.0.1:1"_s, u"old"_s, QUuid::createUuid()})));
        } else if (entry == "all-reading"_L1) {
            state().push(Destination::allReading());
        } else {
            go(entry);
        }
        QCOMPARE(shownDestination(), shown);
    }

    void destinationPageStaysForTheSameEntry()
    {
        state().push(Destination::article(u"a1"_s));
        const QPointer<QWidget> page = layers()->destination()->page();
        QVERIFY(page);
        TaskWaiter::wait(m_store->refresh());
        // A refresh that leaves the entry the same must keep the same page object, or the page
        // would lose its scrolling and focus each time.
        QCOMPARE(layers()->destination()->page(), page.data());
        state().push(Destination::topic(u"gone"_s));
        // The old page goes later: the click that pushed may still run inside it.
        QTRY_VERIFY(!page);
        state().goBack();
        // Going back builds the article's page anew, as the earlier one was seen to be deleted.
        QVERIFY(qobject_cast<ArticleStatusView *>(layers()->destination()->page()));
    }

    void shelfPageKeepsItsStateUnderPushedPages()
    {
        state().select(Shelf::Library);
        auto *library = qobject_cast<LibraryPage *>(layers()->shelfPage());
        QVERIFY(library);
        QList<Article> many;
        // Forty rows make the list longer than the window, so there is a scroll position to lose.
        for (int index = 1; index <= 40; ++index)
            many.append(article(u"a%1"_s.arg(index)));
        m_service->library().seed(Snapshot {2, many, {}, {}});
        QTRY_VERIFY((TaskWaiter::wait(m_store->refresh()), m_store->articles().size() == 40));
        QScrollBar *scroll = library->listing()->verticalScrollBar();
        // The listing fills in after the refresh, so the scroll range has to grow before a middle
        // position means anything.
        QTRY_VERIFY(scroll->maximum() > 100);
        scroll->setValue(scroll->maximum() / 2);
        const int position = scroll->value();
        // The titles of all forty articles contain this text, so searching for it takes no article
        // out of the list.
        library->searchField()->setText(u"潮汐"_s);
        state().push(Destination::article(u"a1"_s));
        QVERIFY(!library->isVisible());
        state().goBack();
        // The shelf page is only hidden under the pushed one. Being the same object is what keeps
        // its search text and its scroll position.
        QCOMPARE(layers()->shelfPage(), library);
        QVERIFY(library->isVisible());
        QCOMPARE(library->searchField()->text(), u"潮汐"_s);
        QCOMPARE(scroll->value(), position);
    }

    void tabNeverReachesAHiddenLayer()
    {
        state().select(Shelf::Library);
        state().push(Destination::article(u"a1"_s));
        QWidget *shelf = layers()->shelfPage();
        for (int i = 0; i < 40; ++i) {
            // With no widget focused the key goes to the window, so the round can start from
            // nothing.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            // The covered shelf page still exists with its search field and rows, and none of them
            // may take the keyboard while it is out of sight.
            QVERIFY(!focus || !shelf->isAncestorOf(focus));
        }
    }

    void narrowBelow880_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        // The two rows lie on either side of the limit: 879 is narrow and 880 is already wide.
        QTest::newRow("879") << 879 << true;
        QTest::newRow("880") << 880 << false;
    }

    void narrowBelow880()
    {
        QFETCH(int, width);
        QFETCH(bool, narrow);
        m_window->resize(width, 695);
        // The content fills the window's width, so the limit applies to the same number that the
        // window was given.
        QTRY_COMPARE(m_pellory->width(), width);
        QTRY_COMPARE(state().narrow(), narrow);
        // The sidebar has to follow the state, taking one of its two fixed widths.
        QTRY_COMPARE(m_pellory->assembly()->sidebar()->width(), narrow ? Sidebar::narrowWidth : Sidebar::wideWidth);
    }

    void vanishedFolderResetsTheFilter()
    {
        Article filed = article(u"a1"_s);
        // The folder exists only through this one article, so moving the article makes the folder
        // vanish.
        filed.personal = Personal {1, u"旧文件夹"_s};
        m_service->library().seed(Snapshot {2, {filed}, {}, {}});
        QTRY_VERIFY((TaskWaiter::wait(m_store->refresh()), m_store->articles().first().folderName() == u"旧文件夹"_s));
        state().select(Shelf::Library, CollectionFilter::folder(u"旧文件夹"_s));
        QCOMPARE(state().filter(), CollectionFilter::folder(u"旧文件夹"_s));
        // Its last article moved to another folder.
        filed.personal = Personal {2, u"新文件夹"_s};
        m_service->library().seed(Snapshot {3, {filed}, {}, {}});
        QTRY_VERIFY((TaskWaiter::wait(m_store->refresh()), m_store->articles().first().folderName() == u"新文件夹"_s));
        // A filter on a folder that is gone would show an empty list for good, so it falls back to
        // the active articles.
        QCOMPARE(state().filter(), CollectionFilter::active());
    }

    void noticeLastsFourSecondsOnTheClock()
    {
        state().setNotice(u"已收藏"_s);
        // 2000 and then 1999 milliseconds make 3999, one short of the limit, and the last
        // millisecond takes the notice away. Had the repeated text restarted the time, the notice
        // would still be there.
        m_clock->advance(std::chrono::milliseconds(2000));
        // The same text again leaves the timer running.
        state().setNotice(u"已收藏"_s);
        m_clock->advance(std::chrono::milliseconds(1999));
        QCOMPARE(state().notice(), u"已收藏"_s);
        m_clock->advance(std::chrono::milliseconds(1));
        QCOMPARE(state().notice(), QString());

        state().setNotice(u"第一条"_s);
        // Half the first notice's time is used up before the second replaces it.
        m_clock->advance(std::chrono::milliseconds(2000));
        // Another text shows for a full 4 seconds.
        state().setNotice(u"第二条"_s);
        // This is 5999 milliseconds after the first notice but only 3999 after the second, so the
        // first one's timer must not have taken the second away.
        m_clock->advance(std::chrono::milliseconds(3999));
        QCOMPARE(state().notice(), u"第二条"_s);
        m_clock->advance(std::chrono::milliseconds(1));
        QCOMPARE(state().notice(), QString());
    }

    void aLinkWaitsForTheSheetOpenBeforeIt_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("capture sheet") << true;
        QTest::newRow("sign-in sheet") << false;
    }

    // A sheet the user opened is no reason to refuse a link from another program: the link is
    // taken, the open sheet stays as it was, and the link's own sheet opens once it has closed.
    // Only the pending link refuses the next one.
    void aLinkWaitsForTheSheetOpenBeforeIt()
    {
        QFETCH(bool, signedIn);
        if (!signedIn) {
            // The old window goes first, since assigning m_store destroys the store that its
            // content points to.
            m_window.reset();
            m_store = m_fixture.storeFor(QString());
            host(m_store.get());
        }
        // Opens the capture sheet when signed in and the sign-in sheet otherwise, just as the menu
        // command does.
        state().requestCapture();
        PellorySheets *sheets = m_pellory->assembly()->sheets();
        QDialog *first = signedIn ? static_cast<QDialog *>(sheets->captureSheet()) : sheets->signInSheet();
        QVERIFY(first);
        QTRY_VERIFY(first->isVisible());
        QCOMPARE(first->windowModality(), Qt::WindowModal);
        const QString late = u"https://example.com/late"_s;
        // No value means that the link was taken. A refusal gives back the text to show, as with
        // the second link below.
        QCOMPARE(m_links->collectLink(late), std::nullopt);
        QCOMPARE(m_links->incoming(), std::optional<QString>(late));
        QCOMPARE(m_links->collectLink(u"https://example.com/later"_s), std::optional<QString>(LinkService::busyText()));
        // The open sheet must be the same object, with nothing written into what the user may be
        // typing.
        QCOMPARE(signedIn ? static_cast<QDialog *>(sheets->captureSheet()) : sheets->signInSheet(), first);
        if (signedIn)
            QCOMPARE(first->findChild<QLineEdit *>(u"capture-url"_s)->text(), QString());
        else
            QCOMPARE(TaskWaiter::wait(m_store->configure(m_service->url(), u"test-token"_s)), QString());

        QTest::keyClick(first, Qt::Key_Escape);
        // The comparison with the first sheet matters: until that one is really gone, it could be
        // taken for the link's own.
        QTRY_VERIFY(sheets->captureSheet() && sheets->captureSheet() != first && sheets->captureSheet()->isVisible());
        CaptureSheet *second = sheets->captureSheet();
        QCOMPARE(second->findChild<QLineEdit *>(u"capture-url"_s)->text(), late);
        // The link stays pending for as long as its sheet is open, and closing the sheet is what
        // frees the place for another.
        QCOMPARE(m_links->incoming(), std::optional<QString>(late));
        QTest::keyClick(second, Qt::Key_Escape);
        QTRY_VERIFY(!state().presentingCapture());
        QVERIFY(!m_links->incoming());
        QVERIFY(!sheets->signInSheet());
        // The same link is taken again, so a dismissed link leaves no trace that would refuse it.
        QCOMPARE(m_links->collectLink(late), std::nullopt);
    }

    // The window comes forward before the link's sheet opens: raised after it, the window would
    // cover its own sheet where no window manager keeps a sheet above its window.
    void aLinkRaisesTheWindowBeforeItsSheet()
    {
        // The links need to know the window before they can bring it forward.
        m_links->setMainWindow(m_window.get());
        QStringList order;
        // Notes the two kinds of event in the order they arrive: a change in the window's stacking
        // and the showing of a capture sheet.
        EventProbe probe([&](QObject *watched, QEvent *event) {
            if (watched == m_window.get() && event->type() == QEvent::ZOrderChange)
                order.append(u"raise"_s);
            else if (qobject_cast<CaptureSheet *>(watched) && event->type() == QEvent::Show)
                order.append(u"sheet"_s);
        });
        QCOMPARE(m_links->collectLink(u"https://example.com/shared"_s), std::nullopt);
        PellorySheets *sheets = m_pellory->assembly()->sheets();
        QTRY_VERIFY(sheets->captureSheet() && sheets->captureSheet()->isVisible());
        // value() gives an empty text when nothing was noted, so a window that never came forward
        // fails here as well.
        QCOMPARE(order.value(0), u"raise"_s);
        QVERIFY(order.contains(u"sheet"_s));
    }

    void signInSheetClosedWithAWaitingLink_data()
    {
        QTest::addColumn<bool>("signsIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("not signed in") << false;
    }

    void signInSheetClosedWithAWaitingLink()
    {
        QFETCH(bool, signsIn);
        m_window.reset();
        m_store = m_fixture.storeFor(QString());
        host(m_store.get());
        QCOMPARE(m_links->collectLink(u"https://example.com/shared"_s), std::nullopt);
        PellorySheets *sheets = m_pellory->assembly()->sheets();
        // The link cannot be captured while signed out, so it brings up the sign-in sheet by
        // itself, without a menu command.
        QTRY_VERIFY(sheets->signInSheet() && sheets->signInSheet()->isVisible());
        QVERIFY(sheets->accountPanel());
        if (signsIn)
            QCOMPARE(TaskWaiter::wait(m_store->configure(m_service->url(), u"test-token"_s)), QString());
        // The sheet is closed in the same way in both rows. Whether the link goes on depends only
        // on the store being signed in by then.
        sheets->signInSheet()->reject();
        if (signsIn) {
            QTRY_VERIFY(sheets->captureSheet() && sheets->captureSheet()->isVisible());
            QCOMPARE(sheets->captureSheet()->findChild<QLineEdit *>(u"capture-url"_s)->text(),
                u"https://example.com/shared"_s);
            // The link is still pending here because its capture sheet has only just opened.
            QVERIFY(m_links->incoming());
        } else {
            // Without signing in the link is dropped, so it can neither open a sheet later nor
            // block the next link.
            QTRY_VERIFY(!m_links->incoming());
            QVERIFY(!sheets->captureSheet());
        }
    }

    void toolbarPictures()
    {
        for (const QString &where : {u"home"_s, u"reader"_s, u"evidence"_s}) {
            // Returns to the home shelf before each picture, so the pages do not pile up on the
            // trail.
            state().select(Shelf::Home);
            go(where);
            WidgetGrabs::inBothAppearances([&](bool dark) {
                // Lets the toolbar take on the new appearance and lay itself out before it is
                // drawn.
                QCoreApplication::processEvents();
                QVERIFY(WidgetGrabs::save(*m_pellory->toolbar(), u"pellory-toolbar-"_s + where, dark));
            });
        }
    }
};

int main(int argc, char **argv)
{
    // As the program does: the reader's schemes and shared contexts come before the application.
    ReaderWebView::registerSchemes();
    // Takes effect only if set before the application object is created, so QTEST_MAIN, which
    // creates that object first thing, cannot be used here.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Created after the application and so destroyed before it, which the fixture's widgets and
    // timers need.
    TestPellory test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pellory.moc"
