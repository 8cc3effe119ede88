/*
 * Drives a ResumeShelf from outside with clicks, keys and wheel events, and reads back its
 * selection, card positions, labels and signals. Tests that only need state build a bare shelf
 * with shelf(); those that need focus, shortcuts or visibility hand it to host(), which puts it in
 * an active window with a second page and a Back action. The shelf's requests to open an article
 * or show all land in m_opened and m_showAll, which are cleared before each test. FakePortal has
 * to be on the session bus before Appearance is first used, because the desktop settings test
 * later changes values through it and waits for the shelf to follow.
 */
#include "LibraryGenerator.h"
#include "TestArticle.h"
#include "Views/Article/ArticlePresentation.h"
#include "Views/Controls/SymbolButton.h"
#include "Views/Shelf/ResumeCard.h"
#include "Views/Shelf/ResumePageButton.h"
#include "Views/Shelf/ResumeShelf.h"
#include "Views/Theme/Appearance.h"
#include "WidgetGrabs.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The touchpad test takes its swipe length from this width: 640 / 18 is 35 pixels a step in
// integer division.
constexpr int shelfWidth = 640;

// Keys the snapshot's progress by article id, the form the shelf takes. An article without
// progress has no entry, which the shelf shows as 0% read.
ResumeShelf::ProgressMap progressOf(const Snapshot &snapshot)
{
    ResumeShelf::ProgressMap map;
    for (const ReadingProgress &progress : snapshot.progress)
        map.insert(progress.articleId, progress);
    return map;
}

// An article of `blocks` blocks of `scalars` characters each.
Article plain(const QString &id, int blocks, int scalars)
{
    // Blocks get the ids b0, b1 and so on, and equal lengths, so a percentage can be worked out by
    // hand. The filler character is one UTF-16 unit, so a block's QString size equals `scalars`.
    QList<ArticleBlock> paragraphs;
    for (int i = 0; i < blocks; ++i)
        paragraphs.append(
            ArticleBlock {u"b"_s + QString::number(i), u"paragraph"_s, QString(scalars, u'字'), {}, {}, 0, 0});
    return TestArticle(id)
        .title(u"手冲咖啡的四个变量"_s)
        .author(u"阿青"_s)
        .source(u"https://example.org/"_s + id)
        .blocks(std::move(paragraphs));
}

// A reading position in the article's own version. `block` is an index here but is stored as the
// block's id, so it must lie within article.blocks.
ReadingProgress at(const Article &article, int block, qint64 offset)
{
    return ReadingProgress {article.id, article.versionId, article.blocks[block].id, offset, false,
        u"2026-03-01T00:00:00Z"_s, 1};
}

// Sends one wheel event to the middle of the target. `angle` is in eighths of a degree, so 120 is
// one 15° notch. sendEvent delivers before it returns, so a caller can check the result on the
// next line.
void sendWheel(QWidget *target, QPoint pixels, QPoint angle, Qt::ScrollPhase phase)
{
    const QPointF position(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(position, target->mapToGlobal(position), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

// The desktop portal's settings for the test session bus: what GNOME's Large Text and
// "reduce animation" switches set.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Held by key alone. change() also stores keys of other groups here, but Read() answers for
    // the GNOME interface group only.
    QMap<QString, QVariant> values;
    // Counts each question, including those answered with an error, so a test can wait until the
    // appearance has asked.
    int reads = 0;

    void change(const QString &key, const QVariant &value, const QString &group = u"org.gnome.desktop.interface"_s)
    {
        // Stored before the signal goes out, so a Read() that follows the signal already gives the
        // new value.
        values.insert(key, value);
        // Sent to this process only: other tests share the session bus.
        QDBusMessage signal = QDBusMessage::createTargetedSignal(QDBusConnection::sessionBus().baseService(),
            u"/org/freedesktop/portal/desktop"_s, u"org.freedesktop.portal.Settings"_s, u"SettingChanged"_s);
        // QDBusVariant makes the third argument a D-Bus variant, whatever type the value has; a
        // bare value would change the signal's signature.
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        bus().send(signal);
    }

    // A connection of its own, as the portal is another process: the application's connection
    // does not see signals it sent itself.
    static QDBusConnection bus()
    {
        // Asking again for the same connection name gives back the existing connection, so signals
        // leave from the one that registered the service.
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-portal"_s);
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        // Counted before the check below, since a "not found" answer also settles one of the
        // appearance's questions.
        ++reads;
        if (group != "org.gnome.desktop.interface"_L1 || !values.contains(key)) {
            // sendErrorReply marks the call as answered, so the empty value returned next is not
            // sent.
            sendErrorReply(u"org.freedesktop.portal.Error.NotFound"_s, u"Requested setting not found"_s);
            return {};
        }
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(key))));
    }
};

// The continue-reading strip: cards, paging by arrows, keys, wheel and touchpad, large type and
// reduced motion, fed from the generated library.
class TestResumeShelf : public QObject
{
    Q_OBJECT

    Snapshot m_library = LibraryGenerator().snapshot(7, 12);
    // registerObject does not take ownership, so the portal is a member and lives as long as the
    // tests do.
    FakePortal m_portal;
    // Stays false without a session bus or when the portal's name is already taken;
    // desktopLargeTextAndAnimations() is then skipped.
    bool m_portalRegistered = false;
    QList<QString> m_opened;
    int m_showAll = 0;

    std::unique_ptr<ResumeShelf> shelf(const QList<Article> &articles, const ResumeShelf::ProgressMap &progress = {})
    {
        auto result = std::make_unique<ResumeShelf>(articles, progress);
        connect(result.get(), &ResumeShelf::openRequested, this,
            [this](const Article &article) { m_opened.append(article.id); });
        connect(result.get(), &ResumeShelf::showAllRequested, this, [this] { ++m_showAll; });
        // Pins both settings, so that tests do not depend on the desktop they run on. A test that
        // wants large type or reduced motion sets it afterwards.
        result->setLargeType(false);
        result->setReduceMotion(false);
        return result;
    }

    // A window holding the shelf on one page and another page to switch to, made active so that
    // window shortcuts work.
    struct Window {
        // Owns the shelf, the pages and the action through Qt's parent chain. The pointers below
        // are valid only while this widget lives.
        QWidget window;
        ResumeShelf *shelf = nullptr;
        QStackedWidget *pages = nullptr;
        QWidget *other = nullptr;
        QAction *back = nullptr;
        int backs = 0;
    };

    // Takes over the shelf and returns once the window is active or the wait has run out. The
    // shelf must have its articles by now, as the window's height is worked out from it.
    std::unique_ptr<Window> host(std::unique_ptr<ResumeShelf> owned)
    {
        auto window = std::make_unique<Window>();
        // Gives up the unique_ptr's ownership; adding the shelf to the home page's layout below
        // makes it a child of that page. Keeping both owners would delete it twice.
        ResumeShelf *content = owned.release();
        window->shelf = content;
        auto *layout = new QVBoxLayout(&window->window);
        layout->setContentsMargins(0, 0, 0, 0);
        window->pages = new QStackedWidget(&window->window);
        auto *home = new QWidget;
        auto *homeLayout = new QVBoxLayout(home);
        homeLayout->setContentsMargins(0, 0, 0, 0);
        homeLayout->addWidget(content);
        // Takes the height left under the shelf, so the shelf is not stretched to fill the page.
        homeLayout->addStretch();
        // The first page added to a QStackedWidget becomes the current one, so the shelf starts in
        // view.
        window->pages->addWidget(home);
        window->other = new QWidget;
        window->pages->addWidget(window->other);
        layout->addWidget(window->pages);
        // The window's Back, as the main window has it.
        window->back = new QAction(u"返回"_s, &window->window);
        window->back->setShortcut(QKeySequence::Back);
        // A disabled action does not answer its shortcut, so Alt+Left is free for the shelf until
        // a test enables Back.
        window->back->setEnabled(false);
        // The unique_ptr is moved out to the caller, but the Window it points to stays at the same
        // address, so the lambda keeps the plain pointer.
        Window *raw = window.get();
        connect(window->back, &QAction::triggered, &window->window, [raw] { ++raw->backs; });
        window->window.addAction(window->back);
        window->window.resize(shelfWidth, content->heightForWidth(shelfWidth) + 40);
        window->window.show();
        window->window.activateWindow();
        // Only a warning, so tests that do not depend on activation can still pass.
        if (!QTest::qWaitForWindowActive(&window->window))
            qWarning("window not active");
        return window;
    }

    // Finds a card by its object name and gives null for an article that has none. The arrows'
    // names also begin with "resume-", so the type in findChild matters too.
    static ResumeCard *card(ResumeShelf &shelf, const QString &id)
    {
        return shelf.findChild<ResumeCard *>(u"resume-"_s + id);
    }

    // The card's left edge in the shelf: 0 for the card at the leading edge.
    static int edge(ResumeShelf &shelf, const QString &id)
    {
        // Positive while the card is to the right of the leading edge, negative once it has moved
        // past it to the left. The card must exist.
        return card(shelf, id)->mapTo(&shelf, QPoint(0, 0)).x();
    }

    static QString page(ResumeShelf &shelf)
    {
        return shelf.findChild<ResumePageButton *>(u"all-reading"_s)->text();
    }

private slots:
    void initTestCase()
    {
        // Sends QStandardPaths to test locations, so nothing is read from or written to the user's
        // own settings and data folders.
        QStandardPaths::setTestModeEnabled(true);
        // The fake portal must be on the bus before the appearance first asks it.
        auto bus = FakePortal::bus();
        // Registering fails when another process owns the name, as in a running desktop session.
        // The other tests go on without the portal.
        if (bus.isConnected() && bus.registerService(u"org.freedesktop.portal.Desktop"_s)) {
            m_portal.values.insert(u"text-scaling-factor"_s, 1.0);
            bus.registerObject(u"/org/freedesktop/portal/desktop"_s, &m_portal, QDBusConnection::ExportAllSlots);
            m_portalRegistered = true;
        }
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
    }

    // Qt Test runs this before each test function and each data row. m_library is not reset, so a
    // test that edits articles must work on a copy.
    void init()
    {
        m_opened.clear();
        m_showAll = 0;
    }

    void keepsFiveCards()
    {
        QCOMPARE(m_library.articles.size(), 7);
        auto strip = shelf(m_library.articles, progressOf(m_library));
        strip->resize(shelfWidth, strip->heightForWidth(shelfWidth));
        QCOMPARE(strip->articles().size(), 5);
        QCOMPARE(strip->findChildren<ResumeCard *>().size(), 5);
        // Of the seven articles, the one at index 4 is the last to get a card and the one at index
        // 5 gets none.
        QVERIFY(card(*strip, m_library.articles[4].id));
        QVERIFY(!card(*strip, m_library.articles[5].id));
        QCOMPARE(page(*strip), u"1 / 5"_s);
        QCOMPARE(strip->findChild<ResumePageButton *>(u"all-reading"_s)->accessibleName(), u"全部在读，第 1 页，共 5 页"_s);
        // Nothing is selected until something moves the strip, yet index() already gives 0 for the
        // first card.
        QVERIFY(!strip->selected());
        QCOMPARE(strip->index(), 0);
    }

    void cardIsOneButton()
    {
        const Article &first = m_library.articles.first();
        auto strip = shelf(m_library.articles, progressOf(m_library));
        ResumeCard *button = card(*strip, first.id);
        // No child widgets: a screen reader meets one element.
        QVERIFY(button->findChildren<QWidget *>().isEmpty());
        QCOMPARE(button->accessibleName(),
            u"接着读，"_s + ArticlePresentation::displayTitle(first) + u"，"_s + ArticlePresentation::byline(first));
        QCOMPARE(button->accessibleDescription(),
            ArticlePresentation::resumeLabel(first, progressOf(m_library).value(first.id)));
        // The check above takes its expected text from ArticlePresentation and would pass with any
        // wording; this one fixes the actual words.
        QCOMPARE(button->accessibleDescription(), u"读到第 3 段"_s);
    }

    void percentage_data()
    {
        QTest::addColumn<Article>("article");
        QTest::addColumn<std::optional<ReadingProgress>>("progress");
        QTest::addColumn<QString>("text");
        const Article two = plain(u"two"_s, 2, 10);
        const Article hundred = plain(u"hundred"_s, 1, 100);
        QTest::newRow("no position") << two << std::optional<ReadingProgress>() << u"已读 0%"_s;
        // Progress counts characters, not blocks: all 10 of the first block and 5 of the second
        // make 15 of 20, or 75%.
        QTest::newRow("middle of the last of two") << two << std::optional(at(two, 1, 5)) << u"已读 75%"_s;
        // 29 / 100 = 0.29, and 0.29 × 100 = 28.999…: the whole part alone says 28.
        QTest::newRow("29 of 100") << hundred << std::optional(at(hundred, 0, 29)) << u"已读 29%"_s;
        QTest::newRow("all of it") << hundred << std::optional(at(hundred, 0, 100)) << u"已读 100%"_s;
    }

    void percentage()
    {
        QFETCH(Article, article);
        QFETCH(std::optional<ReadingProgress>, progress);
        QFETCH(QString, text);
        // Left empty for the row without a position, so the card is tested with no entry at all
        // rather than with a zero one.
        ResumeShelf::ProgressMap map;
        if (progress)
            map.insert(article.id, *progress);
        auto strip = shelf({article}, map);
        QCOMPARE(card(*strip, article.id)->progressText(), text);
    }

    void oneCardHasNoArrowsAndDeadShortcuts()
    {
        const Article only = m_library.articles.first();
        auto window = host(shelf({only}));
        ResumeShelf *strip = window->shelf;
        QCOMPARE(page(*strip), u"1 / 1"_s);
        // Means something only because host() has shown the window: in a window not yet shown,
        // every child reports that it is not visible.
        QVERIFY(!strip->findChild<SymbolButton *>(u"resume-previous"_s)->isVisible());
        QVERIFY(!strip->findChild<SymbolButton *>(u"resume-next"_s)->isVisible());
        QSignalSpy selected(strip, &ResumeShelf::selectedChanged);
        QTest::keyClick(&window->window, Qt::Key_Right, Qt::AltModifier);
        QTest::keyClick(&window->window, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(selected.size(), 0);
        QCOMPARE(edge(*strip, only.id), 0);
        // Back keeps Alt+Left for itself.
        window->back->setEnabled(true);
        // Two enabled shortcuts on one key are ambiguous to Qt and trigger neither action, so a
        // count of 1 shows that the shelf's own shortcut is off here.
        QTest::keyClick(&window->window, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(window->backs, 1);
    }

    void altRightPagesAnimated_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduce motion") << true;
    }

    void altRightPagesAnimated()
    {
        QFETCH(bool, reduceMotion);
        const QList<Article> &articles = m_library.articles;
        auto window = host(shelf(articles, progressOf(m_library)));
        ResumeShelf *strip = window->shelf;
        strip->setReduceMotion(reduceMotion);
        strip->setSelected(articles[2].id);
        // setSelected() places the card at once, even in the row with animation on; only paging
        // animates.
        QCOMPARE(edge(*strip, articles[2].id), 0);
        QCOMPARE(page(*strip), u"3 / 5"_s);

        QTest::keyClick(&window->window, Qt::Key_Right, Qt::AltModifier);
        // The selection and the page label change with the key press, while the strip may still be
        // moving. Only the card's position lags behind.
        QCOMPARE(strip->selected(), std::optional(articles[3].id));
        QCOMPARE(page(*strip), u"4 / 5"_s);
        if (reduceMotion) {
            QVERIFY(!strip->isAnimating());
            QCOMPARE(edge(*strip, articles[3].id), 0);
        } else {
            QVERIFY(strip->isAnimating());
            // The key press returns before the animation ends, so the fourth card is still on its
            // way in from the right.
            QVERIFY(edge(*strip, articles[3].id) > 0);
            QTRY_VERIFY(!strip->isAnimating());
            QCOMPARE(edge(*strip, articles[3].id), 0);
        }
        QTest::keyClick(&window->window, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(strip->selected(), std::optional(articles[2].id));
        // The animated row needs time to arrive, so the position is polled here; with reduced
        // motion the first look already succeeds.
        QTRY_COMPARE(edge(*strip, articles[2].id), 0);
    }

    void arrowsStopAtTheEnds()
    {
        const QList<Article> &articles = m_library.articles;
        auto window = host(shelf(articles));
        ResumeShelf *strip = window->shelf;
        // Each click then finishes its move at once, so the loop below can click again without
        // waiting.
        strip->setReduceMotion(true);
        auto *previous = strip->findChild<SymbolButton *>(u"resume-previous"_s);
        auto *next = strip->findChild<SymbolButton *>(u"resume-next"_s);
        QCOMPARE(previous->accessibleName(), u"上一项"_s);
        QCOMPARE(next->accessibleName(), u"下一项"_s);
        QVERIFY(!previous->isEnabled());
        QVERIFY(next->isEnabled());
        // On the first card Alt+Left is Back's.
        window->back->setEnabled(true);
        QTest::keyClick(&window->window, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(window->backs, 1);
        window->back->setEnabled(false);
        for (int i = 1; i < 5; ++i) {
            QTest::mouseClick(next, Qt::LeftButton);
            QCOMPARE(strip->index(), i);
        }
        QVERIFY(previous->isEnabled());
        QVERIFY(!next->isEnabled());
        // Neither a click on the disabled arrow nor Alt+Right may go past the last card or wrap
        // round to the first.
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::keyClick(&window->window, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(strip->index(), 4);
        QCOMPARE(edge(*strip, articles[4].id), 0);
    }

    // Return on an arrow that reaches an end: the strip moves once, the keyboard stays on a shelf
    // control in view (the card now shown after "下一项", the page button after "上一项"), and
    // the next Return acts on that control.
    void returnAtTheEnds_data()
    {
        QTest::addColumn<QString>("arrow");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("focus"); // "card" or the page button's name
        QTest::addColumn<bool>("reduceMotion");
        // Two arrows in two motion settings make four rows. Each starts one card from its end, so
        // a single Return reaches it: 3 to 4, or 1 to 0.
        for (const bool reduce : {false, true}) {
            const char *motion = reduce ? "reduce motion" : "animated";
            QTest::addRow("next to the last card, %s", motion) << u"resume-next"_s << 3 << 4 << u"card"_s << reduce;
            QTest::addRow("previous to the first card, %s", motion)
                << u"resume-previous"_s << 1 << 0 << u"all-reading"_s << reduce;
        }
    }

    void returnAtTheEnds()
    {
        QFETCH(QString, arrow);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, focus);
        QFETCH(bool, reduceMotion);
        const QList<Article> &articles = m_library.articles;
        auto window = host(shelf(articles));
        ResumeShelf *strip = window->shelf;
        strip->setReduceMotion(reduceMotion);
        // Done before the spy is made, so the spy counts only what the Return presses cause.
        strip->setSelected(articles[from].id);
        auto *button = strip->findChild<SymbolButton *>(arrow);
        // The arrow is reached from the page button beside it, as the keyboard reaches it.
        strip->findChild<QWidget *>(u"all-reading"_s)->setFocus(Qt::TabFocusReason);
        // The page button sits between the arrows in the Tab order: Tab goes on to "next" and
        // Shift+Tab, which Qt delivers as Key_Backtab, goes back to "previous".
        if (arrow == "resume-next"_L1)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), button);
        QSignalSpy selected(strip, &ResumeShelf::selectedChanged);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!strip->isAnimating());
        QCOMPARE(edge(*strip, articles[to].id), 0);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().first().value<std::optional<QString>>(), std::optional(articles[to].id));
        // The arrow is disabled on reaching the end and a disabled widget cannot keep the focus,
        // so the shelf has to hand it to a control that is still usable.
        QWidget *expected = focus == "card"_L1 ? static_cast<QWidget *>(card(*strip, articles[to].id))
                                               : strip->findChild<QWidget *>(focus);
        QCOMPARE(QApplication::focusWidget(), expected);
        QVERIFY(!button->isEnabled());
        // Both motion settings end in the same picture, so only one of them saves it.
        if (reduceMotion) {
            const QString name = focus == "card"_L1 ? u"resume-shelf-last-card"_s : u"resume-shelf-first-card"_s;
            WidgetGrabs::inBothAppearances([&](bool dark) {
                QCoreApplication::processEvents();
                QVERIFY(WidgetGrabs::save(window->window, name, dark));
            });
        }

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Still 1: the second Return went to the newly focused control and did not page again.
        QCOMPARE(selected.size(), 1);
        if (focus == "card"_L1) {
            QCOMPARE(m_opened, QList<QString> {articles[to].id});
        } else {
            QCOMPARE(m_showAll, 1);
            QVERIFY(m_opened.isEmpty());
        }
    }

    // Tab goes through the corner controls, then to the card in view and on out of the shelf: a
    // card out of view is never a Tab stop.
    void tabReachesTheCardInView()
    {
        const QList<Article> &articles = m_library.articles;
        auto window = host(shelf(articles));
        ResumeShelf *strip = window->shelf;
        strip->setReduceMotion(true);
        strip->setSelected(articles[2].id);
        auto *previous = strip->findChild<QWidget *>(u"resume-previous"_s);
        previous->setFocus(Qt::TabFocusReason);
        QSignalSpy selected(strip, &ResumeShelf::selectedChanged);
        QStringList met;
        // Starting on "previous", three Tabs visit the page button, "next" and the card in view.
        // The fourth comes round to "previous", as the window has no other Tab stop.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            met.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(met, (QStringList {u"all-reading"_s, u"resume-next"_s, u"resume-"_s + articles[2].id, u"resume-previous"_s}));
        QCOMPARE(selected.size(), 0);
        QCOMPARE(edge(*strip, articles[2].id), 0);

        // Alt+Right on the card: the next card is shown and keeps the keyboard.
        card(*strip, articles[2].id)->setFocus(Qt::TabFocusReason);
        // The focus must move with the selection; left on the old card, the keyboard would be on a
        // card out of view.
        QTest::keyClick(&window->window, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(QApplication::focusWidget(), card(*strip, articles[3].id));
        QCOMPARE(strip->index(), 3);
    }

    void hiddenShelfLeavesAltLeftToBack()
    {
        const QList<Article> &articles = m_library.articles;
        auto window = host(shelf(articles));
        ResumeShelf *strip = window->shelf;
        // From the third card a step back is possible, so only being hidden can keep the shelf
        // from taking Alt+Left.
        strip->setSelected(articles[2].id);
        // A page pushed over the home page: Back is enabled and the shelf is out of sight.
        window->pages->setCurrentWidget(window->other);
        window->back->setEnabled(true);
        QTest::keyClick(&window->window, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(window->backs, 1);
        QCOMPARE(strip->index(), 2);
    }

    void newIdsGoBackToTheFirstCard()
    {
        QList<Article> articles = m_library.articles;
        auto window = host(shelf(articles));
        ResumeShelf *strip = window->shelf;
        strip->setSelected(articles[3].id);
        // Starts a move from index 3 to 4, so the updates below arrive while the strip is
        // animating.
        strip->step(1);
        QVERIFY(strip->isAnimating());

        // The same ids with newer content keep the place.
        Article renamed = articles[1];
        renamed.title = u"新标题"_s;
        articles[1] = renamed;
        strip->setArticles(articles);
        QCOMPARE(strip->selected(), std::optional(articles[4].id));

        // An article finished and dropped off: back to the first card, at once.
        articles.removeAt(0);
        // Made after the first update, so the count covers only the change of ids.
        QSignalSpy selected(strip, &ResumeShelf::selectedChanged);
        strip->setArticles(articles);
        QCOMPARE(selected.size(), 1);
        // The selected article is still in the list, now at index 3, but the changed set of ids
        // resets the place anyway. Six articles remain, so there are still five cards.
        QCOMPARE(strip->selected(), std::optional(articles[0].id));
        QVERIFY(!strip->isAnimating());
        QCOMPARE(edge(*strip, articles[0].id), 0);
        QCOMPARE(page(*strip), u"1 / 5"_s);

        strip->setArticles({});
        QCOMPARE(strip->selected(), std::optional<QString>());
    }

    void clicksOpenAndShowAll()
    {
        const QList<Article> &articles = m_library.articles;
        auto window = host(shelf(articles));
        ResumeShelf *strip = window->shelf;
        strip->setReduceMotion(true);
        // Brings the second card into view; a click on it must open that article and not the
        // first.
        strip->step(1);
        ResumeCard *second = card(*strip, articles[1].id);
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(60, 60));
        QCOMPARE(m_opened, QList<QString> {articles[1].id});
        QTest::mouseClick(strip->findChild<ResumePageButton *>(u"all-reading"_s), Qt::LeftButton);
        QCOMPARE(m_showAll, 1);
        // The page button's click must not also reach the card and open it.
        QCOMPARE(m_opened.size(), 1);
    }

    void largeTypeKeepsRoomForTheControls()
    {
        auto window = host(shelf(m_library.articles, progressOf(m_library)));
        ResumeShelf *strip = window->shelf;
        // Taken before large type is switched on, to compare with the taller shelf below.
        const int normalHeight = strip->heightForWidth(shelfWidth);
        strip->setLargeType(true);
        // The window does not grow by itself, so it is resized to the new height plus the same 40
        // pixels as in host(). The layout may settle later, hence the polling.
        window->window.resize(shelfWidth, strip->heightForWidth(shelfWidth) + 40);
        QTRY_COMPARE(strip->height(), strip->heightForWidth(shelfWidth));
        QVERIFY(strip->height() > normalHeight);

        ResumeCard *first = card(*strip, m_library.articles[0].id);
        const ResumeCard::Geometry geometry = first->geometry(first->width());
        QVERIFY(!geometry.cover.isEmpty());
        // At least 85 pixels must stay free between the pill and the bottom of the card.
        QVERIFY(first->height() - geometry.pill.bottom() >= 31 + 54);
        auto *controls = strip->findChild<ResumePageButton *>(u"all-reading"_s)->parentWidget();
        const QRect controlsRect(controls->mapTo(strip, QPoint(0, 0)), controls->size());
        // The card's parts are in card coordinates and the controls belong to another widget, so
        // both are mapped to the shelf before they are compared.
        for (const QRectF &part : {geometry.label, geometry.title, geometry.byline, geometry.progress, geometry.pill}) {
            const QRectF shown(first->mapTo(strip, part.topLeft().toPoint()), part.size());
            QVERIFY(!shown.intersects(controlsRect));
        }
    }

    void wheelAndTouchpadRestOnACardEdge()
    {
        const QList<Article> &articles = m_library.articles;
        auto window = host(shelf(articles));
        ResumeShelf *strip = window->shelf;
        // A scroll area gets its wheel events through the viewport, so that is where a real wheel
        // or touchpad would send them.
        QWidget *viewport = strip->findChild<QScrollArea *>()->viewport();

        // One notch of a horizontal wheel: the next card.
        sendWheel(viewport, QPoint(), QPoint(-120, 0), Qt::NoScrollPhase);
        // The index changes as soon as the notch arrives; the card reaches the edge only when the
        // animation ends.
        QCOMPARE(strip->index(), 1);
        QTRY_VERIFY(!strip->isAnimating());
        QCOMPARE(edge(*strip, articles[1].id), 0);

        // A vertical notch is the page's, not the shelf's.
        sendWheel(viewport, QPoint(), QPoint(0, -120), Qt::NoScrollPhase);
        QCOMPARE(strip->index(), 1);

        // A touchpad swipe of a sixth of a card pages on; a small nudge falls back.
        sendWheel(viewport, QPoint(), QPoint(), Qt::ScrollBegin);
        // Three steps of 35 pixels make 105, about a sixth of 640. The angle is eight times the
        // pixels, -280 a step.
        for (int i = 0; i < 3; ++i)
            sendWheel(viewport, QPoint(-shelfWidth / 18, 0), QPoint(-shelfWidth / 18 * 8, 0), Qt::ScrollUpdate);
        // During the swipe the strip follows the fingers and may rest between cards; it settles on
        // a card edge after ScrollEnd.
        QVERIFY(edge(*strip, articles[1].id) < 0);
        sendWheel(viewport, QPoint(), QPoint(), Qt::ScrollEnd);
        QCOMPARE(strip->index(), 2);
        QTRY_VERIFY(!strip->isAnimating());
        QCOMPARE(edge(*strip, articles[2].id), 0);

        sendWheel(viewport, QPoint(), QPoint(), Qt::ScrollBegin);
        // 20 pixels the other way is about 1/32 of the width, too little to page back, so the
        // third card returns to the edge.
        sendWheel(viewport, QPoint(20, 0), QPoint(160, 0), Qt::ScrollUpdate);
        sendWheel(viewport, QPoint(), QPoint(), Qt::ScrollEnd);
        QCOMPARE(strip->index(), 2);
        QTRY_VERIFY(!strip->isAnimating());
        QCOMPARE(edge(*strip, articles[2].id), 0);
    }

    void desktopLargeTextAndAnimations()
    {
        if (!m_portalRegistered)
            QSKIP("needs the test session bus (scripts/test)");
        // The portal has no "enable-animations" here: absent means animations on. The first
        // change only follows the answers to the appearance's first questions.
        QTRY_VERIFY(m_portal.reads >= 3);
        QVERIFY(!Appearance::shared().largeText());
        QVERIFY(!Appearance::shared().reduceMotion());
        // Built directly, because shelf() would pin large type and reduced motion instead of
        // letting them follow the desktop.
        auto strip = std::make_unique<ResumeShelf>(m_library.articles, ResumeShelf::ProgressMap());
        QVERIFY(!strip->largeType());

        m_portal.change(u"text-scaling-factor"_s, 1.25);
        m_portal.change(u"enable-animations"_s, false);
        // The signal comes back over the bus through the event loop, so each effect has to be
        // waited for.
        QTRY_VERIFY(strip->largeType());
        QTRY_VERIFY(strip->reduceMotion());
        // A shelf made after the change must start with the current settings, without waiting for
        // another signal.
        auto later = std::make_unique<ResumeShelf>(m_library.articles, ResumeShelf::ProgressMap());
        QVERIFY(later->largeType() && later->reduceMotion());

        // Larger than the normal 1.0 but not yet large type: the switch lies somewhere above 1.1
        // and no higher than 1.25.
        m_portal.change(u"text-scaling-factor"_s, 1.1);
        m_portal.change(u"enable-animations"_s, true);
        QTRY_VERIFY(!strip->largeType());
        QTRY_VERIFY(!strip->reduceMotion());

        // The colour scheme arrives on the same connection.
        m_portal.change(u"color-scheme"_s, 1u, u"org.freedesktop.appearance"_s);
        // Sent as an unsigned number, as the portal does: 1 means dark, and 0 below means no
        // preference, which leaves the optional empty.
        QTRY_COMPARE(Appearance::shared().systemDark(), std::optional<bool>(true));
        m_portal.change(u"color-scheme"_s, 0u, u"org.freedesktop.appearance"_s);
        QTRY_COMPARE(Appearance::shared().systemDark(), std::optional<bool>());
    }

    void grabs()
    {
        QList<Article> articles = m_library.articles.mid(0, 3);
        // The middle card shows how the byline looks without an author. `articles` is a copy, so
        // m_library keeps the name.
        articles[1].author.clear();
        ResumeShelf::ProgressMap progress = progressOf(m_library);
        // Replaces whatever progress the library gave this article. Index 5 needs an article of at
        // least six blocks.
        progress.insert(articles[1].id, at(articles[1], 5, 40));
        for (const bool large : {false, true}) {
            WidgetGrabs::inBothAppearances([&](bool dark) {
                QWidget page;
                page.setAutoFillBackground(true);
                auto *layout = new QVBoxLayout(&page);
                layout->setContentsMargins(24, 24, 24, 24);
                // Released because the layout below makes the shelf a child of `page`, which
                // deletes it at the end of each grab.
                auto *strip = shelf(articles, progress).release();
                strip->setLargeType(large);
                layout->addWidget(strip);
                // The 48 pixels are the two 24-pixel margins, so the shelf itself gets exactly
                // shelfWidth.
                page.resize(shelfWidth + 48, strip->heightForWidth(shelfWidth) + 48);
                page.show();
                QTRY_COMPARE(strip->width(), shelfWidth);
                // Set before the step, so the strip is already at rest on the second card, the one
                // without an author, when the picture is taken.
                strip->setReduceMotion(true);
                strip->step(1);
                QVERIFY(WidgetGrabs::save(page, large ? u"resume-shelf-large"_s : u"resume-shelf"_s, dark));
            });
        }
    }
};

// Creates the QApplication and runs the private slots as tests. The moc output is included below
// because classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestResumeShelf)
#include "tst_resumeshelf.moc"
