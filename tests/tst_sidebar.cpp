/*
 * Drives a real Sidebar, on a window state and a library store that reads from a fake service, and
 * checks its folder entries, selection, keyboard order, accessibility and layout. A test that
 * needs the widget calls open(), which seeds the service, refreshes the store and then builds the
 * state and the sidebar on top of it. From there it acts on one side, by click, key, state change
 * or new article data, and reads the result back on another, finding entries by object name.
 * Fixture, state and sidebar are shared members, set up anew and torn down around each test
 * function and data row.
 */
#include "FakeReadingService.h"
#include "Library/LibraryStore.h"
#include "Pages/SideButton.h"
#include "Pages/Sidebar.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Views/Account/VemmickBrand.h"
#include "Views/Theme/Appearance.h"
#include "Views/Theme/SymbolIcon.h"
#include "WidgetGrabs.h"
#include "Window/PelloryState.h"

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Says where one test article is filed; its place in the list gives the article its id, title and
// time.
struct Filed {
    QString folder; // empty: no personal layer
    bool archived = false;
    bool trashed = false;
};

// Builds one article per entry. Entry 0 gets the id a0, which later tests use to fetch and change
// it in the service. The seconds take i % 10 because the pattern has room for one digit: entry 3
// is created at 08:00:03, and entry 10 would share the time of entry 0.
QList<Article> articles(const QList<Filed> &filed)
{
    QList<Article> result;
    for (int i = 0; i < filed.size(); ++i) {
        Article article = TestArticle(u"a%1"_s.arg(i))
                              .title(u"文章 %1"_s.arg(i))
                              .source(u"https://example.org/%1"_s.arg(i))
                              .knowledge(u"ready"_s)
                              .createdAt(u"2026-03-01T08:00:0%1Z"_s.arg(i % 10));
        // The test is for null, not for empty: a default QString leaves the article without a
        // Personal, and its archived and trashed flags then go unused. An empty string that is not
        // null still gives a Personal, with an empty folder name.
        if (!filed[i].folder.isNull()) {
            Personal personal;
            personal.folder = filed[i].folder;
            personal.archived = filed[i].archived;
            personal.trashed = filed[i].trashed;
            article.personal = personal;
        }
        result.append(article);
    }
    return result;
}

} // namespace

// Makes the list known to the meta-type system, through which QTest stores the values of a data
// column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<Filed>)

// The sidebar on the window state and a real store fed by the fake reading service.
class TestSidebar : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // References to the fixture's own pointers, not copies, so they follow whatever the fixture
    // holds after start() and stop(). They bind to members of m_fixture, which is therefore
    // declared before them.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    // The sidebar is given raw pointers to the state and the store, so both must outlive it.
    // Declared in this order, the members are also destroyed sidebar first.
    std::unique_ptr<PelloryState> m_state;
    std::unique_ptr<Sidebar> m_sidebar;

    // Brings up the sidebar over the given articles. Seeding alone changes only the service; the
    // refresh carries the articles into the store, and it is waited for so that the sidebar is
    // built with its folders already known.
    void open(const QList<Filed> &filed)
    {
        Snapshot library;
        library.articles = articles(filed);
        m_service->library().seed(library);
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->articles().size(), filed.size());
        m_state = std::make_unique<PelloryState>(m_store.get(), nullptr);
        m_sidebar = std::make_unique<Sidebar>(m_state.get(), m_store.get());
        m_sidebar->resize(Sidebar::wideWidth, 640);
        // Needed for more than the pictures: isVisible() on a child is true only when its
        // ancestors are shown too.
        m_sidebar->show();
    }

    // Null when there is no such entry. Folder ids are "nav-folder-" and the folder name exactly
    // as written, ampersands, spaces and markup included.
    SideButton *entry(const QString &id) const { return m_sidebar->findChild<SideButton *>(id); }

    // A tool tip as QToolTip shows it: rich text when it looks like markup, else the text itself.
    static QString shownToolTip(const QString &tip)
    {
        return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    }

    // Collects the ids in the order findChildren() walks the object tree, so a comparison with a
    // list checks the order of the entries as well as their names.
    QStringList folderIds() const
    {
        QStringList ids;
        for (auto *button : m_sidebar->findChildren<SideButton *>()) {
            if (button->objectName().startsWith(u"nav-folder-"_s))
                ids.append(button->objectName());
        }
        return ids;
    }

    // Returns every selected entry rather than the first, so that a comparison with a single id
    // also fails when two entries are lit at once or none is.
    QStringList selected() const
    {
        QStringList ids;
        for (auto *button : m_sidebar->findChildren<SideButton *>()) {
            if (button->isSelected())
                ids.append(button->objectName());
        }
        return ids;
    }

private slots:
    void initTestCase()
    {
        // Comes before the other setup so that paths asked of QStandardPaths from here on are test
        // locations, not the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.caches.isValid());
        Appearance::shared().install();
        Appearance::shared().setMode(Appearance::Mode::Light);
    }

    // Runs before each test function and each data row, so every one starts from an empty library.
    void init()
    {
        QVERIFY(m_fixture.start(Snapshot {}));
    }

    // Order matters: the sidebar points to the state and the store, and the state to the store, so
    // each goes before what it uses. The default locale is reset because countPerLocale() changes
    // it for the whole process.
    void cleanup()
    {
        m_sidebar.reset();
        m_state.reset();
        m_fixture.stop();
        QLocale::setDefault(QLocale::c());
    }

    void folders_data()
    {
        QTest::addColumn<QList<Filed>>("filed");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("counts");
        QTest::newRow("no folders") << QList<Filed> {{QString()}, {u""_s}} << QStringList() << QList<int>();
        // Archived articles count and trashed ones do not: of the three articles here, the folder
        // shows 2.
        QTest::newRow("archived, active and trashed in one")
            << QList<Filed> {{u"读书"_s, true, false}, {u"读书"_s}, {u"读书"_s, false, true}} << QStringList {u"读书"_s}
            << QList<int> {2};
        // A folder whose articles are all in the trash gets no entry, rather than one with a count
        // of 0.
        QTest::newRow("only trashed") << QList<Filed> {{u"旧"_s, false, true}} << QStringList() << QList<int>();
        // The last two names tell code points from UTF-16 units. Ａ is U+FF21 and 📚 is U+1F4DA, so
        // the emoji comes last; by units it would start with the surrogate D83D and land before Ａ.
        QTest::newRow("code-point order")
            << QList<Filed> {{u"📚"_s}, {u"Ａ"_s}, {u"b"_s}, {u"B"_s}}
            << QStringList {u"B"_s, u"b"_s, u"Ａ"_s, u"📚"_s} << QList<int> {1, 1, 1, 1};
        // The same order puts the leading space (U+0020) before < (U+003C) and R (U+0052), so
        // trimming the name would show in both the text and the place.
        QTest::newRow("spaces and markup kept")
            << QList<Filed> {{u" My Notes "_s}, {u"R&D"_s}, {u"<b>资料</b>"_s}}
            << QStringList {u" My Notes "_s, u"<b>资料</b>"_s, u"R&D"_s} << QList<int> {1, 1, 1};
        // One folder, as the collection filter has it; the first spelling names it.
        QTest::newRow("canonically equivalent names")
            << QList<Filed> {{u"Caf\u00e9"_s}, {u"Cafe\u0301"_s}, {u"Cafe"_s}}
            << QStringList {u"Cafe"_s, u"Caf\u00e9"_s} << QList<int> {1, 2};
    }

    // Compares each row with what the sidebar reports through shownFolders() and then with the
    // entries themselves, so the two cannot drift apart unnoticed.
    void folders()
    {
        QFETCH(QList<Filed>, filed);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, counts);
        open(filed);
        QStringList shownNames;
        QList<int> shownCounts;
        for (const auto &[name, count] : m_sidebar->shownFolders()) {
            shownNames.append(name);
            shownCounts.append(count);
        }
        QCOMPARE(shownNames, names);
        QCOMPARE(shownCounts, counts);
        QStringList expectedIds;
        for (const QString &name : names)
            expectedIds.append(u"nav-folder-"_s + name);
        QCOMPARE(folderIds(), expectedIds);
        // The divider and the header go with the folders: when there are none, both must be
        // hidden.
        QCOMPARE(m_sidebar->findChild<QWidget *>(u"sidebar-divider"_s)->isVisible(), !names.isEmpty());
        QCOMPARE(m_sidebar->findChild<QWidget *>(u"sidebar-folders-header"_s)->isVisible(), !names.isEmpty());
        for (int i = 0; i < names.size(); ++i) {
            SideButton *button = entry(u"nav-folder-"_s + names[i]);
            QCOMPARE(button->count(), std::optional<int>(counts[i]));
            // The accessible name stays R&D while the button text has to be R&&D, since a single
            // ampersand in button text marks a mnemonic. The text check works on a copy because
            // replace() changes the string in place.
            QCOMPARE(button->accessibleName(), names[i]);
            // User text: no mnemonic, and the tool tip shows the name as written.
            QCOMPARE(button->text(), QString(names[i]).replace(u"&"_s, u"&&"_s));
            // A raw tip of <b>资料</b> would be taken for markup and come back as 资料, so this row
            // passes only if the tip is escaped.
            QCOMPARE(shownToolTip(button->toolTip()), names[i]);
        }
    }

    void selection_data()
    {
        // The shelf is carried as an int and cast back to Shelf in selection().
        QTest::addColumn<int>("shelf");
        QTest::addColumn<QString>("folder"); // "#notes", "#archived", "#trash", "" = active, else a folder
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("home") << int(Shelf::Home) << QString() << QStringList {u"nav-home"_s};
        QTest::newRow("library") << int(Shelf::Library) << QString() << QStringList {u"nav-library"_s};
        QTest::newRow("topics") << int(Shelf::Topics) << QString() << QStringList {u"nav-topics"_s};
        QTest::newRow("notes") << int(Shelf::Library) << u"#notes"_s << QStringList {u"nav-notes"_s};
        QTest::newRow("archive") << int(Shelf::Library) << u"#archived"_s << QStringList {u"nav-archived"_s};
        QTest::newRow("trash") << int(Shelf::Library) << u"#trash"_s << QStringList {u"nav-trash"_s};
        QTest::newRow("one folder") << int(Shelf::Library) << u"读书"_s << QStringList {u"nav-folder-读书"_s};
    }

    void selection()
    {
        QFETCH(int, shelf);
        QFETCH(QString, folder);
        QFETCH(QStringList, selected);
        open({{u"读书"_s}, {u"写作"_s}});
        // Rows without a folder keep this filter. Home, Library and Topics thus differ in the
        // shelf alone, and the shelf must decide which entry is selected.
        CollectionFilter filter = CollectionFilter::active();
        if (folder == u"#notes"_s)
            filter = CollectionFilter::notes();
        else if (folder == u"#archived"_s)
            filter = CollectionFilter::archived();
        else if (folder == u"#trash"_s)
            filter = CollectionFilter::trash();
        else if (!folder.isEmpty())
            filter = CollectionFilter::folder(folder);
        m_state->select(Shelf(shelf), filter);
        // The fetched variable hides the method of the same name, hence the explicit this.
        QCOMPARE(this->selected(), selected);
        QVERIFY(entry(selected.first())->isSelected());
    }

    void clicksSelect()
    {
        open({{u"读书"_s}});
        // Clicks near the corner instead of the default centre, so the entry must take clicks away
        // from its label as well.
        QTest::mouseClick(entry(u"nav-folder-读书"_s), Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(m_state->shelf(), Shelf::Library);
        QCOMPARE(m_state->filter(), CollectionFilter::folder(u"读书"_s));
        QTest::mouseClick(entry(u"nav-trash"_s), Qt::LeftButton);
        QCOMPARE(m_state->filter(), CollectionFilter::trash());
        QCOMPARE(selected(), QStringList {u"nav-trash"_s});
        // A click on the selected entry keeps it selected.
        QTest::mouseClick(entry(u"nav-trash"_s), Qt::LeftButton);
        QCOMPARE(selected(), QStringList {u"nav-trash"_s});
        QTest::mouseClick(entry(u"nav-home"_s), Qt::LeftButton);
        QCOMPARE(m_state->shelf(), Shelf::Home);
        // Settings is a request, not a place: the click emits the signal once and leaves the entry
        // unselected.
        QSignalSpy settings(m_sidebar.get(), &Sidebar::settingsRequested);
        QTest::mouseClick(entry(u"nav-settings"_s), Qt::LeftButton);
        QCOMPARE(settings.size(), 1);
        QVERIFY(!entry(u"nav-settings"_s)->isSelected());
    }

    void narrowForm()
    {
        // Three articles in two folders, so the folder menu must later hold two items, not three.
        open({{u"读书"_s}, {u"R&D"_s}, {u"读书"_s}});
        m_state->select(Shelf::Library, CollectionFilter::folder(u"读书"_s));
        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*m_sidebar, u"sidebar-wide"_s, dark); });
        m_state->setNarrow(true);
        // Read without waiting: setNarrow() must have changed the sidebar's own width by the time
        // it returns.
        QCOMPARE(m_sidebar->width(), Sidebar::narrowWidth);
        for (auto *button : m_sidebar->findChildren<SideButton *>()) {
            // Hidden entries are passed over, since the narrow form leaves the folder entries in
            // the tree and only hides them.
            if (button->isVisible()) {
                QVERIFY(button->isNarrow());
                QVERIFY(button->height() >= SideButton::minimumHeight);
            }
        }
        QVERIFY(!entry(u"nav-folder-读书"_s)->isVisible());
        QVERIFY(!m_sidebar->findChild<QWidget *>(u"sidebar-folders-header"_s)->isVisible());
        QToolButton *menuButton = m_sidebar->folderMenuButton();
        QVERIFY(menuButton->isVisible());
        QCOMPARE(menuButton->toolTip(), u"收藏夹"_s);
        // The items follow the order of the wide column: R (U+0052) comes before 读 (U+8BFB).
        const QList<QAction *> items = menuButton->menu()->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->text(), u"R&&D"_s);
        // Without an icon text of its own, an action derives one from its text and drops an
        // ampersand, giving R&D. The doubled form shows that it is set explicitly.
        QCOMPARE(items[0]->iconText(), u"R&&D"_s);
        QCOMPARE(items[1]->text(), u"读书"_s);
        QCOMPARE(shownToolTip(items[0]->toolTip()), u"R&D"_s);
        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*m_sidebar, u"sidebar-narrow"_s, dark); });
        // The item must choose by the name as written; taking its own text would filter on R&&D.
        items[0]->trigger();
        QCOMPARE(m_state->filter(), CollectionFilter::folder(u"R&D"_s));
        m_state->setNarrow(false);
        QVERIFY(entry(u"nav-folder-R&D"_s)->isVisible());
        QVERIFY(!menuButton->isVisible());
    }

    // Entries survive what does not change the folder counts.
    void rebuildsOnlyOnNewCounts()
    {
        open({{u"读书"_s}, {u"写作"_s}});
        // A QPointer turns null when its object is destroyed, which tells an entry that was kept
        // from a new one with the same id.
        QPointer<SideButton> folder = entry(u"nav-folder-读书"_s);
        QPointer<SideButton> home = entry(u"nav-home"_s);
        m_state->select(Shelf::Library, CollectionFilter::folder(u"写作"_s));
        // Only the title changes, so both folders still count 1 and the entries have to survive
        // the refresh.
        Article renamed = *m_service->library().article(u"a0"_s);
        renamed.title = u"新标题"_s;
        m_service->library().putArticle(renamed);
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->canonicalArticle(u"a0"_s)->title, u"新标题"_s);
        QVERIFY(folder);
        QVERIFY(home);
        // Moving a0 takes 读书 from 1 to none and 写作 from 1 to 2, so this refresh must rebuild the
        // folders. The fixed entries, such as home, are left alone.
        Article moved = *m_service->library().article(u"a0"_s);
        moved.personal->folder = u"写作"_s;
        m_service->library().putArticle(moved);
        TaskWaiter::wait(m_store->refresh());
        QVERIFY(!folder);
        QVERIFY(home);
        QCOMPARE(entry(u"nav-folder-写作"_s)->count(), std::optional<int>(2));
        // The selection made before the rebuild must still show on the folder's entry afterwards.
        QCOMPARE(selected(), QStringList {u"nav-folder-写作"_s});
    }

    // A folder chosen under another spelling of its name (an article's folder button) selects the
    // one entry.
    void equivalentFolderSelects()
    {
        // Both strings read Café, one with a single é, the other with e and a combining accent.
        // They share one entry, which bears the first spelling, and the filter below uses the
        // second.
        open({{u"Caf\u00e9"_s}, {u"Cafe\u0301"_s}});
        QCOMPARE(folderIds(), QStringList {u"nav-folder-Caf\u00e9"_s});
        m_state->select(Shelf::Library, CollectionFilter::folder(u"Cafe\u0301"_s));
        QCOMPARE(selected(), QStringList {u"nav-folder-Caf\u00e9"_s});
    }

    // Tab follows the column as seen, folders before the pinned entries; Return and Enter choose.
    void keyboard()
    {
        open({{u"写作"_s}, {u"读书"_s}});
        // Focus and Tab work only in the active window, so the test waits for that before it sets
        // the focus.
        QVERIFY(QTest::qWaitForWindowActive(m_sidebar.get()));
        entry(u"nav-home"_s)->setFocus();
        const QStringList order {u"nav-home"_s, u"nav-library"_s, u"nav-topics"_s, u"nav-notes"_s,
            u"nav-folder-写作"_s, u"nav-folder-读书"_s, u"nav-archived"_s, u"nav-trash"_s, u"nav-settings"_s};
        QStringList seen {QApplication::focusWidget()->objectName()};
        // Starts at 1 because the list already holds the entry that has the focus: nine entries
        // take eight presses of Tab.
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(seen, order);
        // A folder that appears later takes its place in the order.
        Article filed = *m_service->library().article(u"a0"_s);
        // Moves a0 from 写作 to 旅行, which leaves 旅行 and 读书 as the folders, in that order. Tab from
        // 读书 then reaches the archive, and two steps back lead over 读书 to 旅行.
        filed.personal->folder = u"旅行"_s;
        m_service->library().putArticle(filed);
        TaskWaiter::wait(m_store->refresh());
        // Waits, as a new entry may become visible only after the event loop has run; a hidden
        // widget cannot take the focus.
        QTRY_VERIFY(entry(u"nav-folder-读书"_s)->isVisible());
        entry(u"nav-folder-读书"_s)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), u"nav-archived"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), u"nav-folder-旅行"_s);

        QTest::keyClick(entry(u"nav-trash"_s), Qt::Key_Return);
        QCOMPARE(m_state->filter(), CollectionFilter::trash());
        // The keypad modifier makes this the Enter of the number pad, a different key code from
        // Return. Space is tried as well, being the usual key for a button.
        QTest::keyClick(entry(u"nav-topics"_s), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(m_state->shelf(), Shelf::Topics);
        QTest::keyClick(entry(u"nav-home"_s), Qt::Key_Space);
        QCOMPARE(m_state->shelf(), Shelf::Home);
        QSignalSpy settings(m_sidebar.get(), &Sidebar::settingsRequested);
        QTest::keyClick(entry(u"nav-settings"_s), Qt::Key_Return);
        QCOMPARE(settings.size(), 1);
    }

    // Entries are tabs with a selected state, named once; the brand is left out; the folders'
    // header is a heading.
    void accessibility()
    {
        open({{u"读书"_s}});
        QAccessibleInterface *home = QAccessible::queryAccessibleInterface(entry(u"nav-home"_s));
        QCOMPARE(home->role(), QAccessible::PageTab);
        QCOMPARE(home->text(QAccessible::Name), u"砚舍"_s);
        // Qt's stock widget interface falls back on the tool tip when there is no description, so
        // a tip that repeats the name would be read out a second time.
        QVERIFY(home->text(QAccessible::Description).isEmpty());
        QVERIFY(home->state().selectable);
        // Nothing has been selected yet, so this also checks that a new state starts on the home
        // shelf.
        QVERIFY(home->state().selected);
        QVERIFY(!home->state().checkable);
        QAccessibleInterface *folder = QAccessible::queryAccessibleInterface(entry(u"nav-folder-读书"_s));
        QVERIFY(!folder->state().selected);
        m_state->select(Shelf::Library, CollectionFilter::folder(u"读书"_s));
        // The interfaces fetched earlier are asked again, so their state must follow the selection
        // rather than keep what it was at creation.
        QVERIFY(folder->state().selected);
        QVERIFY(!home->state().selected);
        QVERIFY(folder->actionInterface());
        folder->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QAccessibleInterface *topics = QAccessible::queryAccessibleInterface(entry(u"nav-topics"_s));
        // The press action has to do what a click does and change the shelf, since assistive tools
        // use it in place of the mouse.
        topics->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_state->shelf(), Shelf::Topics);
        QAccessibleInterface *settings = QAccessible::queryAccessibleInterface(entry(u"nav-settings"_s));
        // Settings never becomes selected, so it is exposed as a plain button and not as a tab.
        QCOMPARE(settings->role(), QAccessible::Button);
        QCOMPARE(settings->text(QAccessible::Name), u"设置"_s);
        QVERIFY(!settings->state().selectable);

        QWidget *brand = m_sidebar->findChild<QWidget *>(u"sidebar-brand"_s);
        QAccessibleInterface *hidden = QAccessible::queryAccessibleInterface(brand);
        QVERIFY(hidden->state().invisible);
        // Hiding the brand is not enough by itself: with no children reported, the widget inside
        // it cannot be reached through the tree either.
        QCOMPARE(hidden->childCount(), 0);
        QVERIFY(hidden->text(QAccessible::Name).isEmpty());
        QAccessibleInterface *header = QAccessible::queryAccessibleInterface(
            m_sidebar->findChild<QWidget *>(u"sidebar-folders-header"_s));
        QCOMPARE(header->role(), QAccessible::Heading);
        QCOMPARE(header->text(QAccessible::Name), u"收藏夹"_s);
        // The scrolling area is no Tab stop of its own.
        for (auto *area : m_sidebar->findChildren<QScrollArea *>())
            QCOMPARE(area->focusPolicy(), Qt::NoFocus);
    }

    // At the window's minimum height the column scrolls; its bar keeps clear of the entries, which
    // keep the width and place they have without it.
    void shortColumn_data()
    {
        QTest::addColumn<bool>("narrow");
        QTest::newRow("narrow") << true;
        QTest::newRow("wide") << false;
    }

    void shortColumn()
    {
        QFETCH(bool, narrow);
        QList<Filed> filed;
        // Eight articles, each in a folder of its own, make the wide column too tall for the
        // height set below.
        for (int i = 0; i < 8; ++i)
            filed.append({u"文件夹 %1"_s.arg(i)});
        open(filed);
        m_state->setNarrow(narrow);
        m_state->select(Shelf::Library, CollectionFilter::notes());
        const int width = narrow ? Sidebar::narrowWidth : Sidebar::wideWidth;
        // The margin on either side of the entries. In the wide form they are 28 narrower than the
        // sidebar, in the narrow form 20.
        const int side = narrow ? 10 : 14;
        m_sidebar->resize(width, 440);
        QScrollBar *bar = m_sidebar->findChild<QScrollBar *>(u"sidebar-scroll-bar"_s);
        // The bar and the widths settle through layout events after the resize, hence the checks
        // that retry here and below.
        QTRY_VERIFY(bar->isVisible());
        QWidget *brand = m_sidebar->findChild<QWidget *>(u"sidebar-brand"_s);
        QTRY_VERIFY(brand->findChild<VemmickBrand *>()->isVisible());
        // The column fits its viewport: nothing of it lies under the bar or beyond the window.
        auto *area = m_sidebar->findChild<QScrollArea *>();
        QTRY_COMPARE(area->widget()->width(), area->viewport()->width());
        QTRY_COMPARE(entry(u"nav-notes"_s)->width(), width - 2 * side);
        QTRY_COMPARE(entry(u"nav-trash"_s)->width(), width - 2 * side);
        // The bar, the brand and the entries have different parents, so their rectangles are
        // mapped to the sidebar before they are compared.
        const QRect barArea(bar->mapTo(m_sidebar.get(), QPoint(0, 0)), bar->size());
        // The bar must fit wholly into the right margin, where the entries have already ended.
        QVERIFY(barArea.left() >= width - side);
        for (const QString &id : {u"nav-home"_s, u"nav-notes"_s, u"nav-trash"_s}) {
            SideButton *button = entry(id);
            // Hides the scroll area of the same name inside the loop only; after it, area is the
            // scroll area again.
            const QRect area(button->mapTo(m_sidebar.get(), QPoint(0, 0)), button->size());
            QCOMPARE(area.left(), side);
            QCOMPARE(area.width(), width - 2 * side);
            QVERIFY(!area.intersects(barArea));
        }
        QVERIFY(!QRect(brand->mapTo(m_sidebar.get(), QPoint(0, 0)), brand->size()).intersects(barArea));
        WidgetGrabs::inBothAppearances([&](bool dark) {
            WidgetGrabs::save(*m_sidebar, narrow ? u"sidebar-narrow-short"_s : u"sidebar-wide-short"_s, dark);
        });
        // Tall enough, the bar goes and the margin is the side margin again.
        m_sidebar->resize(width, 1200);
        QTRY_VERIFY(!bar->isVisible());
        QTRY_COMPARE(entry(u"nav-notes"_s)->width(), width - 2 * side);
        // With the bar gone, the column takes the full width of the sidebar, including the strip
        // the bar had used.
        QCOMPARE(area->widget()->width(), width);
    }

    void countPerLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("shown");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << u"1,234"_s;
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << u"1.234"_s;
        QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China) << u"1,234"_s;
    }

    void countPerLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, shown);
        // Set before the button exists, so the count is formatted under the new default whether
        // the locale is read early or late. The C locale that cleanup() restores would show 1234
        // without a separator.
        QLocale::setDefault(locale);
        SideButton button(u"读书"_s, u"folder"_s);
        button.setCount(1234);
        QCOMPARE(button.countText(), shown);
    }

    // An icon that cannot be found comes back as a null image. The name goes into the failure
    // message because one function covers them all and stops at the first that fails.
    void symbolsResolve()
    {
        for (const QString &name : {u"house"_s, u"books.vertical"_s, u"point.3.connected.trianglepath.dotted"_s,
                 u"square.and.pencil"_s, u"folder"_s, u"archivebox"_s, u"trash"_s, u"gearshape"_s, u"plus"_s,
                 u"person"_s, u"square.stack.3d.up"_s, u"chevron.right"_s, u"xmark.circle.fill"_s,
                 u"icloud.and.arrow.up"_s, u"exclamationmark.circle"_s})
            QVERIFY2(!SymbolIcon::image(name, 22, Qt::black).isNull(), qPrintable(name));
    }
};

// Supplies main() with the application object the widgets need. The moc output is included below
// it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
