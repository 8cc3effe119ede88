// The application driven by keys alone: every step presses one key and names the control that
// must have the keyboard focus afterwards.
#include "App/SettingsWindow.h"
#include "AppFixture.h"
#include "Pages/CaptureSheet.h"
#include "Pages/ArticleRow.h"
#include "Pages/RowList.h"
#include "Pages/Sidebar.h"
#include "Reader/ArticleReader.h"
#include "Reader/ReaderWebView.h"
#include "ReaderProbe.h"
#include "TestArticle.h"
#include "Views/Article/PersonalEditor.h"
#include "Views/Theme/Appearance.h"
#include "WidgetGrabs.h"
#include "WindowFocus.h"
#include "Assembly/PelloryAssembly.h"
#include "Assembly/Pellory.h"
#include "Window/PelloryState.h"
#include "Window/ReadingCommands.h"

#include <QAction>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWebEngineView>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

Article article(const QString &id, const QString &title)
{
    return TestArticle(id)
        .title(title)
        .author(u"林川"_s)
        .source(u"https://example.com/"_s + id)
        .knowledge(u"done"_s)
        .createdAt(u"2026-03-01T08:00:00Z"_s)
        .paragraphs({u"潮汐由月亮的引力而起，一日两次。"_s, u"海边的人据此安排出海。"_s});
}

const QString longTitle = u"一条很长的标题，说的是潮汐、月亮和海边的人们"_s;

Topic tides()
{
    Topic topic;
    topic.id = u"t1"_s;
    topic.name = u"潮汐"_s;
    topic.kind = u"concept"_s;
    const Evidence quote {u"a1"_s, u"v1"_s, u"b1"_s, 0, u"潮汐由月亮的引力而起"_s};
    topic.claims = {Claim {std::nullopt, u"潮汐来自月亮。"_s, {quote}}};
    topic.evidence = {quote};
    return topic;
}

QWidget *focused()
{
    return WindowFocus::focused();
}

QString focusName()
{
    return WindowFocus::name();
}

} // namespace

class TestWindowAccess : public QObject
{
    Q_OBJECT

    AppFixture m_fixture;
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<ZarnelApp> &m_app = m_fixture.app;

    PelloryState &state() { return *m_app->pellory()->state(); }

    ArticleReader *reader() { return m_app->pellory()->findChild<ArticleReader *>(u"article-reader"_s); }

    // The one place that knows how a list offers its items to the keyboard: the list takes the
    // focus with the item current, as Tab and the arrows would leave it. `name` is the item's
    // control ("article-a1", "topic-t1").
    void focusItem(const QString &name)
    {
        const QString id = name.section(u'-', 1);
        RowList *holder = nullptr;
        QTRY_VERIFY([&] {
            for (RowList *list : m_app->pellory()->findChildren<RowList *>())
                if (list->isVisible() && list->indexOf(id) >= 0)
                    holder = list;
            return holder != nullptr;
        }());
        QVERIFY(holder->focusRow(id));
        QTRY_COMPARE(focusName(), name);
    }

    // Brings the window to a page (or opens a window) and gives the widget that holds it.
    QWidget *show(const QString &page)
    {
        Pellory *pellory = m_app->pellory();
        if (page == "home"_L1 || page == "library"_L1 || page == "topics"_L1) {
            state().select(page == "home"_L1 ? Shelf::Home : page == "library"_L1 ? Shelf::Library : Shelf::Topics);
        } else if (page == "topic"_L1) {
            state().push(Destination::topic(u"t1"_s));
        } else if (page == "status"_L1) {
            state().push(Destination::article(u"a2"_s));
        } else if (page == "reader"_L1) {
            state().openReader(*m_app->store()->canonicalArticle(u"a1"_s));
            if (!QTest::qWaitFor([this] { return reader() && ReaderProbe::waitLoaded(*reader()); }, 20000))
                return nullptr;
        } else if (page == "evidence"_L1) {
            state().push(Destination::evidence(tides().evidence.first()));
            if (!QTest::qWaitFor([pellory] { return pellory->findChild<ArticleReader *>(u"evidence-reader"_s); }, 20000))
                return nullptr;
        } else if (page == "capture"_L1) {
            state().requestCapture();
            QWidget *sheet = nullptr;
            if (!QTest::qWaitFor([&] { return (sheet = pellory->findChild<CaptureSheet *>()) && sheet->isVisible(); }))
                return nullptr;
            return sheet;
        } else if (page == "settings"_L1) {
            m_app->showSettings();
            if (!QTest::qWaitForWindowExposed(m_app->settingsWindow()))
                return nullptr;
            return m_app->settingsWindow();
        }
        QCoreApplication::processEvents();
        return pellory;
    }

    void press(QKeyCombination key)
    {
        QTest::keyClick(focused(), key.key(), key.keyboardModifiers());
    }

    // One key and the control that must have the focus after it; `ready` waits for what the key
    // starts (a page load, a window, a save) to be there.
    struct Step {
        const char *what;
        QKeyCombination key;
        QString focus;
        std::function<bool()> ready = {};
    };

    void run(const QList<Step> &steps)
    {
        for (const Step &step : steps) {
            press(step.key);
            if (step.ready)
                QTRY_VERIFY2_WITH_TIMEOUT(step.ready(), step.what, 20000);
            // The window manager's part: a window or sheet that closes gives the keyboard back to
            // the main window (the offscreen platform activates nothing by itself).
            if (!QApplication::activeWindow())
                m_app->window()->activateWindow();
            QTRY_VERIFY2(focusName() == step.focus,
                qPrintable(QString::fromUtf8(step.what) + u": focus on "_s + focusName()));
        }
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
    }

    void init()
    {
        Article pending = article(u"a2"_s, u"还在路上"_s);
        pending.status = ArticleStatus::Pending;
        pending.blocks.clear();
        // A folder: the sidebar then holds one entry more, or the narrow form's folder menu.
        pending.personal = Personal {1, u"读书"_s};
        // Read into its second paragraph: the home page's continue-reading card.
        const ReadingProgress progress {u"a1"_s, u"v1"_s, u"b2"_s, 0, false, u"2026-03-02T08:00:00Z"_s, 1};
        QVERIFY(m_fixture.start(Snapshot {1, {article(u"a1"_s, longTitle), pending}, {tides()}, {progress}}));
        QVERIFY(m_fixture.launch(u"test-token"_s));
        m_app->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_app->window()));
        QTRY_VERIFY(m_app->pellory()->findChild<QWidget *>(u"article-a1"_s));
    }

    void cleanup()
    {
        m_fixture.stop();
    }

    // From the home page with keys only: an article opened, a passage selected and highlighted,
    // the settings, the capture sheet and the search reached, a topic and its evidence opened, and
    // back each time. An item of a list is reached through focusItem().
    void keyTable()
    {
        const auto readerLoaded = [this] { return reader() && ReaderProbe::waitLoaded(*reader()); };
        const auto selected = [this] { return reader() && reader()->selection().has_value(); };
        const auto editorOpen = [this] {
            auto *editor = m_app->pellory()->findChild<PersonalEditor *>();
            return editor && editor->isVisible();
        };
        const auto highlighted = [this] {
            const std::optional<Article> stored = m_service->library().article(u"a1"_s);
            // The two characters that Shift+Right selected from the first in view.
            return stored && stored->personal
                && stored->personal->highlights == QList<Highlight> {Highlight {u"b1"_s, 0, u"潮汐"_s, QString()}};
        };
        const auto settingsShown = [this] { return m_app->settingsWindow() && m_app->settingsWindow()->isActiveWindow(); };
        const auto captureClosed = [this] { return !state().presentingCapture(); };
        const QList<Step> steps {
            {"Return on the article's row opens the reader, which takes the keyboard", Qt::Key_Return,
                u"reader-web-view"_s, readerLoaded},
            {"Shift+Right selects a character of the text", Qt::SHIFT | Qt::Key_Right, u"reader-web-view"_s, selected},
            {"Shift+Right selects one more", Qt::SHIFT | Qt::Key_Right, u"reader-web-view"_s,
                [this] { return reader()->selection() && reader()->selection()->quote == u"潮汐"_s; }},
            {"Ctrl+Shift+H opens the notes editor on the selection", Qt::CTRL | Qt::SHIFT | Qt::Key_H,
                u"personal-cancel"_s, editorOpen},
            {"Tab reaches 保存", Qt::Key_Tab, u"personal-save"_s},
            // The page is written again with the new mark, and without the selection.
            {"Return saves the highlight", Qt::Key_Return, u"reader-web-view"_s,
                [&] {
                    return highlighted() && ReaderProbe::eval(*reader(), u"!!document.querySelector('mark')"_s).toBool()
                        && !reader()->selection() && !m_app->window()->commands()->highlight()->isEnabled();
                }},
            {"Escape goes back to the home page, to the row", Qt::Key_Escape, u"article-a1"_s,
                [this] { return state().trail().isEmpty(); }},
            {"Ctrl+, opens the settings", Qt::CTRL | Qt::Key_Comma, u"account-load"_s, settingsShown},
            {"Escape closes them", Qt::Key_Escape, u"article-a1"_s,
                [this] { return !m_app->settingsWindow()->isVisible(); }},
            {"Ctrl+N opens the capture sheet on its link field", Qt::CTRL | Qt::Key_N, u"capture-url"_s},
            {"Escape closes it", Qt::Key_Escape, u"article-a1"_s, captureClosed},
            {"Ctrl+K goes to the search field", Qt::CTRL | Qt::Key_K, u"article-search"_s},
            // Back through the sidebar, which comes before the page.
            {"Shift+Tab reaches the sidebar's last entry", Qt::SHIFT | Qt::Key_Backtab, u"nav-settings"_s},
            {"Shift+Tab", Qt::SHIFT | Qt::Key_Backtab, u"nav-trash"_s},
            {"Shift+Tab", Qt::SHIFT | Qt::Key_Backtab, u"nav-archived"_s},
            {"Shift+Tab reaches the folder, which comes before the pinned entries", Qt::SHIFT | Qt::Key_Backtab,
                u"nav-folder-读书"_s},
            {"Shift+Tab", Qt::SHIFT | Qt::Key_Backtab, u"nav-notes"_s},
            {"Shift+Tab", Qt::SHIFT | Qt::Key_Backtab, u"nav-topics"_s},
            {"Return shows the topics, the entry keeps the keyboard", Qt::Key_Return, u"nav-topics"_s,
                [this] { return state().shelf() == Shelf::Topics; }},
        };
        focusItem(u"article-a1"_s);
        run(steps);
        if (QTest::currentTestFailed())
            return;

        // A topic from the topics list, then a quote's evidence and back.
        focusItem(u"topic-t1"_s);
        const QList<Step> topicSteps {
            {"Return opens the topic", Qt::Key_Return, u"claim-0-evidence-0"_s,
                [this] { return state().trail().size() == 1; }},
            {"Return opens the quote's evidence, whose text takes the keyboard", Qt::Key_Return, u"reader-web-view"_s,
                [this] { return state().trail().size() == 2; }},
            {"Escape goes back to the topic", Qt::Key_Escape, u"claim-0-evidence-0"_s,
                [this] { return state().trail().size() == 1; }},
            {"Escape goes back to the topics", Qt::Key_Escape, u"topic-t1"_s,
                [this] { return state().trail().isEmpty(); }},
        };
        run(topicSteps);
    }

    // Tab on the home page follows what is seen: the continue-reading shelf's page control, then
    // its card, then the recent list's "查看全部" and the list, although the shelf is made after
    // them. The page control comes first: after paging with the corner controls, Tab reaches the
    // card they paged to.
    void homeTabOrder()
    {
        QVERIFY(show(u"home"_s));
        auto *page = m_app->pellory()->findChild<QWidget *>(u"all-reading"_s);
        QVERIFY(page);
        QTRY_VERIFY(page->isVisible());
        page->setFocus(Qt::TabFocusReason);
        QStringList met;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            met.append(focusName());
        }
        QCOMPARE(met.mid(0, 2), (QStringList {u"resume-a1"_s, u"all-captures"_s}));
        QVERIFY2(met.value(2).startsWith(u"article-"_s), qPrintable(met.join(u' ')));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusName(), u"resume-a1"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusName(), u"all-reading"_s);
    }

    // The evidence page's text is read-only, and Escape still clears a selection in it first.
    void escapeOnTheEvidencePage()
    {
        QWidget *root = show(u"evidence"_s);
        QVERIFY(root);
        auto *evidence = root->findChild<ArticleReader *>(u"evidence-reader"_s);
        QVERIFY(ReaderProbe::waitLoaded(*evidence));
        const QString selected = u"getSelection().rangeCount > 0 && !getSelection().isCollapsed"_s;
        ReaderProbe::select(*evidence, u"b2"_s, 0, 3);
        QTRY_VERIFY(ReaderProbe::eval(*evidence, selected).toBool());
        QVERIFY(!m_app->window()->commands()->highlight()->isEnabled());
        press(Qt::Key_Escape);
        QTRY_VERIFY(!ReaderProbe::eval(*evidence, selected).toBool());
        QTest::qWait(50);
        QCOMPARE(state().trail().size(), 1);
        press(Qt::Key_Escape);
        QTRY_VERIFY(state().trail().isEmpty());
    }

    // At the window's smallest size the narrow sidebar's column fits its viewport beside its scroll
    // bar, the selected entry whole.
    void smallestWindowSidebar()
    {
        m_app->window()->resize(1, 1);
        QTRY_COMPARE(m_app->pellory()->size(), PelloryWindow::minimumContentSize);
        QTRY_VERIFY(state().narrow());
        Sidebar *sidebar = m_app->pellory()->assembly()->sidebar();
        auto *area = sidebar->findChild<QScrollArea *>();
        QTRY_COMPARE(sidebar->width(), Sidebar::narrowWidth);
        QTRY_COMPARE(area->widget()->width(), area->viewport()->width());
        QWidget *home = sidebar->findChild<QWidget *>(u"nav-home"_s);
        QCOMPARE(home->mapTo(sidebar, QPoint(0, 0)).x(), 10);
        QCOMPARE(home->width(), Sidebar::narrowWidth - 20);
        WidgetGrabs::inBothAppearances([&](bool dark) {
            QCoreApplication::processEvents();
            QVERIFY(WidgetGrabs::save(*sidebar, u"window-sidebar-smallest"_s, dark));
            QVERIFY(WidgetGrabs::save(*m_app->window(), u"window-smallest"_s, dark));
        });
    }

    // F10 opens the menu bar at its first menu; Escape closes it again.
    void f10OpensTheMenus()
    {
        QMenuBar *bar = m_app->window()->menuBar();
        press(Qt::Key_F10);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QCOMPARE(QApplication::activePopupWidget(), bar->actions().first()->menu());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Right);
        QTRY_COMPARE(QApplication::activePopupWidget(), m_app->window()->commands()->readingMenu());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // The highlight command follows the reader's selection; Escape clears a selection before it
    // goes back.
    void highlightCommandFollowsTheSelection()
    {
        state().openReader(*m_app->store()->canonicalArticle(u"a1"_s));
        QAction *highlight = m_app->window()->commands()->highlight();
        QTRY_VERIFY(reader());
        QVERIFY(ReaderProbe::waitLoaded(*reader()));
        QVERIFY(!highlight->isEnabled());
        // A selection over two blocks cannot be highlighted, and Escape still clears it first.
        const QString selected = u"getSelection().rangeCount > 0 && !getSelection().isCollapsed"_s;
        ReaderProbe::eval(*reader(),
            u"(() => { const r = document.createRange();"
            " const end = document.querySelector('[data-block=\"b2\"] [data-text]');"
            " r.setStart(document.querySelector('[data-block=\"b1\"] [data-text]'), 0);"
            " r.setEnd(end, end.childNodes.length);"
            " getSelection().removeAllRanges(); getSelection().addRange(r); })()"_s);
        QVERIFY(ReaderProbe::eval(*reader(), selected).toBool());
        QVERIFY(!highlight->isEnabled());
        press(Qt::Key_Escape);
        QTRY_VERIFY(!ReaderProbe::eval(*reader(), selected).toBool());
        QTest::qWait(50);
        QCOMPARE(state().trail().size(), 1);

        ReaderProbe::select(*reader(), u"b2"_s, 0, 3);
        QTRY_VERIFY(highlight->isEnabled());
        press(Qt::Key_Escape);
        QTRY_VERIFY(!highlight->isEnabled());
        QVERIFY(!ReaderProbe::eval(*reader(), selected).toBool());
        QCOMPARE(state().trail().size(), 1);
        press(Qt::Key_Escape);
        QTRY_VERIFY(state().trail().isEmpty());
        QVERIFY(!highlight->isEnabled());
    }
    // Return, Enter and Space each press a control of ours once, wherever it is. (The lists take
    // these keys for their current item themselves.)
    void activationKeys_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        const QList<std::pair<QString, QString>> controls {{u"home"_s, u"nav-library"_s}, {u"home"_s, u"organize-a1"_s},
            {u"home"_s, u"resume-a1"_s}, {u"home"_s, u"all-reading"_s}, {u"home"_s, u"all-captures"_s},
            {u"home"_s, u"search-library"_s}, {u"topic"_s, u"claim-0-evidence-0"_s},
            {u"topic"_s, u"evidence-a1-b1"_s}, {u"status"_s, u"nav-settings"_s}, {u"capture"_s, u"capture-cancel"_s}};
        for (const auto &[page, control] : controls) {
            for (const auto &[key, name] : {std::pair {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}, {Qt::Key_Space, "Space"}})
                QTest::addRow("%s %s", qPrintable(control), name) << page << control << int(key);
        }
    }

    void activationKeys()
    {
        QFETCH(QString, page);
        QFETCH(QString, control);
        QFETCH(int, key);
        QWidget *root = show(page);
        QVERIFY(root);
        auto *button = root->findChild<QAbstractButton *>(control);
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        button->setFocus(Qt::TabFocusReason);
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // The capture sheet's default button must not take a Return meant for "取消".
        auto *submit = root->findChild<QAbstractButton *>(u"capture-submit"_s);
        QSignalSpy submitted(submit ? submit : button, &QAbstractButton::clicked);
        QTest::keyClick(button, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(clicked.size(), 1);
        if (submit)
            QCOMPARE(submitted.size(), 0);
    }

    // Page and section titles are headings, named by their text.
    void headings_data()
    {
        QTest::addColumn<QString>("page"); // "home", "library", "topics", "topic", "status", "capture"
        QTest::addColumn<QStringList>("headings");
        QTest::newRow("home") << u"home"_s << QStringList {u"我的砚舍"_s, u"最近收藏"_s};
        QTest::newRow("library") << u"library"_s << QStringList {u"全部收藏"_s};
        QTest::newRow("topics") << u"topics"_s << QStringList {u"知识"_s};
        QTest::newRow("topic page") << u"topic"_s << QStringList {u"潮汐"_s, u"综合"_s, u"重点讨论"_s};
        QTest::newRow("capture status page") << u"status"_s << QStringList {u"待获取正文"_s};
        QTest::newRow("capture sheet") << u"capture"_s << QStringList {u"收藏链接"_s};
    }

    void headings()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, headings);
        QWidget *root = show(page);
        QVERIFY(root);
        QStringList found;
        for (QLabel *label : root->findChildren<QLabel *>()) {
            QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(label);
            if (label->isVisible() && shown && shown->role() == QAccessible::Heading)
                found.append(shown->text(QAccessible::Name));
        }
        for (const QString &heading : headings)
            QVERIFY2(found.contains(heading), qPrintable(heading + u" among "_s + found.join(u", "_s)));
    }

    // Every control that Tab reaches has a name, and no scroll area is a Tab stop of its own.
    void everyFocusableControlIsNamed_data()
    {
        QTest::addColumn<QString>("page");
        for (const char *page : {"home", "library", "topics", "topic", "status", "reader", "evidence", "capture", "settings"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }

    void everyFocusableControlIsNamed()
    {
        QFETCH(QString, page);
        QWidget *root = show(page);
        QVERIFY(root);
        int controls = 0;
        for (QWidget *widget : root->window()->findChildren<QWidget *>()) {
            if (!widget->isVisible() || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus)
                || widget->focusProxy())
                continue;
            // The reader's page is named by its own document, in the engine's accessibility tree.
            if (widget->parentWidget() && qobject_cast<QWebEngineView *>(widget->parentWidget()))
                continue;
            ++controls;
            QVERIFY2(!qobject_cast<QScrollArea *>(widget), qPrintable(widget->objectName()));
            QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(shown);
            QVERIFY2(!shown->text(QAccessible::Name).trimmed().isEmpty(),
                qPrintable(QString::fromLatin1(widget->metaObject()->className()) + u" "_s + widget->objectName()));
        }
        QVERIFY(controls > 0);
    }

    // The notices are status lines named by their text (a status line's new name is announced:
    // tst_atspiwindow reads it over the desktop's accessibility bus).
    void noticesAreStatusLines()
    {
        QWidget *home = show(u"home"_s);
        state().setNotice(u"已收藏，正在获取正文"_s);
        for (const char *line : {"capture-feedback", "library-status", "queued-captures"}) {
            QAccessibleInterface *shown =
                QAccessible::queryAccessibleInterface(home->findChild<QWidget *>(QString::fromLatin1(line)));
            QVERIFY2(shown, line);
            QCOMPARE(shown->role(), QAccessible::StatusBar);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(home->findChild<QWidget *>(u"capture-feedback"_s))
                     ->text(QAccessible::Name),
            u"已收藏，正在获取正文"_s);
        QWidget *sheet = show(u"capture"_s);
        for (const char *line : {"capture-receipt", "capture-error"})
            QCOMPARE(QAccessible::queryAccessibleInterface(sheet->findChild<QWidget *>(QString::fromLatin1(line)))->role(),
                QAccessible::StatusBar);
    }

    // What a row's and a claim's controls say: the article they belong to, in full; the reader's
    // voice and speed boxes are labelled.
    void namesSayWhose()
    {
        QWidget *topic = show(u"topic"_s);
        auto *evidence = topic->findChild<QWidget *>(u"claim-0-evidence-0"_s);
        QVERIFY(evidence);
        QCOMPARE(QAccessible::queryAccessibleInterface(evidence)->text(QAccessible::Name),
            u"林川 · 一条很长的标题，说的是潮汐、月亮和海边的人们"_s);
        QWidget *home = show(u"home"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(home->findChild<QWidget *>(u"organize-a1"_s))
                     ->text(QAccessible::Name),
            u"整理与笔记：一条很长的标题，说的是潮汐、月亮和海边的人们"_s);
        QWidget *reader = show(u"reader"_s);
        for (const auto &[box, label] : {std::pair {"narration-voice", u"朗读声音"_s}, {"narration-speed", u"朗读速度"_s}}) {
            QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(reader->findChild<QWidget *>(QString::fromLatin1(box)));
            const auto labels = shown->relations(QAccessible::Label);
            QCOMPARE(labels.size(), 1);
            QCOMPARE(labels.first().first->text(QAccessible::Name), label);
        }
    }
};

int main(int argc, char **argv)
{
    // As the program does: the reader's schemes and shared contexts come before the application.
    ReaderWebView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestWindowAccess test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowaccess.moc"
