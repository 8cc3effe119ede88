// The reader web view and its bridge: the view's handling of the page's messages, and the
// real page in QtWebEngine (offscreen, 800 x 600) through the reader: when it loads, what it pushes
// into the page, and which navigations it lets through.
#include "FakeBrowserLauncher.h"
#include "HeldPool.h"
#include "ReaderProbe.h"
#include "Reader/ArticleReader.h"
#include "Reader/ReaderPages.h"
#include "Reader/ReaderWebView.h"
#include "Views/Theme/Appearance.h"
#include "WidgetGrabs.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace ReaderProbe;

namespace {

using Position = std::optional<ReaderPosition>;

// Builds a page message as the bridge delivers it: a copy of `members` with the type added. The
// page number is left out on purpose, because it depends on the view; fromPage() adds it just
// before sending.
QVariantMap message(const QString &type, const QVariantMap &members = {})
{
    QVariantMap result = members;
    result.insert(u"type"_s, type);
    return result;
}

// `received` as the page that `view` shows now sends it: with that page's number.
QVariantMap fromPage(const ReaderWebView &view, QVariantMap received)
{
    // The number is read at the moment of the call, so wrap a message after present() has
    // returned. A message wrapped before a second document went out would carry the old page's
    // number and be dropped, as messagesOfOtherPages() checks.
    received.insert(u"page"_s, qlonglong(view.pageNumber()));
    return received;
}

// Sets the document and waits until its page has been handed to the engine.
bool present(ReaderWebView &view, const ReaderDocument &document, const std::optional<ReaderPosition> &start = {})
{
    // Handed over does not mean loaded or drawn: the message tests need just the page number that
    // comes with the navigation, and they never show the view. The wait gives up after 20 seconds
    // and returns false, so callers put the call inside QVERIFY.
    view.setDocument(document, start);
    return QTest::qWaitFor([&view] { return view.navigation().has_value(); }, 20000);
}

// The blocks the table's messages point into.
ReaderDocument tableDocument()
{
    // The blocks cover what makes offsets hard: characters outside the BMP, decomposed text, a
    // text just over the quote limit, two blocks sharing an id, and an unpaired surrogate. The
    // data tables depend on these exact texts, so changing one shifts the expected offsets.
    Article a;
    a.id = u"art"_s;
    a.versionId = u"v1"_s;
    // Offsets count characters, not UTF-16 units. In the first text 😀 is 0, 𝒳 is 1, a is 2, b is
    // 3, 好 is 4, c is 5 and d is 6, so its length is 7, although a QString holds it in 9 units.
    a.blocks = {block(u"astral"_s, u"paragraph"_s, u"😀𝒳ab好cd"_s),
        // Stored decomposed; the page shows, and counts, its NFC form "Café ok".
        block(u"nfd"_s, u"paragraph"_s, u"Cafe\u0301 ok"_s), block(u"long"_s, u"paragraph"_s, u"长"_s.repeated(2001)),
        block(u"astral"_s, u"paragraph"_s, u"第二个同名段落"_s),
        block(u"lone"_s, u"paragraph"_s, u"前"_s + QChar(0xD800) + u"后"_s)};
    // The one topic the document knows. otherMessages() relies on "t1" being known and "t2" not.
    Topic topic {u"t1"_s, u"读书"_s, u"concept"_s, QString(), {}, {}, {}};
    return ReaderDocument {a, a.blocks, {}, {topic}, true, true, std::nullopt, QString()};
}

// Collects what a view emits, in order. A cleared selection is stored as an empty optional rather
// than left out, so a test can tell "cleared" from "no signal at all".
struct Recorded {
    QList<ReaderPosition> positions;
    QList<std::optional<Highlight>> selections;
    QList<QString> topics;
    int finishes = 0;
};

// Connects the view's signals to `recorded`. The lambdas hold it by reference, so it has to stay
// alive for as long as the view may emit. Connect before sending messages, since earlier signals
// are not replayed.
void listen(ReaderWebView &view, Recorded &recorded)
{
    QObject::connect(&view, &ReaderWebView::positionChanged, &view, [&recorded](const QString &block, qint64 offset) {
        recorded.positions.append(ReaderPosition {block, offset});
    });
    QObject::connect(&view, &ReaderWebView::selectionChanged, &view,
        [&recorded](const std::optional<Highlight> &selection) { recorded.selections.append(selection); });
    QObject::connect(&view, &ReaderWebView::topicActivated, &view,
        [&recorded](const QString &id) { recorded.topics.append(id); });
    QObject::connect(&view, &ReaderWebView::finishRequested, &view, [&recorded] { ++recorded.finishes; });
}

// Builds a script that scrolls the block's top edge to 21 pixels above the top of the window. With
// the block at 500, it scrolls by 500 - 54 + 75 = 521, which leaves the block at -21. The tests
// then expect this block to be the one reported as the reading position.
QString scrollTo(const QString &id)
{
    return u"window.scrollBy(0, document.querySelector('[data-block=\"%1\"]').getBoundingClientRect().top - 54 + 75)"_s
        .arg(id);
}

// Counts the page's appearance calls from now on.
void countAppearanceCalls(ArticleReader &reader)
{
    // Wraps the page's own function instead of replacing it, so the appearance still changes while
    // being counted. The counter lives in the page's window and is gone after a reload, so install
    // it once the page has loaded. The closing 0 makes the script's result a plain number rather
    // than a function.
    eval(reader,
        u"window.appearanceCalls = 0; const original = window.readerAppearance;"
        " window.readerAppearance = (size, appearance) => { window.appearanceCalls += 1;"
        " return original(size, appearance); }; 0"_s,
        true);
}

// The long article in a reader whose outside links go to `browser`.
std::unique_ptr<ArticleReader> openWithBrowser(FakeBrowserLauncher &browser, Calls &calls)
{
    // The setup takes the address of `browser` and the reader goes on using it, so the caller must
    // declare the browser, like `calls`, before the reader that this returns.
    Setup setup {longArticle()};
    setup.browser = &browser;
    return open(setup, calls);
}

// Waits for the page to draw, giving late effects such as an unwanted scroll or navigation time to
// show. QVERIFY returns from the function it stands in, so a failure here marks the test as
// failed, but the calling test carries on with its next line.
void settle(ArticleReader &reader)
{
    QVERIFY(waitDrawn(reader));
}

} // namespace

// Two kinds of test share this class. The message tables feed receive() by hand on a view that is
// never shown, which isolates the checking of messages. The others run the page's own scripts,
// mostly through an ArticleReader. Qt Test calls a slot once for each row of its `_data` partner.
class TestReaderWebView : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The appearance is shared by the whole process, so a test that
    // switches to dark has to switch back, as anEqualDocumentLoadsNothing() does, or later tests
    // start from a different theme.
    void initTestCase()
    {
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
    }

    // `last` is the position the view starts from, and `reported` is the one signal expected. An
    // empty `reported` means that no signal comes and the view keeps `last`.
    void positionMessages_data()
    {
        QTest::addColumn<Position>("last");
        QTest::addColumn<QVariantMap>("received");
        QTest::addColumn<Position>("reported");

        // The offset is a QVariant so that rows can send the types a script value may arrive as:
        // int, 64-bit integer, double or text.
        const auto at = [](const QString &block, const QVariant &offset) {
            return message(u"position"_s, {{u"block"_s, block}, {u"offset"_s, offset}});
        };
        const Position none;
        QTest::newRow("plain") << none << at(u"nfd"_s, 4) << Position(ReaderPosition {u"nfd"_s, 4});
        // 7 is the length of "Café ok", so this row also shows that a position right at the end of
        // a block is accepted.
        QTest::newRow("64-bit") << none << at(u"nfd"_s, qlonglong(7)) << Position(ReaderPosition {u"nfd"_s, 7});
        QTest::newRow("negative") << none << at(u"nfd"_s, -5) << Position(ReaderPosition {u"nfd"_s, 0});
        QTest::newRow("repeat") << Position(ReaderPosition {u"nfd"_s, 4}) << at(u"nfd"_s, 4) << none;
        // The clamp comes before the comparison with the last position: -5 becomes 0, which equals
        // `last`, so nothing is reported. Comparing first would report the same place again.
        QTest::newRow("repeat once clamped") << Position(ReaderPosition {u"nfd"_s, 0}) << at(u"nfd"_s, -5) << none;
        QTest::newRow("unknown block") << none << at(u"gone"_s, 4) << none;
        QTest::newRow("offset as text") << none << at(u"nfd"_s, u"5"_s) << none;
        // Script numbers can arrive as doubles, so a double with a whole value has to count as an
        // offset, while the next row's 2.5 must not be rounded into one.
        QTest::newRow("integral double") << none << at(u"nfd"_s, 2.0) << Position(ReaderPosition {u"nfd"_s, 2});
        QTest::newRow("fraction") << none << at(u"nfd"_s, 2.5) << none;
        QTest::newRow("huge double") << none << at(u"nfd"_s, 1e300) << none;
        // 2^53 is 9007199254740992. Above it a double can no longer hold every whole number, so
        // this value, 2^53 + 2, is refused although it is itself whole and would fit in 64 bits.
        QTest::newRow("past 2^53") << none << at(u"nfd"_s, 9007199254740994.0) << none;
        // NaN compares false with everything, so a range check made only of "too small" and "too
        // large" would let it through. It needs its own row.
        QTest::newRow("not a number") << none << at(u"nfd"_s, std::numeric_limits<double>::quiet_NaN()) << none;
        QTest::newRow("block as number") << none << message(u"position"_s, {{u"block"_s, 3}, {u"offset"_s, 4}}) << none;
        QTest::newRow("no offset") << none << message(u"position"_s, {{u"block"_s, u"nfd"_s}}) << none;
    }

    void positionMessages()
    {
        QFETCH(Position, last);
        QFETCH(QVariantMap, received);
        QFETCH(Position, reported);
        ReaderWebView view;
        Recorded recorded;
        listen(view, recorded);
        // `last` goes in as the start position, which sets up the "repeat" rows without sending a
        // first message that would itself be recorded.
        QVERIFY(present(view, tableDocument(), last));
        view.receive(fromPage(view, received));
        QCOMPARE(recorded.positions, reported ? QList<ReaderPosition> {*reported} : QList<ReaderPosition>());
        // A refused or repeated message must leave the stored position alone, not just stay
        // silent. A later reload of the same text opens at that position.
        QCOMPARE(view.position(), reported ? reported : last);
        QVERIFY(recorded.selections.isEmpty());
    }

    // Only the page last handed to the engine speaks: one still on screen while the next loads
    // counts in blocks that may be shown no longer.
    void messagesOfOtherPages_data()
    {
        // An int is a distance from the current page number, since the numbers are not known until
        // the test runs. An invalid variant stands for a message without a number, and a string
        // for the right number sent as text.
        QTest::addColumn<QVariant>("page");
        QTest::addColumn<bool>("taken");
        QTest::newRow("this page") << QVariant(0) << true;
        QTest::newRow("the page before") << QVariant(-1) << false;
        QTest::newRow("a later number") << QVariant(1) << false;
        QTest::newRow("no number") << QVariant() << false;
        QTest::newRow("the number as text") << QVariant(u"0"_s) << false;
    }

    void messagesOfOtherPages()
    {
        QFETCH(QVariant, page);
        QFETCH(bool, taken);
        ReaderWebView view;
        Recorded recorded;
        listen(view, recorded);
        QVERIFY(present(view, tableDocument()));
        const quint64 before = view.pageNumber();
        ReaderDocument other = tableDocument();
        // Another version id makes the document differ from the first, so that a second page is
        // handed over and the number goes up. An equal document would load nothing.
        other.article.versionId = u"v2"_s;
        QVERIFY(present(view, other));
        QVERIFY(view.pageNumber() > before);
        // Numbers relative to the page now current.
        QVariantMap received = message(u"position"_s, {{u"block"_s, u"nfd"_s}, {u"offset"_s, 4}});
        received.remove(u"page"_s);
        // The type of the row's value picks the case: -1 gives the number before the current one,
        // 1 the number after it, and the string row sends the current number as text. The invalid
        // variant falls through both branches and leaves the member out.
        if (page.typeId() == QMetaType::Int)
            received.insert(u"page"_s, qlonglong(view.pageNumber()) + page.toInt());
        else if (page.isValid())
            received.insert(u"page"_s, QString::number(view.pageNumber()));
        view.receive(received);
        // Selection and finish messages carry the same number as the position message, to show
        // that the check covers them too. A selection without a block means "cleared" and is still
        // signalled, so an accepted one counts as 1.
        view.receive(QVariantMap {{u"type"_s, u"selection"_s}, {u"page"_s, received.value(u"page"_s)}});
        view.receive(QVariantMap {{u"type"_s, u"finish"_s}, {u"page"_s, received.value(u"page"_s)}});
        QCOMPARE(recorded.positions.size(), taken ? 1 : 0);
        QCOMPARE(recorded.selections.size(), taken ? 1 : 0);
        QCOMPARE(recorded.finishes, taken ? 1 : 0);
        // The page before the first is none at all.
        ReaderWebView fresh;
        Recorded none;
        listen(fresh, none);
        fresh.receive(QVariantMap {{u"type"_s, u"finish"_s}, {u"page"_s, 0}});
        QCOMPARE(none.finishes, 0);
    }

    void selectionMessages_data()
    {
        QTest::addColumn<QVariantMap>("received");
        QTest::addColumn<std::optional<Highlight>>("selected");

        // An invalid quote leaves the member out altogether, which is how the "no quote" row
        // differs from the "empty quote" row.
        const auto at = [](const QString &block, const QVariant &offset, const QVariant &quote) {
            QVariantMap members {{u"block"_s, block}, {u"offset"_s, offset}};
            if (quote.isValid())
                members.insert(u"quote"_s, quote);
            return message(u"selection"_s, members);
        };
        const auto highlight = [](const QString &block, qint64 offset, const QString &quote) {
            return std::optional(Highlight {block, offset, quote, QString()});
        };
        const std::optional<Highlight> none;
        // 😀 and 𝒳 take offsets 0 and 1, so "ab好" starts at 2. Counted in UTF-16 units it would
        // start at 4, so a mix-up of the two counts fails here.
        QTest::newRow("after astral characters") << at(u"astral"_s, 2, u"ab好"_s) << highlight(u"astral"_s, 2, u"ab好"_s);
        QTest::newRow("astral quote") << at(u"astral"_s, 1, u"𝒳a"_s) << highlight(u"astral"_s, 1, u"𝒳a"_s);
        // 0xD83D is the first half of 😀. As UTF-16 units it would match the start of the text, but
        // a selection may not cut a pair in two.
        QTest::newRow("half a pair") << at(u"astral"_s, 0, QString(QChar(0xD83D))) << none;
        QTest::newRow("wrong quote") << at(u"astral"_s, 2, u"ba"_s) << none;
        // The text ends after d at offset 6, so from 5 there are two characters left and a quote
        // of three cannot fit. The next row starts beyond the length of 7.
        QTest::newRow("quote running past the end") << at(u"astral"_s, 5, u"cde"_s) << none;
        QTest::newRow("offset past the end") << at(u"astral"_s, 8, u"d"_s) << none;
        // Unlike a position, a negative selection offset is not clamped. The quote would match at
        // 0, so the row fails if somebody adds clamping here as well.
        QTest::newRow("negative offset") << at(u"astral"_s, -1, u"😀"_s) << none;
        QTest::newRow("offset as text") << at(u"astral"_s, u"2"_s, u"ab"_s) << none;
        QTest::newRow("integral double") << at(u"astral"_s, 2.0, u"ab"_s) << highlight(u"astral"_s, 2, u"ab"_s);
        QTest::newRow("huge double") << at(u"astral"_s, 1e300, u"ab"_s) << none;
        // In the composed form C, a, f are 0 to 2 and é is 3, so "é o" starts there. The stored
        // text has e and the accent as two characters; the next row shows that a quote in that
        // form is refused.
        QTest::newRow("NFC of a decomposed block") << at(u"nfd"_s, 3, u"é o"_s) << highlight(u"nfd"_s, 3, u"é o"_s);
        QTest::newRow("decomposed quote") << at(u"nfd"_s, 3, u"e\u0301"_s) << none;
        // The quote limit is 2000 units and the block has 2001. From offset 1 the quote runs
        // exactly to the end, so this row tests the limit and the end of the text together; the
        // next row is one unit over.
        QTest::newRow("2000 units") << at(u"long"_s, 1, u"长"_s.repeated(2000)) << highlight(u"long"_s, 1, u"长"_s.repeated(2000));
        QTest::newRow("2001 units") << at(u"long"_s, 0, u"长"_s.repeated(2001)) << none;
        QTest::newRow("empty quote") << at(u"astral"_s, 2, QString()) << none;
        QTest::newRow("no quote") << at(u"astral"_s, 2, QVariant()) << none;
        QTest::newRow("unknown block") << at(u"gone"_s, 0, u"a"_s) << none;
        // The first block with an id wins. "第二" stands at offset 0 of the second "astral" block,
        // so this row would be accepted if the search went on past the first.
        QTest::newRow("first of two blocks with one id") << at(u"astral"_s, 0, u"第二"_s) << none;
        // The page shows U+FFFD in its place; the highlight keeps the text's own.
        QTest::newRow("lone surrogate") << at(u"lone"_s, 0, u"前\uFFFD后"_s)
                                        << highlight(u"lone"_s, 0, u"前"_s + QChar(0xD800) + u"后"_s);
        // The unpaired surrogate counts as one character: 前 is 0, the surrogate 1 and 后 2.
        QTest::newRow("after a lone surrogate") << at(u"lone"_s, 2, u"后"_s) << highlight(u"lone"_s, 2, u"后"_s);
        // Some text conversions write "?" for what they cannot encode. Here just U+FFFD stands for
        // the surrogate, so a question mark is an ordinary mismatch.
        QTest::newRow("lone surrogate as a question mark") << at(u"lone"_s, 0, u"前?后"_s) << none;
        QTest::newRow("cleared") << message(u"selection"_s) << none;
    }

    void selectionMessages()
    {
        QFETCH(QVariantMap, received);
        QFETCH(std::optional<Highlight>, selected);
        ReaderWebView view;
        Recorded recorded;
        listen(view, recorded);
        QVERIFY(present(view, tableDocument()));
        view.receive(fromPage(view, received));
        // A rejected selection still clears the one before.
        QCOMPARE(recorded.selections, QList<std::optional<Highlight>> {selected});
    }

    // Sends one good and several malformed messages to one view, so the final counts also show
    // that a bad message leaves nothing behind. The bad ones are an unknown topic id, an id that
    // is a number, a type that is a number and an unknown type.
    void otherMessages()
    {
        ReaderWebView view;
        Recorded recorded;
        listen(view, recorded);
        QVERIFY(present(view, tableDocument()));
        view.receive(fromPage(view, message(u"topic"_s, {{u"id"_s, u"t1"_s}})));
        view.receive(fromPage(view, message(u"topic"_s, {{u"id"_s, u"t2"_s}})));
        view.receive(fromPage(view, message(u"topic"_s, {{u"id"_s, 1}})));
        view.receive(fromPage(view, message(u"finish"_s)));
        view.receive(fromPage(view, QVariantMap {{u"type"_s, 3}}));
        view.receive(fromPage(view, message(u"unknown"_s, {{u"block"_s, u"nfd"_s}, {u"offset"_s, 1}})));
        QCOMPARE(recorded.topics, QList<QString> {u"t1"_s});
        QCOMPARE(recorded.finishes, 1);
        QVERIFY(recorded.positions.isEmpty() && recorded.selections.isEmpty());

        // Without a finish button the message is dropped.
        ReaderDocument unfinishable = tableDocument();
        // The records carry over from the first part of the test, so the count must stay at 1
        // after the second finish message. fromPage() gives that message the new page's number,
        // which leaves canFinish as the reason for dropping it.
        unfinishable.canFinish = false;
        QVERIFY(present(view, unfinishable));
        view.receive(fromPage(view, message(u"finish"_s)));
        QCOMPARE(recorded.finishes, 1);
    }

    void theRealPageTalksToTheReader()
    {
        Article a = longArticle();
        // The new text begins with "读书", which is what the topic's evidence quotes at offset 0 of
        // p30. That gives the page a topic link to click further down.
        a.blocks[30].text = u"读书须有疑，疑则有进。"_s;
        a.blocks[31].sourceURL = u"https://example.org/elsewhere"_s;
        Topic topic {u"t9"_s, u"读书"_s, u"concept"_s, QString(), {}, {Evidence {u"art"_s, u"v1"_s, u"p30"_s, 0, u"读书"_s}}, {}};
        FakeBrowserLauncher browser;
        Calls calls;
        Setup setup {a};
        setup.topics = {topic};
        setup.canFinish = true;
        setup.browser = &browser;
        const auto reader = open(setup, calls);
        QVERIFY(waitLoaded(*reader));

        // The scroll goes through the whole chain: the page notices it and sends a message, the
        // view checks it, and the reader tells its owner. The owner's record and the view's own
        // position must then name the same block.
        eval(*reader, scrollTo(u"p12"_s));
        QTRY_VERIFY(!calls.positions.isEmpty());
        QCOMPARE(calls.positions.last().first, u"p12"_s);
        QCOMPARE(reader->webView()->position()->blockID, u"p12"_s);

        // Offset 2 and length 4 in "读书之法，在循序而渐进" give 之, 法, the comma and 在.
        select(*reader, u"p3"_s, 2, 4);
        QTRY_COMPARE(reader->selection(), std::optional(Highlight {u"p3"_s, 2, u"之法，在"_s, QString()}));
        eval(*reader, u"getSelection().removeAllRanges()"_s);
        QTRY_COMPARE(reader->selection(), std::nullopt);

        eval(*reader, u"document.querySelector('a[data-topic]').click()"_s);
        QTRY_COMPARE(calls.topics, QList<QString> {u"t9"_s});
        eval(*reader, u"document.getElementById('finish').click()"_s);
        QTRY_COMPARE(calls.finishes, 1);

        // An outside link goes to the browser; the page stays.
        const QUrl page = reader->webView()->page()->url();
        // Address and request count are noted before the click and compared after settle().
        // Together they catch both a navigation of the page and a reload that would end at the
        // same address.
        const int requests = reader->webView()->pageRequests();
        eval(*reader, u"document.querySelector('a.block-source').click()"_s);
        QTRY_COMPARE(browser.opened, QList<QUrl> {QUrl(u"https://example.org/elsewhere"_s)});
        settle(*reader);
        QCOMPARE(reader->webView()->page()->url(), page);
        QCOMPARE(reader->webView()->pageRequests(), requests);
        QCOMPARE(eval(*reader, u"document.querySelectorAll('[data-block]').length"_s).toInt(), 40);
    }

    // Each target must be refused without reaching the browser either; mail links are included in
    // that.
    void theReaderStaysOnItsPage_data()
    {
        QTest::addColumn<QString>("target");
        // The engine itself keeps a page from following links to files and data; asked from outside
        // the page, it leaves the decision to the reader.
        QTest::addColumn<bool>("followedInThePage");
        QTest::newRow("an earlier page") << u"reading-page://doc/1"_s << true;
        QTest::newRow("mail") << u"mailto:reader@example.org"_s << true;
        QTest::newRow("a file") << u"file:///etc/hostname"_s << false;
        QTest::newRow("data") << u"data:text/html,<p>other</p>"_s << false;
    }

    void theReaderStaysOnItsPage()
    {
        QFETCH(QString, target);
        QFETCH(bool, followedInThePage);
        Calls calls;
        FakeBrowserLauncher browser;
        const auto reader = openWithBrowser(browser, calls);
        QVERIFY(waitLoaded(*reader));
        // A second load, so an earlier page address exists.
        reader->setArticle(longArticle(u"v2"_s));
        QVERIFY(waitLoaded(*reader));
        QWebEnginePage *page = reader->webView()->page();
        const QUrl current = page->url();
        QCOMPARE(current.toString(), u"reading-page://doc/2"_s);

        // A link the user follows in the page, to each of them.
        QList<QUrl> ended;
        // Start events are skipped, so `ended` lists just navigations that are over. Waiting for
        // the target's address in it makes sure the refusal has happened before the test checks
        // that nothing changed.
        connect(page, &QWebEnginePage::loadingChanged, this, [&ended](const QWebEngineLoadingInfo &info) {
            if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                ended.append(info.url());
        });
        // The link is created and clicked inside the page where the engine allows that. For files
        // and data the load is asked for from outside, because the engine would stop the click
        // itself and the reader's own decision would go untested.
        if (followedInThePage)
            eval(*reader,
                u"(() => { const a = document.createElement('a'); a.href = '%1'; a.textContent = 'x';"
                " document.body.prepend(a); a.click(); })()"_s.arg(target));
        else
            page->load(QUrl(target));
        // A refused navigation ends like a load of its own address.
        QTRY_VERIFY(ended.contains(QUrl(target)));
        settle(*reader);
        QCOMPARE(page->url(), current);
        QCOMPARE(eval(*reader, u"document.querySelectorAll('[data-block]').length"_s).toInt(), 40);
        // The view must also still regard the current address as its navigation. A refused target
        // may not replace it.
        QCOMPARE(reader->webView()->navigation(), std::optional(current));
        QVERIFY(browser.opened.isEmpty());
    }

    // These clicks would normally ask the engine for a new tab or window, a different route from
    // the plain click tested in theRealPageTalksToTheReader().
    void modifiedClicksOpenTheBrowser_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Ctrl") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("Shift") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("middle button") << Qt::MiddleButton << Qt::KeyboardModifiers();
    }

    void modifiedClicksOpenTheBrowser()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        Calls calls;
        FakeBrowserLauncher browser;
        const auto reader = openWithBrowser(browser, calls);
        QVERIFY(waitLoaded(*reader));
        // The link is then added at the top of the body as a large block, so that it lies in view
        // and is easy to hit. The click has to come from the mouse, because a.click() in a script
        // carries neither button nor modifiers.
        const QUrl page = reader->webView()->page()->url();
        eval(*reader,
            u"(() => { const a = document.createElement('a'); a.href = 'https://example.org/elsewhere';"
            " a.id = 'outside'; a.textContent = '外部链接'; a.style.cssText = 'display:block;font-size:30px';"
            " document.body.prepend(a); })()"_s);
        QVERIFY(clickInPage(*reader, u"#outside"_s, button, modifiers));
        QTRY_COMPARE(browser.opened, QList<QUrl> {QUrl(u"https://example.org/elsewhere"_s)});
        settle(*reader);
        // Checked again after settling: the first check passes as soon as one address arrives, and
        // this one catches a second opening of the same link that comes later.
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(reader->webView()->page()->url(), page);
        QCOMPARE(eval(*reader, u"document.querySelectorAll('[data-block]').length"_s).toInt(), 40);
    }

    void anEqualDocumentLoadsNothing()
    {
        Calls calls;
        const auto reader = open(Setup {longArticle()}, calls);
        QVERIFY(waitLoaded(*reader));
        QCOMPARE(reader->webView()->pageRequests(), 1);
        // Must come after the load, because a new page would bring an unwrapped function. If a
        // reload did happen later, the counter would vanish and the final check would fail too.
        countAppearanceCalls(*reader);

        // The same article again, even as another copy of it, and the same topics.
        reader->setArticle(longArticle());
        reader->setTopics({});
        // Passes a copy of the view's own document, so equality has to be judged by content and
        // not by identity.
        reader->webView()->setDocument(*reader->webView()->document());
        // A new size and a new appearance each change the page once, without loading it.
        reader->setFontSize(24);
        // Waits for the size to arrive before the appearance changes, so that the two changes
        // cannot be merged into a single call and upset the count.
        QTRY_COMPARE(eval(*reader, u"document.documentElement.style.getPropertyValue('--reading-size')"_s).toString(),
            u"24px"_s);
        Appearance::shared().setMode(Appearance::Mode::Dark);
        QTRY_COMPARE(eval(*reader, u"document.documentElement.dataset.appearance"_s).toString(), u"dark"_s);
        // Repeats the document, size and appearance that already hold. None of them may add a
        // call.
        reader->webView()->setDocument(*reader->webView()->document());
        reader->webView()->setFontSize(24);
        reader->webView()->setAppearance(u"dark"_s);
        settle(*reader);
        Appearance::shared().setMode(Appearance::Mode::Light);
        QTRY_COMPARE(eval(*reader, u"document.documentElement.dataset.appearance"_s).toString(), u"light"_s);

        // The expected calls are the size of 24, the switch to dark and the switch back to light.
        // The repeated values in between add nothing.
        QCOMPARE(eval(*reader, u"window.appearanceCalls"_s, true).toInt(), 3);
        QCOMPARE(reader->webView()->pageRequests(), 1);
        QCOMPARE(reader->webView()->page()->url().toString(), u"reading-page://doc/1"_s);
    }

    void aSavedHighlightReloadsAtTheLastPosition()
    {
        Calls calls;
        Article a = longArticle();
        // Opens at p2:5, a place different from the one scrolled to, so that the check after the
        // reload can tell the start position from the last reading position.
        const auto reader = open(Setup {a, u"p2"_s, 5}, calls);
        QVERIFY(waitLoaded(*reader));
        eval(*reader, scrollTo(u"p20"_s));
        QTRY_VERIFY(!calls.positions.isEmpty());
        const std::pair<QString, qint64> last = calls.positions.last();
        QCOMPARE(last.first, u"p20"_s);
        const double top = eval(*reader, u"window.scrollY"_s).toDouble();

        // A highlight is part of the written page, so it needs a second page request. The version
        // is unchanged, so the text is the same and the last offset still points to the same
        // character.
        a.personal = Personal {};
        a.personal->highlights = {Highlight {u"p20"_s, 2, u"之法"_s, u"批注"_s}};
        reader->setArticle(a);
        QVERIFY(waitLoaded(*reader));
        settle(*reader);
        QCOMPARE(reader->webView()->pageRequests(), 2);
        QCOMPARE(eval(*reader, u"document.body.dataset.startId + ':' + document.body.dataset.startOffset"_s).toString(),
            u"p20:"_s + QString::number(last.second));
        QCOMPARE(eval(*reader, u"document.querySelector('[data-block=\"p20\"] mark').textContent"_s).toString(),
            u"之法"_s);
        // The position names a character and not a pixel, so the page may come back slightly
        // shifted. Less than 30 pixels counts as the same place.
        QVERIFY(std::fabs(eval(*reader, u"window.scrollY"_s).toDouble() - top) < 30);
    }

    void anotherVersionOpensAtTheStart()
    {
        Calls calls;
        const auto reader = open(Setup {longArticle(), u"p2"_s, 5}, calls);
        QVERIFY(waitLoaded(*reader));
        eval(*reader, scrollTo(u"p20"_s));
        QTRY_VERIFY(!calls.positions.isEmpty());

        // With another version the text may differ, so the position reached in p20 is not carried
        // over. The page opens at p2:5, the start given in the setup.
        reader->setArticle(longArticle(u"v2"_s));
        QVERIFY(waitLoaded(*reader));
        QCOMPARE(eval(*reader, u"document.body.dataset.startId + ':' + document.body.dataset.startOffset"_s).toString(),
            u"p2:5"_s);
    }

    void anotherQuoteOpensAtTheStart()
    {
        // The evidence reader is made anew for another quote; its web view sees the new document.
        ReaderWebView view;
        const Article a = longArticle();
        ReaderDocument document {a, a.blocks, {}, {}, true, false, u"读书之法"_s, QString()};
        const Position start = ReaderPosition {u"p4"_s, 0};
        view.resize(800, 600);
        view.show();
        view.setDocument(document, start);
        QTRY_VERIFY(view.isLoaded());
        // Moves the view away from its start by a message, so that the next document shows whether
        // the position is kept or reset.
        view.receive(fromPage(view, message(u"position"_s, {{u"block"_s, u"p9"_s}, {u"offset"_s, 3}})));
        QCOMPARE(view.position(), Position(ReaderPosition {u"p9"_s, 3}));

        // The article and its version stay the same and just the quote differs, yet the start
        // position must apply again. The view therefore cannot decide by version alone whether to
        // keep the last place.
        document.evidenceQuote = u"循序而渐进"_s;
        view.setDocument(document, start);
        QCOMPARE(view.position(), start);
        QTRY_VERIFY(view.isLoaded());
        QCOMPARE(eval(view.page(), u"document.body.dataset.startId + ':' + document.body.dataset.quoteId"_s)
                     .toString(),
            u"p4:p4"_s);
    }

    void pageTurns()
    {
        Calls calls;
        // A page turn is a request with its own identity: two objects with the same direction are
        // not equal. That is how the view tells a request it sees again from a new one.
        const ArticlePageTurn first(ArticlePageTurn::Direction::Next);
        // Requested before the first load finished: turned right after it.
        Setup setup {longArticle()};
        setup.pageTurn = first;
        const auto reader = open(setup, calls);
        QVERIFY(waitLoaded(*reader));
        QTRY_COMPARE(eval(*reader, u"window.scrollY"_s).toDouble(), 514.0);

        // The same request seen again turns nothing.
        reader->webView()->setPageTurn(first);
        reader->webView()->setPageTurn(first);
        settle(*reader);
        QCOMPARE(eval(*reader, u"window.scrollY"_s).toDouble(), 514.0);
        // Two requests in the same direction turn two pages.
        reader->setPageTurn(ArticlePageTurn(ArticlePageTurn::Direction::Next));
        reader->setPageTurn(ArticlePageTurn(ArticlePageTurn::Direction::Next));
        // One turn from before plus two new ones: 514 * 3 = 1542. If requests were compared by
        // direction, the page would stay at 514.
        const double afterTwo = 514.0 * 3;
        QTRY_COMPARE(eval(*reader, u"window.scrollY"_s).toDouble(), afterTwo);
        QVERIFY(ArticlePageTurn(ArticlePageTurn::Direction::Next) != ArticlePageTurn(ArticlePageTurn::Direction::Next));

        // One made while another version loads is sent once that load is done.
        reader->setArticle(longArticle(u"v2"_s));
        // Makes sure that the next request really falls into the loading time; otherwise the test
        // would pass without testing the waiting. The new version opens at the top, so the one
        // kept request leads to 514 again.
        QVERIFY(!reader->webView()->isLoaded());
        reader->setPageTurn(ArticlePageTurn(ArticlePageTurn::Direction::Next));
        QVERIFY(waitLoaded(*reader));
        QTRY_COMPARE(eval(*reader, u"window.scrollY"_s).toDouble(), 514.0);
        reader->setPageTurn(ArticlePageTurn(ArticlePageTurn::Direction::Previous));
        QTRY_COMPARE(eval(*reader, u"window.scrollY"_s).toDouble(), 0.0);
    }

    // A scroll made in the page while the next page of the same text is being written is where
    // the next page opens, not the place the writing began with.
    void aScrollWhileTheNextPageIsWrittenStands()
    {
        Calls calls;
        Article a = longArticle();
        const auto reader = open(Setup {a, u"p2"_s, 5}, calls);
        QVERIFY(waitLoaded(*reader));
        eval(*reader, scrollTo(u"p10"_s));
        QTRY_VERIFY(!calls.positions.isEmpty() && calls.positions.last().first == u"p10"_s);

        // The page is written on the shared thread pool: with its one thread held, it waits.
        HeldPool pool;
        a.personal = Personal {};
        a.personal->highlights = {Highlight {u"p20"_s, 2, u"之法"_s, QString()}};
        reader->setArticle(a);
        QVERIFY(reader->webView()->rendering());
        // The old page is still the last one handed to the engine, so its messages count while the
        // next is being written. The second rendering() check below proves that the scroll was
        // reported during that time.
        eval(*reader, scrollTo(u"p20"_s));
        QTRY_VERIFY(calls.positions.last().first == u"p20"_s);
        const std::pair<QString, qint64> scrolled = calls.positions.last();
        QVERIFY(reader->webView()->rendering());
        pool.release();

        QTRY_COMPARE(reader->webView()->pageRequests(), 2);
        QVERIFY(waitLoaded(*reader));
        // The start position must have been taken when the page was handed over. One taken when
        // writing began would still name p10.
        QCOMPARE(eval(*reader, u"document.body.dataset.startId + ':' + document.body.dataset.startOffset"_s).toString(),
            scrolled.first + u':' + QString::number(scrolled.second));
        QCOMPARE(eval(*reader, u"document.querySelector('[data-block=\"p20\"] mark').textContent"_s).toString(),
            u"之法"_s);
    }

    // Far beyond what the engine lays out in reasonable time: shown in parts, each within seconds,
    // without holding the main thread while the page is handed over.
    void hugeArticlesComeInParts_data()
    {
        QTest::addColumn<Article>("article");
        QTest::addColumn<QString>("lastBlock");
        QTest::addColumn<qint64>("nearTheEnd");
        Article single = longArticle();
        // The sentence has 45 characters with its final space, and 45 * 466034 = 20971530, just
        // over 20 MiB (20971520). The offset near the end lies 10 characters before the end of the
        // text.
        single.blocks = {block(u"b0"_s, u"paragraph"_s, u"The quick brown fox jumps over the lazy dog. "_s.repeated(466034))};
        QTest::newRow("one 20 MiB block") << single << u"b0"_s << qint64(20971530 - 10);
        Article many = longArticle();
        many.blocks.clear();
        for (int i = 0; i < 50000; ++i)
            many.blocks.append(block(u"p%1"_s.arg(i), u"paragraph"_s, u"第 %1 段：读书之法，在循序而渐进。"_s.arg(i)));
        QTest::newRow("50,000 short blocks") << many << u"p49999"_s << qint64(10);
    }

    void hugeArticlesComeInParts()
    {
        QFETCH(Article, article);
        QFETCH(QString, lastBlock);
        QFETCH(qint64, nearTheEnd);
        Calls calls;
        Setup setup {article};
        setup.canFinish = true;
        // How long the main thread is held on the way is bench_hugearticles' measure, not this test's.
        std::unique_ptr<ArticleReader> reader = open(setup, calls);
        QVERIFY(waitLoaded(*reader));
        const auto note = [&reader] {
            return eval(*reader, u"document.querySelector('.parts-note')?.textContent ?? ''"_s).toString();
        };
        QVERIFY2(note().contains(u"这是第 1 部分"_s), qPrintable(note()));
        // Part of the 50,000-block case: far fewer blocks than the article has may be in the page
        // at once. The finish button is missing too, as the reader has not reached the end.
        QVERIFY(eval(*reader, u"document.querySelectorAll('[data-block]').length"_s).toInt() <= 4000);
        QVERIFY(!eval(*reader, u"document.getElementById('finish') !== null"_s).toBool());

        // The next part, by a click on its button.
        QVERIFY(clickInPage(*reader, u"button[data-part=\"1\"]"_s));
        QTRY_COMPARE(reader->webView()->pageRequests(), 2);
        QVERIFY(waitLoaded(*reader));
        QVERIFY2(note().contains(u"这是第 2 部分"_s), qPrintable(note()));
        // It opens at its top, which says which part it is, and the owner hears where the reader is.
        const ReaderPosition opened = *reader->webView()->position();
        QCOMPARE(eval(*reader, u"document.body.dataset.startId"_s).toString(), QString());
        QVERIFY(!calls.positions.isEmpty());
        QCOMPARE(calls.positions.last(), std::pair(opened.blockID, opened.offset));
        // True for the single-block article, where a part is a slice of one text. In the other
        // article the second part begins at a block other than the last.
        if (opened.blockID == lastBlock) {
            // A slice of the one block: the page counts from the slice, the reader from the block.
            QVERIFY(opened.offset > 0);
            select(*reader, lastBlock, 5, 3);
            QTRY_VERIFY(reader->selection().has_value());
            // The page reports 5, counted from the start of the slice. The view has to add the
            // slice's own offset, or the highlight would land in the first part.
            QCOMPARE(reader->selection()->offset, opened.offset + 5);
            eval(*reader, u"window.scrollBy(0, 3000)"_s);
            QTRY_VERIFY(!calls.positions.isEmpty() && calls.positions.last().second > opened.offset);
        }

        // Opened at its end, the reader shows the last part, with the finish button.
        Setup atTheEnd = setup;
        atTheEnd.initialBlockID = lastBlock;
        atTheEnd.initialOffset = nearTheEnd;
        // The new reader is opened before the assignment destroys the previous one. `note` holds
        // the variable by reference, so it would now ask the new reader.
        reader = open(atTheEnd, calls);
        QVERIFY(waitLoaded(*reader));
        QVERIFY(eval(*reader, u"document.getElementById('finish') !== null"_s).toBool());
        // The last part still has a part button, but it may not be the one labelled "下一部分", since
        // no part follows.
        QVERIFY(!eval(*reader, u"document.querySelector('button[data-part]').textContent.includes('下一部分')"_s).toBool());
    }

    // Keys go where the user's go: to the engine's own widget for them.
    static QWidget *keyboardOf(ArticleReader &reader) { return reader.webView()->view()->focusProxy(); }

    // Names the focused element by its link address, or by its tag if it has none. With nothing
    // focused the active element is the body, so a failed comparison shows "BODY" instead of an
    // empty string.
    static QString focusedLink(ArticleReader &reader)
    {
        return eval(reader, u"document.activeElement.getAttribute('href') ?? document.activeElement.tagName"_s)
            .toString();
    }

    // The long article opened at its 21st paragraph ("p20"), with links below p10, p20, p21 and
    // p30: those of p20 and p21 are in view, p10 lies above and p30 below.
    static Article linkedArticle()
    {
        Article a = longArticle();
        for (const int i : {10, 20, 21, 30})
            a.blocks[i].sourceURL = u"https://example.org/p%1"_s.arg(i);
        return a;
    }

    // Forwards the focus should land on the first link in view, p20, and backwards on the last one
    // in view, p21, and not on p10 or p30 outside it.
    void tabIntoThePage_data()
    {
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QString>("focused");
        QTest::newRow("Tab from the control before it") << false << u"https://example.org/p20"_s;
        QTest::newRow("Shift+Tab from the control after it") << true << u"https://example.org/p21"_s;
    }

    // The engine's own way in focuses the first (last) element of the whole page, and scrolls there.
    void tabIntoThePage()
    {
        QFETCH(bool, backwards);
        QFETCH(QString, focused);
        Calls calls;
        const auto reader = open(Setup {linkedArticle(), u"p20"_s, 0}, calls);
        QVERIFY(waitLoaded(*reader));
        settle(*reader);
        auto *before = new QPushButton(u"之前"_s, reader.get());
        auto *after = new QPushButton(u"之后"_s, reader.get());
        before->show();
        after->show();
        QWidget *input = keyboardOf(*reader);
        // The buttons are placed around the engine's input widget and not around the reader,
        // because that widget takes the keyboard focus. Both buttons are children of the reader
        // and are deleted with it.
        QWidget::setTabOrder(before, input);
        QWidget::setTabOrder(input, after);
        const QVariant top = eval(*reader, u"window.scrollY"_s);

        QWidget *from = backwards ? after : before;
        from->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), from);
        QTest::keyClick(
            from, backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget(), input);
        QTRY_COMPARE(focusedLink(*reader), focused);
        settle(*reader);
        // Entering by Tab may not scroll the page, report a position or change the stored one. The
        // reader is still at p20:0, where it opened.
        QCOMPARE(eval(*reader, u"window.scrollY"_s), top);
        QVERIFY(calls.positions.isEmpty());
        QCOMPARE(reader->webView()->position(), Position(ReaderPosition {u"p20"_s, 0}));
        // The user sees where the keyboard is.
        QVERIFY(eval(*reader, u"document.activeElement.matches(':focus-visible')"_s).toBool());
        if (backwards)
            return;
        // The picture is taken for the forward row alone, since both rows would save under the
        // same name. The wait for the page's appearance comes first, because the page changes
        // later than the widgets around it.
        WidgetGrabs::inBothAppearances([&](bool dark) {
            QTRY_COMPARE(eval(*reader, u"document.documentElement.dataset.appearance"_s).toString(),
                dark ? u"dark"_s : u"light"_s);
            settle(*reader);
            settle(*reader);
            QVERIFY(WidgetGrabs::save(*reader, u"reader-keyboard-focus"_s, dark));
        });
    }

    // Focus moved by something other than Tab (an assistive tool, say) scrolls the page to what it
    // focused; that is no reading, and the next scroll is.
    void aScrollToTheFocusIsNoReading()
    {
        Calls calls;
        const auto reader = open(Setup {linkedArticle(), u"p20"_s, 0}, calls);
        QVERIFY(waitLoaded(*reader));
        settle(*reader);
        const double top = eval(*reader, u"window.scrollY"_s).toDouble();
        eval(*reader, u"document.querySelector('a[href$=\"p30\"]').focus()"_s);
        // The page must really have moved far, or the check that no position was reported would
        // prove nothing.
        QTRY_VERIFY(eval(*reader, u"window.scrollY"_s).toDouble() > top + 1000);
        settle(*reader);
        settle(*reader);
        QVERIFY(calls.positions.isEmpty());
        QCOMPARE(reader->webView()->position(), Position(ReaderPosition {u"p20"_s, 0}));

        // The first scroll after the focus counts again and is reported once. The block number is
        // the id without its "p", so "p28" gives 28; it must lie near the link at p30 and not at
        // the old place.
        eval(*reader, u"window.scrollBy(0, 100)"_s);
        QTRY_COMPARE(calls.positions.size(), 1);
        QVERIFY2(calls.positions.first().first.mid(1).toInt() >= 28, qPrintable(calls.positions.first().first));
    }

    // A page turned right after the focus moved, before the page drew again, is reading on from
    // where the focus took the page.
    void aTurnRightAfterTheFocusIsReading()
    {
        Calls calls;
        const auto reader = open(Setup {linkedArticle(), u"p20"_s, 0}, calls);
        QVERIFY(waitLoaded(*reader));
        settle(*reader);
        // One task of the page: no frame comes between the two.
        eval(*reader, u"document.querySelector('a[href$=\"p30\"]').focus(); window.readerPage(1); 0"_s, true);
        // One report for the two movements, and its block lies after p30: the turn started from
        // where the focus had scrolled to. The second count after settling rules out a late report
        // for the focus itself.
        QTRY_COMPARE(calls.positions.size(), 1);
        QVERIFY2(calls.positions.first().first.mid(1).toInt() > 30, qPrintable(calls.positions.first().first));
        settle(*reader);
        QCOMPARE(calls.positions.size(), 1);
    }

    // Page Up and Page Down typed into the page turn it by the reader's own step, as the window's
    // commands do, and are not also taken by a command of the window for the same keys.
    void pageKeysInThePageTurnIt()
    {
        Calls calls;
        const auto reader = open(Setup {longArticle()}, calls);
        QVERIFY(waitLoaded(*reader));
        settle(*reader);
        // Stands in for the window's command with the same key. If the key press also reached the
        // shortcuts, this action would be triggered and the page would turn twice.
        QAction command(u"向后翻页"_s);
        command.setShortcut(QKeySequence(Qt::Key_PageDown));
        reader->addAction(&command);
        QSignalSpy commanded(&command, &QAction::triggered);
        reader->setFocus(Qt::OtherFocusReason);
        QWidget *input = keyboardOf(*reader);
        QTRY_COMPARE(QApplication::focusWidget(), input);

        QTest::keyClick(input, Qt::Key_PageDown);
        QTRY_COMPARE(eval(*reader, u"window.scrollY"_s).toDouble(), 514.0);
        // Waits for the report before pressing again, so that the turns are reported one by one
        // and the final count of 3 is reliable.
        QTRY_COMPARE(calls.positions.size(), 1);
        QTest::keyClick(input, Qt::Key_PageDown);
        QTRY_COMPARE(eval(*reader, u"window.scrollY"_s).toDouble(), 514.0 * 2);
        QTest::keyClick(input, Qt::Key_PageUp);
        QTRY_COMPARE(eval(*reader, u"window.scrollY"_s).toDouble(), 514.0);
        settle(*reader);
        // Still 514 after settling: had the engine also handled the key with its own page scroll,
        // the page would have moved on from there.
        QCOMPARE(eval(*reader, u"window.scrollY"_s).toDouble(), 514.0);
        QCOMPARE(commanded.size(), 0);
        QCOMPARE(calls.positions.size(), 3);
    }

    void keyboardSelectionStarts_data()
    {
        // Written as block and offset, such as "p2:8"; empty means that no caret is set. The keys
        // are typed one after another, and `selected` is the selection they must end with.
        QTest::addColumn<QString>("caret");
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<Highlight>("selected");
        const QKeyCombination right = Qt::SHIFT | Qt::Key_Right;
        const QKeyCombination tab = Qt::Key_Tab;
        const auto at = [](const QString &block, qint64 offset, const QString &quote) {
            return Highlight {block, offset, quote, QString()};
        };
        QTest::newRow("at the first character in view")
            << QString() << QList {right, right} << at(u"p0"_s, 0, u"读书"_s);
        // In p2's text 而 is character 8 and 渐 is 9, so two steps to the right select them. The
        // next row puts the caret in p30, out of view, and the selection starts at the top of the
        // window instead.
        QTest::newRow("at the caret") << u"p2:8"_s << QList {right, right} << at(u"p2"_s, 8, u"而渐"_s);
        QTest::newRow("not at a caret out of view") << u"p30:8"_s << QList {right, right} << at(u"p0"_s, 0, u"读书"_s);
        // After the byline's link: the topic link in p1's text, then p1's own source link.
        QTest::newRow("at a focused link in the text")
            << QString() << QList {tab, tab, right, right} << at(u"p1"_s, 6, u"疑则"_s);
        QTest::newRow("at the focused block") << QString() << QList {tab, tab, tab, right} << at(u"p1"_s, 0, u"读"_s);
        // Both a caret and a focus exist here, and the later one wins: the tabs came after the
        // caret was set, so the selection starts at the topic link.
        QTest::newRow("at the focus that moved since the caret was set")
            << u"p2:8"_s << QList {tab, tab, right, right} << at(u"p1"_s, 6, u"疑则"_s);
        // Selecting to the left from 8 takes 序 at 7. The highlight's offset is where the quote
        // begins, not where the caret started.
        QTest::newRow("backwards from the caret")
            << u"p2:8"_s << QList<QKeyCombination> {Qt::SHIFT | Qt::Key_Left} << at(u"p2"_s, 7, u"序"_s);
    }

    // Shift and the arrows select from where the keyboard is.
    void keyboardSelectionStarts()
    {
        QFETCH(QString, caret);
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(Highlight, selected);
        Article a = longArticle();
        a.blocks[1].text = u"读书须有疑，疑则有进。"_s;
        a.blocks[1].sourceURL = u"https://example.org/p1"_s;
        // In p1's new text "疑则" starts at character 6, after the comma at 5. The evidence there
        // turns it into the topic link that the Tab rows reach.
        Topic doubt {
            u"t1"_s, u"疑则"_s, u"concept"_s, QString(), {}, {Evidence {u"art"_s, u"v1"_s, u"p1"_s, 6, u"疑则"_s}}, {}};
        Calls calls;
        Setup setup {a};
        setup.topics = {doubt};
        const auto reader = open(setup, calls);
        QVERIFY(waitLoaded(*reader));
        settle(*reader);
        reader->setFocus(Qt::OtherFocusReason);
        QWidget *input = keyboardOf(*reader);
        QTRY_COMPARE(QApplication::focusWidget(), input);
        if (!caret.isEmpty()) {
            // Where a click would leave it.
            eval(*reader,
                u"(() => { const el = document.querySelector('[data-block=\"%1\"] [data-text]');"
                " getSelection().collapse(el.firstChild, %2); })()"_s.arg(
                    caret.section(u':', 0, 0), caret.section(u':', 1)));
        }
        for (const QKeyCombination key : std::as_const(keys))
            QTest::keyClick(input, key.key(), key.keyboardModifiers());
        QTRY_COMPARE(reader->selection(), std::optional(selected));
        // Tabbing, placing a caret and selecting are not reading, so none of the rows may report a
        // position.
        QVERIFY(calls.positions.isEmpty());
    }

    // `from` and `count` are in characters. `quote` is what the highlight must hold, with the
    // surrogate as stored, and `marked` is what the page shows for it, with U+FFFD.
    void loneSurrogates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("quote");
        QTest::addColumn<QString>("marked");
        const QString high(QChar(0xD800));
        const QString low(QChar(0xDC00));
        QTest::newRow("a lone high surrogate inside")
            << u"前"_s + high + u"后ab"_s << u"前\uFFFD后ab"_s << 0 << 3 << u"前"_s + high + u"后"_s << u"前\uFFFD后"_s;
        QTest::newRow("a lone low surrogate first")
            << low + u"读书"_s << u"\uFFFD读书"_s << 0 << 2 << low + u"读"_s << u"\uFFFD读"_s;
        QTest::newRow("a lone surrogate last")
            << u"读书"_s + high << u"读书\uFFFD"_s << 1 << 2 << u"书"_s + high << u"书\uFFFD"_s;
        QTest::newRow("just after one") << u"前"_s + high + u"后ab"_s << u"前\uFFFD后ab"_s << 2 << 2 << u"后a"_s
                                        << u"后a"_s;
        // A low surrogate followed by a high one does not form a pair, so these are two
        // characters, each shown as U+FFFD and each taking one key press.
        QTest::newRow("two, the wrong way round")
            << low + high + u"书"_s << u"\uFFFD\uFFFD书"_s << 0 << 3 << low + high + u"书"_s << u"\uFFFD\uFFFD书"_s;
        // The lone high surrogate stands right before a whole pair and must not take part of it.
        // Two key presses cover three UTF-16 units here.
        QTest::newRow("before a pair") << high + u"😀书"_s << u"\uFFFD😀书"_s << 0 << 2 << high + u"😀"_s << u"\uFFFD😀"_s;
    }

    // The page shows U+FFFD for a lone surrogate of the text; it is one character there as in the
    // stored text, for selections by keys, for the offsets that follow and for highlights.
    void loneSurrogates()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(int, from);
        QFETCH(int, count);
        QFETCH(QString, quote);
        QFETCH(QString, marked);
        Article a = longArticle();
        a.blocks[1].text = text;
        Calls calls;
        const auto reader = open(Setup {a}, calls);
        QVERIFY(waitLoaded(*reader));
        QCOMPARE(eval(*reader, u"document.querySelector('[data-block=\"p1\"] [data-text]').textContent"_s).toString(),
            shown);
        // Joins the text of the marks, since a highlight may be split over several elements; the
        // test is about the text covered, not the number of pieces.
        const auto marks = [](ArticleReader &on) {
            return eval(
                on, u"Array.from(document.querySelectorAll('[data-block=\"p1\"] mark'), m => m.textContent).join('')"_s)
                .toString();
        };

        reader->setFocus(Qt::OtherFocusReason);
        QWidget *input = keyboardOf(*reader);
        QTRY_COMPARE(QApplication::focusWidget(), input);
        eval(*reader,
            u"(() => { const t = document.querySelector('[data-block=\"p1\"] [data-text]').firstChild;"
            " getSelection().collapse(t, Array.from(t.data).slice(0, %1).join('').length); })()"_s.arg(from));
        // One key press for each character. If the page or the view counted the replaced surrogate
        // differently, the offset or the quote would be off.
        for (int i = 0; i < count; ++i)
            QTest::keyClick(input, Qt::Key_Right, Qt::ShiftModifier);
        const Highlight selected {u"p1"_s, from, quote, QString()};
        QTRY_COMPARE(reader->selection(), std::optional(selected));

        // Saves the selection just made and loads the article again, which checks the way back:
        // the stored quote with its surrogate must be found in the text and marked at the same
        // place.
        a.personal = Personal {};
        a.personal->highlights = {selected};
        reader->setArticle(a);
        QVERIFY(waitLoaded(*reader));
        QCOMPARE(marks(*reader), marked);

        // An evidence quote that holds one is marked where it stands.
        a.personal.reset();
        Setup evidence {a, u"p1"_s, from};
        evidence.evidenceQuote = quote;
        const auto checking = open(evidence, calls);
        QVERIFY(waitLoaded(*checking));
        QCOMPARE(marks(*checking), marked);
    }

    void contextMenuOffersCopyOnly()
    {
        Calls calls;
        const auto reader = open(Setup {longArticle()}, calls);
        QVERIFY(waitLoaded(*reader));
        // Something has to be selected first, as the test expects the copy entry to be enabled.
        select(*reader, u"p1"_s, 0, 4);
        QTRY_VERIFY(reader->selection().has_value());
        QWebEngineView *view = reader->webView()->view();
        // Emits the view's signal directly instead of sending a right click. The lookup on the
        // next line works because the menu is opened without blocking; a menu run in its own event
        // loop would hold the emit until it closed.
        emit view->customContextMenuRequested(QPoint(100, 100));
        auto *menu = view->findChild<QMenu *>(u"reader-context-menu"_s);
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), u"复制"_s);
        QVERIFY(menu->actions().first()->isEnabled());
        menu->close();
    }
};

// Written out instead of using QTEST_MAIN, because two steps have to come before the application
// object exists.
int main(int argc, char **argv)
{
    // Qt WebEngine takes custom URL schemes only before the application is created. The attribute
    // on the next line has the same limit: the sharing of OpenGL contexts is settled when the
    // application starts.
    ReaderWebView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestReaderWebView test;
    // The return value grows with the number of failed tests, so the process ends with 0 just when
    // none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readerwebview.moc"
