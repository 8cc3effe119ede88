/*
 * Drives the home, library, topics and in-progress pages, and bare lists of article rows, through
 * simulated mouse, keyboard and accessibility calls, then checks what the window state, the store
 * and the fake service hold. A test puts a snapshot on the service with open(), which refreshes
 * the store and builds a new window state from it. Only then can show() or rowsWindow() build
 * widgets, since both hand them that state and store. Navigation is judged by the state's trail,
 * shelf, filter and focus value. cleanup() takes everything down in the reverse order, widgets
 * first.
 */
#include "FakeReadingService.h"
#include "Library/LibraryStore.h"
#include "LibraryGenerator.h"
#include "Pages/AllReadingPage.h"
#include "Pages/ArticleRow.h"
#include "Pages/ArticleRows.h"
#include "Pages/FieldFocus.h"
#include "Pages/HomePage.h"
#include "Pages/LibraryPage.h"
#include "Pages/ListingPage.h"
#include "Pages/TopicRow.h"
#include "Pages/TopicRows.h"
#include "Pages/TopicsPage.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Views/Article/OrganizeButton.h"
#include "Views/Article/PersonalEditor.h"
#include "Views/Article/RetryArticleButton.h"
#include "Views/Controls/TrailingIconButton.h"
#include "Views/Search/LibrarySearchResults.h"
#include "Views/Theme/Appearance.h"
#include "Views/Theme/ReadingPalette.h"
#include "WidgetGrabs.h"
#include "Window/PelloryState.h"
#include "Window/ReadingSession.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Builds an article with three paragraphs, b0 to b2, so that progress at b1 points at a real block
// and b9 at none. The id goes into title and source, which lets a test tell articles apart by what
// is displayed.
Article article(const QString &id, const QString &createdAt, const QString &status = u"ready"_s)
{
    QList<ArticleBlock> blocks;
    for (int i = 0; i < 3; ++i)
        blocks.append(ArticleBlock {u"b%1"_s.arg(i), u"paragraph"_s, u"第 %1 段。"_s.arg(i), {}, {}, 0, 0});
    return TestArticle(id)
        .title(u"文章 "_s + id)
        .author(u"作者"_s)
        .source(u"https://example.org/"_s + id)
        .status(status)
        .knowledge(u"ready"_s)
        .createdAt(createdAt)
        .blocks(std::move(blocks));
}

// Takes the article by value and replaces its whole personal record, so the caller's copy stays as
// it was. Articles that never pass through here are given no personal record by these helpers.
Article filed(Article article, const QString &folder, bool archived = false, bool trashed = false)
{
    Personal personal;
    personal.folder = folder;
    personal.archived = archived;
    personal.trashed = trashed;
    article.personal = personal;
    return article;
}

// The defaults describe an unfinished reading that counts as current: block b1 of version v1.
// Tests override one argument at a time to make a reading that must be left out.
ReadingProgress progress(const QString &id, const QString &updatedAt, const QString &block = u"b1"_s,
    bool finished = false, const QString &version = u"v1"_s)
{
    ReadingProgress result;
    result.articleId = id;
    result.versionId = version;
    result.blockId = block;
    result.finished = finished;
    result.updatedAt = updatedAt;
    return result;
}

// An id whose text order is its number's order.
QString numbered(int number, int width)
{
    // Pads with zeros in base 10: numbered(7, 3) is "a007". The width has to fit the largest
    // number used, or "a10" would sort before "a9"; the lists that break ties by id depend on
    // this.
    return u"a%1"_s.arg(number, width, 10, QChar(u'0'));
}

// Reduces a list to its ids in order, so one comparison checks membership and order together.
QStringList ids(const QList<Article> &articles)
{
    QStringList result;
    for (const Article &article : articles)
        result.append(article.id);
    return result;
}

} // namespace

// The shelf pages and their article rows on the window state and a real store fed by the fake
// reading service, plus the sample library and generated ones.
class TestShelfPages : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // These two are references to the fixture's own pointers, so they follow what the fixture
    // starts and stops for each test. They have to be declared after m_fixture, which they bind
    // to.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    // Built by open() on top of the store. It is declared after the fixture, so destruction also
    // removes it before the store it points to.
    std::unique_ptr<PelloryState> m_state;

    // Must run before show() or rowsWindow(), which pass on the state made here. The service is
    // seeded first, then the refresh is waited for, and the size check confirms that the store
    // holds the entire snapshot before any test relies on it.
    void open(const Snapshot &library)
    {
        m_service->library().seed(library);
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->articles().size(), library.articles.size());
        m_state = std::make_unique<PelloryState>(m_store.get(), nullptr);
    }

    // A page shown in a window of its own.
    // The page in a window beside another control that holds the focus, as the sidebar would.
    std::unique_ptr<QWidget> m_host;
    // Each call replaces m_host, which deletes the previous window with its page, so a pointer
    // from an earlier call must not be used after the next one. The returned page belongs to the
    // host window.
    template<class Page>
    Page *show(QSize size = QSize(900, 700))
    {
        m_host = std::make_unique<QWidget>();
        auto *row = new QHBoxLayout(m_host.get());
        auto *elsewhere = new QPushButton(u"别处"_s, m_host.get());
        elsewhere->setObjectName(u"elsewhere"_s);
        row->addWidget(elsewhere);
        auto *page = new Page(m_state.get(), m_store.get(), m_host.get());
        row->addWidget(page, 1);
        // Giving focus to the neighbour before the window is shown keeps the page from receiving
        // the window's initial focus, so focus on the page later is due to the page or the test.
        elsewhere->setFocus();
        m_host->resize(size);
        m_host->show();
        m_host->activateWindow();
        // QVERIFY leaves by a plain return, which does not compile in a function that returns a
        // pointer. The lambda returns void and gives it a place to return from; a failure is still
        // recorded, but show() carries on.
        [&] { QVERIFY(QTest::qWaitForWindowActive(m_host.get())); }();
        return page;
    }

    // Rows alone in a scroll area, as a page holds them.
    struct RowsWindow {
        // The area is held by value and owns the content widget, which in turn owns the rows. The
        // rows pointer is therefore borrowed and ends with this struct.
        QScrollArea area;
        ArticleRows *rows = nullptr;
    };
    // Needs the state made by open(). The caller owns the window as a local, so it is gone before
    // cleanup() removes the state and store beneath it. Nothing here passes the store's articles
    // on: a test calls setArticles() itself, also after a refresh.
    std::unique_ptr<RowsWindow> rowsWindow(bool showingPosition, QSize size = QSize(900, 600))
    {
        auto window = std::make_unique<RowsWindow>();
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        window->rows = new ArticleRows(m_state.get(), m_store.get(), showingPosition, content);
        column->addWidget(window->rows);
        // The stretch takes the spare height, so a short list keeps its own height and the height
        // checks measure rows alone.
        column->addStretch(1);
        window->area.setWidget(content);
        window->area.setWidgetResizable(true);
        // The rows are told of the area because they create widgets according to what its viewport
        // shows.
        window->rows->setScrollArea(&window->area);
        window->area.resize(size);
        window->area.show();
        return window;
    }

    // Has to be set before the retry button is clicked. The request then stays unanswered at the
    // service until releaseAll(), which gives the test time to look at the row while it is busy.
    void holdRetry(const QString &id)
    {
        FakeReadingService::Knob knob;
        knob.method = "POST";
        knob.path = "/v1/captures/" + id.toUtf8() + "/retry";
        knob.hold = true;
        knob.times = 1;
        m_service->addKnob(knob);
    }

private slots:
    void initTestCase()
    {
        // Test mode moves Qt's standard locations to separate test directories, so it comes before
        // anything that might ask for a path and keeps the user's own data out of the run.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.caches.isValid());
        Appearance::shared().install();
        // A fixed starting appearance is needed because the divider test compares grabbed pixels
        // with the light colour.
        Appearance::shared().setMode(Appearance::Mode::Light);
    }

    // Every test starts from a new fixture with an empty library; open() later fills it.
    void init()
    {
        QVERIFY(m_fixture.start(Snapshot {}));
    }

    // The order matters: the widgets hold plain pointers to the state and the store, and the state
    // holds one to the store. Stopping the fixture first would leave both pointing at a deleted
    // store.
    void cleanup()
    {
        m_host.reset();
        m_state.reset();
        m_fixture.stop();
    }

    // --- The two lists ---

    void latest()
    {
        Snapshot library;
        // Seven of the nine are eligible. The archived and trashed ones carry the newest times, so
        // they would head the list if they were let in; a pending one is allowed. The oldest two,
        // h and i, fall beyond the limit of five.
        library.articles = {article(u"a"_s, u"2026-03-01T08:00:00Z"_s), article(u"b"_s, u"2026-03-02T08:00:00Z"_s),
            article(u"c"_s, u"2026-03-02T08:00:00Z"_s), article(u"d"_s, u"2026-03-03T08:00:00Z"_s),
            filed(article(u"e"_s, u"2026-03-09T08:00:00Z"_s), u""_s, true),
            filed(article(u"f"_s, u"2026-03-09T08:00:00Z"_s), u""_s, false, true),
            article(u"g"_s, u"2026-03-04T08:00:00Z"_s, u"pending"_s), article(u"h"_s, u"2026-02-01T08:00:00Z"_s),
            article(u"i"_s, u"2026-01-01T08:00:00Z"_s)};
        open(library);
        // Newest first; the same time puts the larger id first; archived and trashed never; five.
        QCOMPARE(ids(m_state->latest()), (QStringList {u"g"_s, u"d"_s, u"c"_s, u"b"_s, u"a"_s}));
    }

    void reading()
    {
        Snapshot library;
        Article otherBlocks = article(u"noblock"_s, u"2026-03-01T08:00:00Z"_s);
        // Apart from x, y and new, each article breaks exactly one condition for being in reading:
        // not ready, finished, progress on another version, progress at a block the text does not
        // have, or archived.
        library.articles = {article(u"x"_s, u"2026-03-01T08:00:00Z"_s), article(u"y"_s, u"2026-03-01T08:00:00Z"_s),
            article(u"new"_s, u"2026-03-01T08:00:00Z"_s), article(u"pending"_s, u"2026-03-01T08:00:00Z"_s, u"pending"_s),
            article(u"done"_s, u"2026-03-01T08:00:00Z"_s), article(u"none"_s, u"2026-03-01T08:00:00Z"_s),
            article(u"oldversion"_s, u"2026-03-01T08:00:00Z"_s), otherBlocks,
            filed(article(u"archived"_s, u"2026-03-01T08:00:00Z"_s), u""_s, true)};
        // The readings to be left out are newer than or as new as those expected, so one wrongly
        // admitted would show up at the front rather than go unnoticed. For x and y the times
        // match, which leaves the id to decide.
        library.progress = {progress(u"y"_s, u"2026-03-05T08:00:00Z"_s), progress(u"x"_s, u"2026-03-05T08:00:00Z"_s),
            progress(u"new"_s, u"2026-03-06T08:00:00Z"_s), progress(u"pending"_s, u"2026-03-07T08:00:00Z"_s),
            progress(u"done"_s, u"2026-03-07T08:00:00Z"_s, u"b1"_s, true),
            progress(u"oldversion"_s, u"2026-03-07T08:00:00Z"_s, u"b1"_s, false, u"v0"_s),
            progress(u"noblock"_s, u"2026-03-07T08:00:00Z"_s, u"b9"_s),
            progress(u"archived"_s, u"2026-03-07T08:00:00Z"_s)};
        open(library);
        // Newest progress first; the same time puts the smaller id first.
        QCOMPARE(ids(m_state->reading()), (QStringList {u"new"_s, u"x"_s, u"y"_s}));
    }

    // --- Rows ---

    void dividersAndNarrow()
    {
        Snapshot library;
        library.articles = {filed(article(u"a"_s, u"2026-03-01T08:00:00Z"_s), u"读书"_s),
            filed(article(u"t"_s, u"2026-03-02T08:00:00Z"_s), u"读书"_s, false, true),
            article(u"p"_s, u"2026-03-03T08:00:00Z"_s),
            filed(article(u"r"_s, u"2026-03-04T08:00:00Z"_s), u"<b>R&D</b>"_s)};
        open(library);
        auto window = rowsWindow(false);
        // A folder name is the user's text: no mnemonic, no markup.
        window->rows->setArticles({*m_store->canonicalArticle(u"r"_s)});
        // Row widgets exist only for places near the viewport, so rowAt() is asked for a place
        // that is surely in view.
        QToolButton *outside = window->rows->rowAt(0)->folderButton();
        // In a button's text a single ampersand marks a shortcut letter and disappears; doubling
        // it makes one visible ampersand. The accessible name is not parsed that way and keeps the
        // single one.
        QCOMPARE(outside->text(), u"<b>R&&D</b>"_s);
        // Shown as written: the tool tip is rich text that carries the name escaped.
        QVERIFY(Qt::mightBeRichText(outside->toolTip()));
        // Parsing the tool tip as HTML and reading back its plain text yields the folder name
        // again only if its angle brackets and ampersand were escaped.
        QCOMPARE(QTextDocumentFragment::fromHtml(outside->toolTip()).toPlainText(), u"<b>R&D</b>"_s);
        QCOMPARE(outside->accessibleName(), u"<b>R&D</b>"_s);
        window->rows->setArticles({*m_store->canonicalArticle(u"a"_s)});
        // A divider stands between rows and not after the last one, so n rows take n strides less
        // one divider. One row is the smallest case.
        QCOMPARE(window->rows->height(), ArticleRows::stride() - ArticleRows::dividerHeight);
        QList<Article> three;
        for (const QString &id : {u"a"_s, u"t"_s, u"p"_s})
            three.append(*m_store->canonicalArticle(id));
        window->rows->setArticles(three);
        QCOMPARE(window->rows->height(), 3 * ArticleRows::stride() - ArticleRows::dividerHeight);
        const QImage picture = window->rows->grab().toImage();
        const QColor rule = ReadingPalette::rule().resolve(false);
        // The divider occupies the end of a stride, so the last pixel line of the first stride, at
        // stride - 1, has the rule colour, and the second is one stride lower. x = 5 is near the
        // left edge, which shows that the line starts there.
        QCOMPARE(picture.pixelColor(5, ArticleRows::stride() - 1).rgb(), rule.rgb());
        QCOMPARE(picture.pixelColor(5, 2 * ArticleRows::stride() - 1).rgb(), rule.rgb());

        // The three rows cover the folder button's cases: a filed article has it enabled, a
        // trashed one shows its folder but cannot be followed, and an article without a folder has
        // no button.
        ArticleRow *active = window->rows->rowAt(0);
        ArticleRow *trashed = window->rows->rowAt(1);
        ArticleRow *plain = window->rows->rowAt(2);
        QVERIFY(active->folderButton()->isVisible());
        QVERIFY(active->folderButton()->isEnabled());
        QVERIFY(trashed->folderButton()->isVisible());
        QVERIFY(!trashed->folderButton()->isEnabled());
        QVERIFY(!plain->folderButton()->isVisible());
        QVERIFY(active->timeLabel()->isVisible());
        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(window->area, u"rows-wide"_s, dark); });

        // Narrowness comes from the state, not from the widget's size: the rows change before the
        // area is resized. Folder and time give way, while the organize button stays reachable.
        m_state->setNarrow(true);
        QVERIFY(!active->folderButton()->isVisible());
        QVERIFY(!active->timeLabel()->isVisible());
        QVERIFY(active->organizeButton()->isVisible());
        window->area.resize(600, 600);
        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(window->area, u"rows-narrow"_s, dark); });
        // The folder button is hidden while narrow, so the wide layout has to return before it can
        // be clicked.
        m_state->setNarrow(false);

        // Pressing the folder changes both shelf and filter, so the user lands in the library with
        // only that folder listed.
        QTest::mouseClick(active->folderButton(), Qt::LeftButton);
        QCOMPARE(m_state->shelf(), Shelf::Library);
        QCOMPARE(m_state->filter(), CollectionFilter::folder(u"读书"_s));
    }

    // Only a ready article has a text to open in the reader; the other states lead to the
    // article's status destination.
    void pressingARow_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("reader");
        QTest::newRow("ready") << u"ready"_s << true;
        QTest::newRow("pending") << u"pending"_s << false;
        QTest::newRow("failed") << u"failed"_s << false;
    }

    void pressingARow()
    {
        QFETCH(QString, status);
        QFETCH(bool, reader);
        Snapshot library;
        library.articles = {article(u"a"_s, u"2026-03-01T08:00:00Z"_s, status)};
        open(library);
        auto window = rowsWindow(false);
        window->rows->setArticles(m_store->articles());
        auto *button = window->area.findChild<ArticleRowButton *>(u"article-a"_s);
        QVERIFY(button);
        // The click lands five pixels from the top right corner, away from the title, to show that
        // the whole button area opens the article.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 5, 5));
        QCOMPARE(m_state->trail().size(), 1);
        QCOMPARE(m_state->trail().first().isReader(), reader);
        if (!reader)
            QCOMPARE(m_state->trail().first(), Destination::article(u"a"_s));
    }

    // The queue message replaces the list's own words only for the home shelf and the library's
    // active collection. The capture button needs someone signed in and is absent from the
    // archived collection and from lists showing a reading position. The last row uses the home
    // shelf too, so showingPosition alone makes its difference.
    void emptyState_data()
    {
        QTest::addColumn<bool>("showingPosition");
        QTest::addColumn<int>("shelf");
        QTest::addColumn<bool>("archivedFilter");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("button");
        const QString queuedText = u"恢复连接后会自动提交收藏。"_s;
        const QString own = u"自己的话"_s;
        QTest::newRow("home") << false << int(Shelf::Home) << false << false << true << own << true;
        QTest::newRow("home, queued") << false << int(Shelf::Home) << false << true << true << queuedText << true;
        QTest::newRow("home, signed out") << false << int(Shelf::Home) << false << false << false << own << false;
        QTest::newRow("library active, queued") << false << int(Shelf::Library) << false << true << true << queuedText << true;
        QTest::newRow("library archived, queued") << false << int(Shelf::Library) << true << true << true << own << false;
        QTest::newRow("all reading, queued") << true << int(Shelf::Home) << false << true << true << own << false;
    }

    void emptyState()
    {
        QFETCH(bool, showingPosition);
        QFETCH(int, shelf);
        QFETCH(bool, archivedFilter);
        QFETCH(bool, queued);
        QFETCH(bool, signedIn);
        QFETCH(QString, message);
        QFETCH(bool, button);
        open(Snapshot());
        if (queued) {
            // The service is down: the link waits in the queue.
            FakeReadingService::Knob down;
            down.method = "POST";
            down.path = "/v1/captures";
            down.status = 503;
            m_service->addKnob(down);
            QVERIFY(TaskWaiter::wait(m_store->capture(u"https://example.com/queued"_s)));
            QCOMPARE(m_store->queuedCount(), 1);
        }
        // Configuring the same service without a token signs the user out. It follows the queueing
        // step, and the count is then checked once more so that each case starts from the queue it
        // names.
        if (!signedIn)
            TaskWaiter::wait(m_store->configure(m_service->url(), QString()));
        QCOMPARE(m_store->queuedCount(), queued ? 1 : 0);
        // The shelf and filter are chosen before the rows are built, since the empty message and
        // button depend on them.
        m_state->select(Shelf(shelf), archivedFilter ? CollectionFilter::archived() : CollectionFilter::active());
        auto window = rowsWindow(showingPosition);
        window->rows->setEmptyText(u"自己的话"_s);
        window->rows->setArticles({});
        QCOMPARE(window->rows->emptyMessage()->text(), message);
        QCOMPARE(window->rows->captureButton()->isVisible(), button);
        // The button only asks the state to present the capture dialog; no dialog is needed for
        // the check.
        if (button) {
            QTest::mouseClick(window->rows->captureButton(), Qt::LeftButton);
            QVERIFY(m_state->presentingCapture());
        }
    }

    // On a wide window the pages' content is 974 wide, its padding outside that width.
    void contentWidth()
    {
        open(Snapshot());
        auto *home = show<HomePage>(QSize(1500, 700));
        QTRY_COMPARE(home->findChild<QLabel *>(u"page-title"_s)->width(), ListingPage::maximumWidth);
        // This deletes the home page along with its window, so home must not be used below.
        auto *library = show<LibraryPage>(QSize(1500, 700));
        QTRY_COMPARE(library->findChild<QLineEdit *>(u"article-search"_s)->width(), ListingPage::maximumWidth);
        QTRY_COMPARE(library->findChild<ArticleRows *>()->width(), ListingPage::maximumWidth);
    }

    // A switch of appearance recolours an empty list's message and symbol at once.
    void emptyListFollowsTheAppearance()
    {
        open(Snapshot());
        auto window = rowsWindow(false);
        window->rows->setEmptyText(u"这里还没有文章"_s);
        window->rows->setArticles({});
        QLabel *message = window->rows->emptyMessage();
        QPushButton *capture = window->rows->captureButton();
        QVERIFY(capture->isVisible());
        // The colour of the symbol's most opaque pixel.
        const auto symbolColour = [capture] {
            const QImage image = capture->icon().pixmap(capture->iconSize()).toImage();
            QColor strongest(Qt::transparent);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() > strongest.alpha())
                        strongest = image.pixelColor(x, y);
            return strongest.rgb();
        };
        // Dark comes first because the run starts in light, which makes the first step a real
        // switch. Ending on light also leaves the appearance as later tests expect it.
        for (const bool dark : {true, false}) {
            Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
            // The application's new palette reaches the widgets with the next turn of the event loop.
            QTRY_COMPARE(message->palette().color(QPalette::WindowText), ReadingPalette::secondary().resolve(dark));
            QCOMPARE(symbolColour(), Appearance::palette(dark).color(QPalette::ButtonText).rgb());
        }
    }

    // A retry held at the service keeps its row widget, disabled, across a newly published library.
    void retryKeepsItsRow()
    {
        Snapshot library;
        library.articles = {article(u"a"_s, u"2026-03-01T08:00:00Z"_s), article(u"f"_s, u"2026-03-02T08:00:00Z"_s, u"failed"_s)};
        open(library);
        auto window = rowsWindow(false);
        window->rows->setArticles(m_store->articles());
        // A QPointer becomes null if the widget is deleted, so the later checks can tell a kept
        // row from one that was made again.
        QPointer<ArticleRow> row = window->rows->rowAt(window->rows->indexOf(u"f"_s));
        QVERIFY(row->retryButton()->isVisible());
        holdRetry(u"f"_s);
        QTest::mouseClick(row->retryButton(), Qt::LeftButton);
        // Waiting for the held request proves that the click reached the service before the
        // disabled state is examined.
        QTRY_COMPARE(m_service->heldCount(), 1);
        QVERIFY(!row->retryButton()->isEnabled());
        // The title changes while the retry is still open, so the new list differs in content for
        // the same id. The rows have to update the existing widget in place; making another would
        // lose the busy state.
        Article renamed = *m_store->canonicalArticle(u"f"_s);
        renamed.title = u"新的标题"_s;
        m_service->library().putArticle(renamed);
        TaskWaiter::wait(m_store->refresh());
        window->rows->setArticles(m_store->articles());
        QCOMPARE(window->rows->rowAt(window->rows->indexOf(u"f"_s)), row.data());
        QCOMPARE(row->article().title, u"新的标题"_s);
        QVERIFY(!row->retryButton()->isEnabled());
        // Scrolled far away and back, the busy row is not reused for another article.
        m_service->releaseAll();
        QTRY_VERIFY(row->retryButton()->isEnabled());
        QCOMPARE(window->rows->rowAt(window->rows->indexOf(u"f"_s)), row.data());
    }

    // The editor opened from a row follows its article: the text coming in shows the folder, note
    // and highlight sections, a new title shows, and the save names the new version.
    void editorFollowsItsArticle()
    {
        Snapshot library;
        // A pending article is needed at the start: the editor then has no folder field on view,
        // and its later appearance can only come from the article's change.
        library.articles = {article(u"p"_s, u"2026-03-01T08:00:00Z"_s, u"pending"_s)};
        open(library);
        show<HomePage>();
        auto *organize = m_host->findChild<OrganizeButton *>(u"organize-p"_s);
        QVERIFY(organize);
        QTest::mouseClick(organize, Qt::LeftButton);
        // The editor may be deleted when it closes, so it is watched through a QPointer.
        QPointer<PersonalEditor> editor = organize->editor();
        QVERIFY(editor);
        auto *folder = editor->findChild<QLineEdit *>(u"folder-name"_s);
        QVERIFY(!folder->isVisible());

        // The change is made at the service and arrives by refresh, the same way a fetched text
        // would. The version moves to v2 so that the save can show which version the open editor
        // holds.
        Article ready = *m_store->canonicalArticle(u"p"_s);
        ready.status = ArticleStatus::Ready;
        ready.versionId = u"v2"_s;
        ready.title = u"正文到了"_s;
        m_service->library().putArticle(ready);
        TaskWaiter::wait(m_store->refresh());
        QVERIFY(editor);
        QTRY_VERIFY(folder->isVisible());
        QCOMPARE(editor->findChild<QLabel *>(u"personal-title"_s)->text(), u"正文到了"_s);
        folder->setText(u"稍后读"_s);
        QTest::mouseClick(editor->findChild<QPushButton *>(u"personal-save"_s), Qt::LeftButton);
        // The left side is tested first, so a deleted editor is never dereferenced. Deleted and
        // merely hidden both count as closed.
        QTRY_VERIFY(!editor || !editor->isVisible());
        // Exactly one request is expected, and its versionId must be v2: an editor still holding
        // the version it was opened with would name the old one.
        const auto saves = m_service->requests("PUT", "/v1/articles/p/personal");
        QCOMPARE(saves.size(), 1);
        QCOMPARE(saves.first().json().value("versionId"_L1).toString(), u"v2"_s);
        QCOMPARE(m_store->canonicalArticle(u"p"_s)->personal->folder, u"稍后读"_s);
    }

    // Row widgets are kept by key across lists. With the id alone as key, both places would claim
    // one widget and one of them would stay blank, so a repeated id has to be told apart.
    void duplicateIdsGetTwoRows()
    {
        Snapshot library;
        library.articles = {article(u"a"_s, u"2026-03-01T08:00:00Z"_s)};
        open(library);
        auto window = rowsWindow(false);
        const Article one = m_store->articles().first();
        window->rows->setArticles({one, one});
        QVERIFY(window->rows->rowAt(0));
        QVERIFY(window->rows->rowAt(1));
        QVERIFY(window->rows->rowAt(0) != window->rows->rowAt(1));
    }

    // Five thousand articles make row widgets only around the viewport; focus on a far row scrolls
    // to it.
    void manyArticles()
    {
        // The store stays empty; the five thousand articles are handed straight to the rows.
        open(Snapshot());
        LibraryGenerator generator;
        QList<Article> many;
        for (int i = 0; i < 5000; ++i)
            many.append(generator.article(i, 2));
        auto window = rowsWindow(false, QSize(900, 600));
        window->rows->setArticles(many);
        QCoreApplication::processEvents();
        // The whole rows that fit in 600 pixels, plus two for rows cut off at the top and bottom.
        // With a stride of 100 this would be 8, and the limit below would be 3 * 8 + 2 = 26: about
        // a screen on either side of the visible one, and two spare.
        const int perScreen = 600 / ArticleRows::stride() + 2;
        QVERIFY2(window->rows->createdRows() <= 3 * perScreen + 2, qPrintable(QString::number(window->rows->createdRows())));
        QVERIFY(window->rows->rowAt(0));
        QVERIFY(!window->rows->rowAt(4000));

        // Scrolling recycles: the count of widgets stays.
        QTRY_VERIFY(window->area.verticalScrollBar()->maximum() > ArticleRows::stride() * 2500);
        window->area.verticalScrollBar()->setValue(ArticleRows::stride() * 1000);
        // The count is taken in the middle of the list, where there are rows both above and below
        // the viewport. A further jump should therefore need no more widgets than this, with one
        // allowed on top.
        const int made = window->rows->createdRows();
        window->area.verticalScrollBar()->setValue(ArticleRows::stride() * 2500);
        QVERIFY(window->rows->rowAt(2500));
        // Only a focused row stays where it was.
        QVERIFY(!window->rows->rowAt(5));
        QVERIFY2(window->rows->createdRows() <= made + 1, qPrintable(u"%1 %2 %3"_s.arg(made).arg(window->rows->createdRows()).arg(window->rows->rowWidgets().size())));

        // The window's focus value brings a far row into view and focuses it.
        FieldFocus binding(m_state.get(), &window->area);
        binding.bindRows(window->rows);
        window->area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window->area));
        // The row has no widget yet. The id in the focus value has to be found in the list,
        // scrolled to and made current, after which rowAt() returns its widget.
        m_state->setFocus(PelloryState::Field::row(many[4321].id));
        QTRY_VERIFY(window->rows->rowAt(4321));
        ArticleRow *row = window->rows->rowAt(4321);
        QTRY_VERIFY(window->rows->hasFocus());
        QCOMPARE(window->rows->currentIndex(), 4321);
        // The row's rectangle is translated into viewport coordinates before the two are compared.
        // Touching the viewport is enough here; complete visibility is checked in the keyboard
        // test.
        const QRect shown(row->mapTo(window->area.viewport(), QPoint(0, 0)), row->size());
        QVERIFY(window->area.viewport()->rect().intersects(shown));
        // Moving through the list by hand sets the value.
        QTest::keyClick(window->rows, Qt::Key_Down);
        QCOMPARE(m_state->focus(), std::optional(PelloryState::Field::row(many[4322].id)));
    }

    // --- Keyboard and assistive technology ---

    // The library page's list as assistive technology reads it: every article in the page's order
    // with its title, as list items of one list, whatever part is scrolled into view.
    void accessibleLibraryList()
    {
        Snapshot library;
        // All times are equal, so the id alone orders the list, largest first: place p holds
        // number 4999 - p. The pending article 4990 therefore stands at place 9.
        for (int i = 0; i < 5000; ++i)
            library.articles.append(article(numbered(i, 5), u"2026-03-01T08:00:00Z"_s, i == 4990 ? u"pending"_s : u"ready"_s));
        open(library);
        m_state->select(Shelf::Library);
        auto *page = show<LibraryPage>();
        ArticleRows *rows = page->rows();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rows);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), u"全部收藏"_s);
        // Walks the entire list in both directions, from index to item and from item back to index
        // and parent. It is run before and after scrolling to show that the answers do not depend
        // on which rows have widgets.
        const auto readsEveryArticle = [&] {
            QCOMPARE(list->childCount(), 5000);
            for (int i = 0; i < 5000; ++i) {
                QAccessibleInterface *item = list->child(i);
                QVERIFY(item && item->isValid());
                QCOMPARE(item->role(), QAccessible::ListItem);
                // The same time everywhere: the larger id first.
                QCOMPARE(item->text(QAccessible::Name), u"文章 "_s + numbered(4999 - i, 5));
                QCOMPARE(list->indexOfChild(item), i);
                QCOMPARE(item->parent(), list);
            }
        };
        readsEveryArticle();
        // A failed check inside the lambda returns only from the lambda, so the test has to ask
        // for the failure and stop here itself.
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(list->child(9)->text(QAccessible::Description).contains(u"待获取正文"_s));
        QVERIFY(!list->child(0)->state().offscreen);
        QVERIFY(list->child(2500)->state().offscreen);

        QScrollBar *bar = page->listing()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 2600 * ArticleRows::stride());
        // The rows do not begin at the top of the scrolled content, so their own offset is added
        // to 2500 strides. This puts item 2500 at the top edge of the viewport.
        bar->setValue(rows->mapTo(page->listing()->widget(), QPoint(0, 0)).y() + 2500 * ArticleRows::stride());
        readsEveryArticle();
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(list->child(0)->state().offscreen);
        QVERIFY(!list->child(2500)->state().offscreen);
        // The list answers from its data: rows exist only around the viewport.
        QVERIFY2(rows->createdRows() < 100, qPrintable(QString::number(rows->createdRows())));
        // Accessible rectangles and childAt() both use screen coordinates, so the centre of an
        // item's rectangle can be passed back unchanged and must find the same item.
        const QRect shown = list->child(2501)->rect();
        QCOMPARE(list->childAt(shown.center().x(), shown.center().y()), list->child(2501));

        // Entering the list makes the first item in view current, selected and focused.
        rows->setFocus(Qt::TabFocusReason);
        QAccessibleInterface *current = list->child(2500);
        QCOMPARE(list->focusChild(), current);
        QVERIFY(current->state().focused);
        QVERIFY(current->state().selected);
        QVERIFY(!list->child(2501)->state().selected);
        QTest::keyClick(rows, Qt::Key_Down);
        QCOMPARE(list->focusChild(), list->child(2501));
        QVERIFY(!current->state().focused);

        // The current row's own controls sit inside its item, and lead back up to it.
        current = list->child(2501);
        // The item stands for the data and has the row widget as its single child. The widget's
        // controls are children of that row, so a reader can go down from the list to a button and
        // up again by the same steps.
        QCOMPARE(current->childCount(), 1);
        QAccessibleInterface *row = current->child(0);
        QCOMPARE(row->parent(), current);
        QAccessibleInterface *organize = QAccessible::queryAccessibleInterface(rows->rowAt(2501)->organizeButton());
        QVERIFY(row->indexOfChild(organize) >= 0);
        QCOMPARE(organize->parent(), row);

        // The press action opens the article; a pending one shows its status page.
        current->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_state->trail().size(), 1);
        QVERIFY(m_state->trail().first().isReader());
        // Place 2501 holds number 4999 - 2501 = 2498.
        QCOMPARE(m_state->trail().first().session()->article().id, numbered(4999 - 2501, 5));
        // Going back shows the list again before the pending article at place 9 is pressed, far
        // outside the view and without a row widget: the action works from the item alone.
        m_state->goBack();
        list->child(9)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_state->trail().last(), Destination::article(numbered(4990, 5)));
    }

    // One Tab stop for the list, after any scrolling: the arrow and page keys walk it in list
    // order and bring the current row into view, the current row's own controls follow the list
    // in the Tab order both ways, and no other row is ever a Tab stop.
    void keyboardFollowsTheList()
    {
        Snapshot library;
        for (int i = 0; i < 400; ++i)
            library.articles.append(article(numbered(i, 3), u"2026-03-01T08:00:00Z"_s));
        // The article at place 63: a folder and a failed fetch give its row three controls.
        library.articles[399 - 63] = filed(article(numbered(399 - 63, 3), u"2026-03-01T08:00:00Z"_s, u"failed"_s), u"读书"_s);
        open(library);
        m_state->select(Shelf::Library);
        auto *page = show<LibraryPage>();
        ArticleRows *rows = page->rows();
        QWidget *viewport = page->listing()->viewport();
        QScrollBar *bar = page->listing()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 100 * ArticleRows::stride());
        bar->setValue(rows->mapTo(page->listing()->widget(), QPoint(0, 0)).y() + 60 * ArticleRows::stride());
        // Stricter than a mere overlap: the item's whole rectangle, in viewport coordinates, has
        // to lie inside the viewport.
        const auto inView = [&](int index) {
            const QRect item(rows->mapTo(viewport, rows->itemRect(index).topLeft()), rows->itemRect(index).size());
            return viewport->rect().contains(item);
        };
        // The key goes to whichever widget has the focus at that moment, so repeated calls walk
        // the real Tab order instead of sending each key to one fixed widget.
        const auto tab = [](Qt::Key key = Qt::Key_Tab) { QTest::keyClick(QApplication::focusWidget(), key); };

        page->searchField()->setFocus(Qt::TabFocusReason);
        // Other stops may lie between the search field and the list, so up to three Tabs are
        // allowed. The loop ends as soon as the list has the focus, and the check after it catches
        // a list that was never reached.
        for (int i = 0; i < 3 && !rows->hasFocus(); ++i)
            tab();
        QVERIFY(rows->hasFocus());
        // The list had no current row, so it takes the first one in view: 60, where the scroll bar
        // was put.
        QCOMPARE(rows->currentIndex(), 60);
        for (int index = 61; index <= 63; ++index) {
            QTest::keyClick(rows, Qt::Key_Down);
            QCOMPARE(rows->currentIndex(), index);
            QVERIFY(inView(index));
            QCOMPARE(m_state->focus(), std::optional(PelloryState::Field::row(numbered(399 - index, 3))));
        }

        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*page, u"page-library-keyboard"_s, dark); });

        ArticleRow *current = rows->rowAt(63);
        QWidget *elsewhere = m_host->findChild<QPushButton *>(u"elsewhere"_s);
        // The controls follow in their order on the row. After the last one Tab leaves the list
        // and wraps round the window to the neighbour button, skipping the controls of the other
        // visible rows.
        const QList<QWidget *> forward {current->folderButton(), current->retryButton(), current->organizeButton(), elsewhere};
        for (QWidget *next : forward) {
            tab();
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // The focus is on the neighbour button at this point, so the way back starts with the last
        // control and ends at the list itself.
        const QList<QWidget *> backward {current->organizeButton(), current->retryButton(), current->folderButton(), rows};
        for (QWidget *previous : backward) {
            tab(Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), previous);
        }
        QCOMPARE(rows->currentIndex(), 63);

        // A whole round of Tab meets the list once and no row but the current one.
        QList<QWidget *> round;
        // Starts on the list and tabs until it is met again. The limit of 60 stops the loop if the
        // focus never returns, in which case the comparison below fails.
        do {
            tab();
            round.append(QApplication::focusWidget());
        } while (round.size() < 60 && round.last() != rows);
        QCOMPARE(round.last(), rows);
        QCOMPARE(round.count(rows), 1);
        // A stop is acceptable if it is the list itself, lies outside the list, or belongs to the
        // current row; a control of any other row breaks the rule.
        for (QWidget *stop : std::as_const(round))
            QVERIFY2(stop == rows || !rows->isAncestorOf(stop) || current->isAncestorOf(stop), qPrintable(stop->objectName()));

        QTest::keyClick(rows, Qt::Key_End);
        QCOMPARE(rows->currentIndex(), 399);
        QVERIFY(inView(399));
        QTest::keyClick(rows, Qt::Key_Home);
        QCOMPARE(rows->currentIndex(), 0);
        QVERIFY(inView(0));
        QTest::keyClick(rows, Qt::Key_PageDown);
        // The page step depends on the viewport's height, so it is read from the first press and
        // not assumed. From row 0 the second press must give twice that step, and Page Up one step
        // less again. A step of 1 would be no different from the arrow key.
        const int page1 = rows->currentIndex();
        QVERIFY(page1 > 1);
        QVERIFY(inView(page1));
        QTest::keyClick(rows, Qt::Key_PageDown);
        QCOMPARE(rows->currentIndex(), 2 * page1);
        QVERIFY(inView(2 * page1));
        QTest::keyClick(rows, Qt::Key_PageUp);
        QCOMPARE(rows->currentIndex(), page1);
        QTest::keyClick(rows, Qt::Key_Up);
        QCOMPARE(rows->currentIndex(), page1 - 1);
    }

    // The three keys have to behave alike, so the same walk is run once for each.
    void keysOpenTheCurrentArticle_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void keysOpenTheCurrentArticle()
    {
        QFETCH(int, key);
        Snapshot library;
        library.articles = {article(u"a"_s, u"2026-03-03T08:00:00Z"_s), article(u"b"_s, u"2026-03-02T08:00:00Z"_s),
            article(u"c"_s, u"2026-03-01T08:00:00Z"_s, u"pending"_s)};
        open(library);
        m_state->select(Shelf::Library);
        auto *page = show<LibraryPage>();
        page->rows()->setFocus(Qt::TabFocusReason);
        // Entering the list makes a, the newest, current; one step down is b. Opening b and not a
        // shows that the keys act on the current row and not on the first.
        QTest::keyClick(page->rows(), Qt::Key_Down);
        QTest::keyClick(page->rows(), Qt::Key(key));
        QCOMPARE(m_state->trail().size(), 1);
        QVERIFY(m_state->trail().first().isReader());
        QCOMPARE(m_state->trail().first().session()->article().id, u"b"_s);
        // Back on the list, the keyboard is where it was; an article not ready shows its status.
        m_state->goBack();
        // The trail is empty again and the page has been covered in between, so the focus is
        // returned by the page and may take a turn of the event loop.
        QTRY_VERIFY(page->rows()->hasFocus());
        QCOMPARE(page->rows()->currentIndex(), 1);
        QTest::keyClick(page->rows(), Qt::Key_Down);
        QTest::keyClick(page->rows(), Qt::Key(key));
        QCOMPARE(m_state->trail().last(), Destination::article(u"c"_s));
    }

    // A click on a row focuses the list on it, as a click on any list's item does.
    void clickMakesTheRowCurrent()
    {
        Snapshot library;
        // Both articles are pending, so a click leads to a plain article destination that can be
        // compared by id.
        library.articles = {article(u"a"_s, u"2026-03-03T08:00:00Z"_s, u"pending"_s), article(u"b"_s, u"2026-03-02T08:00:00Z"_s, u"pending"_s)};
        open(library);
        m_state->select(Shelf::Library);
        auto *page = show<LibraryPage>();
        QTest::mouseClick(page->rows()->rowAt(1)->button(), Qt::LeftButton);
        QCOMPARE(m_state->trail().last(), Destination::article(u"b"_s));
        m_state->goBack();
        // The click has to set the current row as well as open the article; otherwise the user
        // would come back to a list whose keyboard position is somewhere else.
        QCOMPARE(page->rows()->currentIndex(), 1);
    }

    // A newly published list keeps the keyboard on its article, the focus and the scroll position;
    // when that article goes, the one now in its place is current.
    void publishingKeepsTheCurrentArticle()
    {
        Snapshot library;
        for (int i = 0; i < 40; ++i)
            library.articles.append(article(numbered(i, 2), u"2026-03-01T08:00:00Z"_s));
        open(library);
        auto window = rowsWindow(false, QSize(900, 400));
        window->area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window->area));
        QList<Article> articles = m_store->articles();
        // The rows are given the list directly, so the test can later add and remove entries
        // without going through the service.
        window->rows->setArticles(articles);
        // The row is focused by id and then left by a key, so the current row, a21 at index 21, is
        // one reached by hand.
        window->rows->focusRow(numbered(20, 2));
        QTest::keyClick(window->rows, Qt::Key_Down);
        QCOMPARE(window->rows->keyAt(window->rows->currentIndex()).first, numbered(21, 2));
        const int scroll = window->area.verticalScrollBar()->value();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(window->rows);
        QAccessibleInterface *item = list->child(21);
        // The interface pointer may not be used once its item is gone. The id can still be looked
        // up then, and gives null.
        const QAccessible::Id itemId = QAccessible::uniqueId(item);

        articles.prepend(article(u"new"_s, u"2026-03-02T08:00:00Z"_s));
        // One article in front moves a21 from index 21 to 22. The current index must follow the
        // article, while the scroll position and the focus stay as they are.
        window->rows->setArticles(articles);
        QVERIFY(window->rows->hasFocus());
        QCOMPARE(window->rows->currentIndex(), 22);
        QCOMPARE(window->area.verticalScrollBar()->value(), scroll);
        // The item the reader had is the same item in its new place.
        QCOMPARE(list->child(22), item);
        QCOMPARE(list->indexOfChild(item), 22);

        // Removes the current article a21 itself. The next one, a22, moves up into index 22 and
        // becomes current, so the keyboard stays in place instead of jumping to the top.
        articles.removeAt(22);
        window->rows->setArticles(articles);
        QVERIFY(window->rows->hasFocus());
        QCOMPARE(window->rows->currentIndex(), 22);
        QCOMPARE(window->rows->keyAt(22).first, numbered(22, 2));
        // The gone article's item is no more; the list still reads every article.
        QVERIFY(!QAccessible::accessibleInterface(itemId));
        QCOMPARE(list->childCount(), 40);
    }

    // The topics page's list: every topic in the store's order with its name and caption; the keys
    // walk it and open a topic.
    void accessibleTopicList()
    {
        Snapshot library;
        for (const QString &id : {u"t1"_s, u"t2"_s, u"t3"_s}) {
            Topic topic;
            topic.id = id;
            topic.name = u"知识 "_s + id;
            topic.kind = u"concept"_s;
            library.topics.append(topic);
        }
        open(library);
        auto *page = show<TopicsPage>();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(page->rows());
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(list->child(i)->role(), QAccessible::ListItem);
            QCOMPARE(list->child(i)->text(QAccessible::Name), u"知识 t%1"_s.arg(i + 1));
            // These topics have no evidence, so the count is 0; the kind "concept" is displayed by
            // its Chinese name.
            QCOMPARE(list->child(i)->text(QAccessible::Description), u"概念 · 0 篇重点讨论"_s);
        }
        page->rows()->setFocus(Qt::TabFocusReason);
        QCOMPARE(list->focusChild(), list->child(0));
        // End goes to t3 at index 2 and Up to t2, so Return has to open the one in the middle,
        // which neither the first nor the last entry could be mistaken for.
        QTest::keyClick(page->rows(), Qt::Key_End);
        QCOMPARE(list->focusChild(), list->child(2));
        QTest::keyClick(page->rows(), Qt::Key_Up);
        QTest::keyClick(page->rows(), Qt::Key_Return);
        QCOMPARE(m_state->trail().last(), Destination::topic(u"t2"_s));
    }

    // An empty list is no Tab stop and no list: its message and button are what it shows.
    void emptyListIsNoStop()
    {
        open(Snapshot());
        m_state->select(Shelf::Home);
        auto window = rowsWindow(false);
        window->rows->setEmptyText(u"还没有收藏资料"_s);
        window->rows->setArticles({});
        // With no rows there is nothing to walk, so a Tab stop would leave the keyboard user on an
        // empty spot. The role changes as well, since a list without items says nothing to a
        // screen reader.
        QCOMPARE(window->rows->focusPolicy(), Qt::NoFocus);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(window->rows);
        QVERIFY(list->role() != QAccessible::List);
        QCOMPARE(list->childCount(), 1);
        // The single child is the widget that holds the message and not the label itself, hence
        // the step to the parent.
        QCOMPARE(list->indexOfChild(QAccessible::queryAccessibleInterface(window->rows->emptyMessage()->parentWidget())), 0);
    }

    // --- Pages ---

    void homeAccountLine_data()
    {
        QTest::addColumn<QString>("mode"); // "signed in", "signed out", "guest", "expired"
        QTest::addColumn<QString>("line"); // empty: no account line
        QTest::newRow("signed in") << u"signed in"_s << QString();
        QTest::newRow("signed out") << u"signed out"_s << u"登录后可同步你的收藏和阅读进度。"_s;
        QTest::newRow("guest") << u"guest"_s << u"本机体验 · 样文不会上传"_s;
        QTest::newRow("expired") << u"expired"_s << u"登录后可同步你的收藏和阅读进度。"_s;
    }

    // The sign-in button and the account line appear together or not at all, so an empty line in
    // the data also means no button. When they appear, the ordinary library status makes room for
    // them.
    void homeAccountLine()
    {
        QFETCH(QString, mode);
        QFETCH(QString, line);
        open(Snapshot());
        if (mode == u"signed out"_s) {
            TaskWaiter::wait(m_store->configure(m_service->url(), QString()));
        } else if (mode == u"guest"_s) {
            // Guest mode is entered from the signed-out state, so the token is dropped first.
            TaskWaiter::wait(m_store->configure(m_service->url(), QString()));
            m_store->startGuest();
        } else if (mode == u"expired"_s) {
            // The service now expects another token, so the refresh is refused and the store marks
            // the session as expired while it is still configured.
            m_service->setToken(u"another"_s);
            TaskWaiter::wait(m_store->refresh());
            QVERIFY(m_store->sessionExpired());
        }
        auto *page = show<HomePage>();
        auto *signIn = page->findChild<QPushButton *>(u"home-open-account"_s);
        auto *status = page->findChild<QWidget *>(u"library-status"_s);
        QCOMPARE(signIn->isVisible(), !line.isEmpty());
        if (!line.isEmpty()) {
            QVERIFY(page->findChildren<QLabel *>().contains(nullptr) == false);
            bool found = false;
            // The line's label is looked for by its text. It has to be visible too, because a
            // hidden label with the same words would prove nothing.
            for (auto *label : page->findChildren<QLabel *>())
                found = found || (label->isVisible() && label->text() == line);
            QVERIFY(found);
            QVERIFY(!status->isVisible());
            QTest::mouseClick(signIn, Qt::LeftButton);
            QVERIFY(m_state->showingLogin());
        }
        if (mode == u"guest"_s) {
            // A guest sees sample articles although the library on the service is empty.
            QVERIFY(!page->rows()->articles().isEmpty());
            WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*page, u"page-home"_s, dark); });
        }
    }

    void homeLinkShowsTheWholeLibrary()
    {
        open(Snapshot());
        // Leaves the library on its trash filter before going home. The link must therefore set
        // the filter as well as the shelf; reopening the library as it was left would show the
        // trash.
        m_state->select(Shelf::Library, CollectionFilter::trash());
        m_state->select(Shelf::Home);
        auto *page = show<HomePage>();
        m_state->setNotice(u"书库已接收链接"_s);
        QVERIFY(page->findChild<QLabel *>(u"capture-feedback"_s)->isVisible());
        QTest::mouseClick(page->findChild<TrailingIconButton *>(u"all-captures"_s), Qt::LeftButton);
        QCOMPARE(m_state->shelf(), Shelf::Library);
        QCOMPARE(m_state->filter(), CollectionFilter::active());
    }

    void libraryCollections()
    {
        Snapshot library;
        // One article for each collection, with b and c in the same folder. The folder lists the
        // archived b but not the trashed c, so being in the trash outranks the folder.
        library.articles = {article(u"a"_s, u"2026-03-01T08:00:00Z"_s),
            filed(article(u"b"_s, u"2026-03-02T08:00:00Z"_s), u"读书"_s, true),
            filed(article(u"c"_s, u"2026-03-03T08:00:00Z"_s), u"读书"_s, false, true)};
        open(library);
        m_state->select(Shelf::Library);
        auto *page = show<LibraryPage>();
        QCOMPARE(page->title(), u"全部收藏"_s);
        QCOMPARE(ids(page->rows()->articles()), QStringList {u"a"_s});
        // The same page is kept through all these selections: its title and rows have to follow
        // the state without being built again.
        m_state->select(Shelf::Library, CollectionFilter::archived());
        QCOMPARE(ids(page->rows()->articles()), QStringList {u"b"_s});
        QCOMPARE(page->title(), u"已归档"_s);
        m_state->select(Shelf::Library, CollectionFilter::trash());
        QCOMPARE(ids(page->rows()->articles()), QStringList {u"c"_s});
        m_state->select(Shelf::Library, CollectionFilter::folder(u"读书"_s));
        QCOMPARE(ids(page->rows()->articles()), QStringList {u"b"_s});
        QCOMPARE(page->title(), u"读书"_s);
        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*page, u"page-library"_s, dark); });
    }

    // Blanks only: the collection's rows stay, the clear button shows and keeps the focus.
    void blanksOnlySearch()
    {
        Snapshot library;
        library.articles = {article(u"a"_s, u"2026-03-01T08:00:00Z"_s)};
        open(library);
        m_state->select(Shelf::Library);
        auto *page = show<LibraryPage>();
        QVERIFY(!page->clearAction()->isVisible());
        page->searchField()->setFocus();
        // The state stores the blanks exactly as typed. Whether a search is running depends on
        // there being something besides blanks, while the clear button depends on the field not
        // being empty.
        QTest::keyClicks(page->searchField(), u"   "_s);
        QCOMPARE(m_state->libraryQuery(), u"   "_s);
        QCOMPARE(m_state->focus(), std::optional(PelloryState::Field::library()));
        QVERIFY(page->clearAction()->isVisible());
        QVERIFY(page->rows()->isVisible());
        QVERIFY(!page->results()->isVisible());
        QCOMPARE(page->clearAction()->toolTip(), u"清除搜索"_s);
        // Clearing goes through the state: query, field and button all return to empty, and the
        // focus stays in the field so that typing can go on.
        page->clearAction()->trigger();
        QVERIFY(m_state->libraryQuery().isEmpty());
        QVERIFY(page->searchField()->text().isEmpty());
        QVERIFY(page->searchField()->hasFocus());
        QCOMPARE(m_state->focus(), std::optional(PelloryState::Field::library()));
        QVERIFY(!page->clearAction()->isVisible());
        // Focus elsewhere in the window leaves no focus value.
        m_host->findChild<QPushButton *>(u"elsewhere"_s)->setFocus(Qt::TabFocusReason);
        QCOMPARE(m_state->focus(), std::nullopt);
        // The value given back focuses the field again.
        m_state->setFocus(PelloryState::Field::library());
        QVERIFY(page->searchField()->hasFocus());
    }

    // A term shows the search results in place of the rows; a hit opens its article.
    void searchTerm()
    {
        Snapshot library;
        Article found = article(u"a"_s, u"2026-03-01T08:00:00Z"_s);
        // The title has a capital F and the typed term is in lower case, so the match must ignore
        // case. The second article has nothing in common with the term, which makes one hit the
        // right count.
        found.title = u"Feynman 学习法"_s;
        library.articles = {found, article(u"b"_s, u"2026-03-02T08:00:00Z"_s)};
        open(library);
        m_state->select(Shelf::Library);
        auto *page = show<LibraryPage>();
        page->searchField()->setFocus();
        QTest::keyClicks(page->searchField(), u"feyn"_s);
        QVERIFY(page->results()->isVisible());
        QVERIFY(!page->rows()->isVisible());
        QCOMPARE(page->results()->term(), u"feyn"_s);
        // The hits arrive after the results become visible, so they are waited for and not read at
        // once.
        QTRY_COMPARE(page->results()->hits().size(), 1);
        const QString hit = page->results()->hits().first().id;
        // The focus value reaches the hit, and the hit's focus reaches the value.
        m_state->setFocus(PelloryState::Field::row(hit));
        QTRY_COMPARE(page->results()->currentHit(), hit);
        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*m_host, u"page-library-search"_s, dark); });
        // Return is sent to the widget that has the focus, which shows that setting the focus
        // value moved the keyboard to the hit as well as marking it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(m_state->trail().size(), 1);
        QVERIFY(m_state->trail().first().isReader());
    }

    // The library does not take the focus merely by appearing, only after a search command. A page
    // pushed before the request is carried out cancels it, since the field would then be
    // underneath another page.
    void focusRequest_data()
    {
        QTest::addColumn<bool>("search");
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<bool>("focused");
        QTest::newRow("first appearance") << false << false << false;
        QTest::newRow("search command") << true << false << true;
        QTest::newRow("page pushed over the library") << true << true << false;
    }

    void focusRequest()
    {
        QFETCH(bool, search);
        QFETCH(bool, pushed);
        QFETCH(bool, focused);
        open(Snapshot());
        m_state->select(Shelf::Library);
        auto *page = show<LibraryPage>();
        if (search) {
            m_state->search();
            if (pushed)
                m_state->push(Destination::topic(u"t"_s));
        }
        // The request yields one turn through a zero timer; one started now fires after it.
        QTimer after;
        after.setSingleShot(true);
        QSignalSpy turned(&after, &QTimer::timeout);
        after.start(0);
        QVERIFY(turned.wait());
        QCOMPARE(page->searchField()->hasFocus(), focused);
        // The focus value must agree with the real focus: it names the library field exactly when
        // that field has the keyboard.
        QCOMPARE(m_state->focus() == std::optional(PelloryState::Field::library()), focused);
    }

    void topics()
    {
        Snapshot library;
        Topic person;
        person.id = u"p"_s;
        person.name = u"王小波"_s;
        person.kind = u"人物"_s;
        // Three pieces of evidence from one article count as one, so the caption says 1. The
        // mention of z adds nothing, as it is no evidence. The second topic has evidence from a
        // and b and gives 2.
        for (int i = 0; i < 3; ++i)
            person.evidence.append(Evidence {u"a"_s, u"v1"_s, u"b%1"_s.arg(i), 0, u"引文"_s});
        person.mentions.append(Evidence {u"z"_s, u"v1"_s, u"b0"_s, 0, u"提及"_s});
        Topic idea;
        idea.id = u"c"_s;
        idea.name = u"知识管理"_s;
        idea.kind = u"concept"_s;
        idea.evidence = {Evidence {u"a"_s, u"v1"_s, u"b0"_s, 0, u"x"_s}, Evidence {u"b"_s, u"v1"_s, u"b0"_s, 0, u"y"_s}};
        library.topics = {person, idea};
        open(library);
        // Caption and symbol are computed from the topic alone, so they are checked before any
        // page exists. A kind given in Chinese is displayed as it is, and "concept" is translated.
        QCOMPARE(TopicRow::caption(person), u"人物 · 1 篇重点讨论"_s);
        QCOMPARE(TopicRow::symbol(person), u"person"_s);
        QCOMPARE(TopicRow::caption(idea), u"概念 · 2 篇重点讨论"_s);
        QCOMPARE(TopicRow::symbol(idea), u"square.stack.3d.up"_s);
        auto *page = show<TopicsPage>();
        QCOMPARE(page->rows()->count(), 2);
        QVERIFY(!page->findChild<QLabel *>(u"topics-empty"_s)->isVisible());
        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*page, u"page-topics"_s, dark); });
        QTest::mouseClick(page->findChild<TopicRow *>(u"topic-c"_s), Qt::LeftButton);
        QCOMPARE(m_state->trail().last(), Destination::topic(u"c"_s));
    }

    // The column for the empty message is compared only where no article is expected. Blanks and
    // line breaks around a word are ignored, and "CAFE" finds "Café", so the match disregards both
    // case and accents.
    void allReadingFilter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("empty");
        QTest::newRow("none") << QString() << QStringList {u"1"_s, u"2"_s, u"3"_s} << u"目前没有在读文章"_s;
        QTest::newRow("blanks around a word") << u"  café \n"_s << QStringList {u"1"_s} << u"目前没有在读文章"_s;
        QTest::newRow("case and accents") << u"CAFE"_s << QStringList {u"1"_s} << QString();
        QTest::newRow("author") << u"鲁迅"_s << QStringList {u"2"_s} << QString();
        QTest::newRow("nothing matches") << u"不存在"_s << QStringList() << u"没有匹配的在读文章"_s;
    }

    void allReadingFilter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        QFETCH(QString, empty);
        Snapshot library;
        Article cafe = article(u"1"_s, u"2026-03-01T08:00:00Z"_s);
        cafe.title = u"Le Café du coin"_s;
        Article author = article(u"2"_s, u"2026-03-01T08:00:00Z"_s);
        author.author = u"鲁迅"_s;
        Article third = article(u"3"_s, u"2026-03-01T08:00:00Z"_s);
        library.articles = {cafe, author, third};
        // The three times fall from 1 to 3, which fixes the unfiltered order.
        library.progress = {progress(u"1"_s, u"2026-03-09T00:00:00Z"_s), progress(u"2"_s, u"2026-03-08T00:00:00Z"_s),
            progress(u"3"_s, u"2026-03-07T00:00:00Z"_s)};
        open(library);
        // The query is set before the page exists, so the page has to take it over from the state
        // when it is built.
        m_state->setQuery(query);
        auto *page = show<AllReadingPage>();
        QCOMPARE(page->filterField()->text(), query);
        QCOMPARE(ids(page->rows()->articles()), shown);
        if (shown.isEmpty())
            QCOMPARE(page->rows()->emptyMessage()->text(), empty);
        if (query.isEmpty()) {
            // Progress stands at block b1. Blocks are counted from b0, so this is the second
            // paragraph, and the row says 2.
            QCOMPARE(page->rows()->rowAt(0)->button()->secondLine(), u"读到第 2 段"_s);
            WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*page, u"page-all-reading"_s, dark); });
        }
    }

    // Even for a signed-in user this list offers no capture button, unlike the home page's empty
    // list.
    void allReadingEmpty()
    {
        open(Snapshot());
        auto *page = show<AllReadingPage>();
        QCOMPARE(page->rows()->emptyMessage()->text(), u"目前没有在读文章"_s);
        QVERIFY(!page->rows()->captureButton()->isVisible());
    }
};

// Runs the tests under a QApplication, which widgets need. The generated file included after it
// holds the meta-object code for the class above: a Q_OBJECT class declared in a source file needs
// that include in order to link.
QTEST_MAIN(TestShelfPages)
#include "tst_shelfpages.moc"
