// The reader page in a real web engine: the generated document with the injected script, talking
// over the web channel, in an offscreen 800 x 600 view.
#include "Core/UnicodeText.h"
#include "LibraryGenerator.h"
#include "Reader/ReaderDocument.h"
#include "Reader/ReaderPageScript.h"
#include "Reader/ReaderWebView.h"
#include "ReaderProbe.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The application's end of the channel, as a recorder.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // Kept in arrival order, so tests can check both what was sent and which message came first.
    QList<QVariantMap> messages;
    // Invokable because the page calls it over the web channel, where the recorder is published
    // under the name "reader".
    Q_INVOKABLE void postMessage(const QVariantMap &message) { messages.append(message); }
    // An empty map before the first message lets a QTRY_COMPARE poll this from the start without a
    // special case.
    QVariantMap last() const { return messages.isEmpty() ? QVariantMap() : messages.last(); }
    QList<QVariantMap> ofType(const QString &type) const
    {
        QList<QVariantMap> result;
        for (const QVariantMap &m : messages)
            if (m.value(u"type"_s).toString() == type)
                result.append(m);
        return result;
    }
};

// Serves "reading-image://cache/<key>" from a key table, failing everything else; a stand-in for
// the application's picture scheme that is enough to show how the page treats answers and failures.
class Pictures : public QWebEngineUrlSchemeHandler
{
public:
    // Maps a picture key to a local file path. Harness::load replaces the whole table, so keys do
    // not carry over from one load to the next.
    QMap<QString, QString> files;
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        const QString key = url.path().mid(1);
        if (url.host() != "cache"_L1 || !files.contains(key)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The job owns the file. The engine reads the device after this method has returned, so a
        // file on the stack would be gone too early; as a child of the job it lives as long as the
        // request.
        auto *file = new QFile(files.value(key), job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        job->reply("image/png", file);
    }
};

// Ties one page to its profile, view, channel, recorder and picture scheme. Tests build their own
// instance, so messages and scroll positions do not leak between them. Construction wires
// everything up, load() puts a document in, eval() asks the page questions, and the recorder
// collects what the page says by itself.
class Harness
{
public:
    Harness()
    {
        profile = std::make_unique<QWebEngineProfile>(); // off the record
        profile->installUrlSchemeHandler("reading-image", &pictures);
        page = std::make_unique<QWebEnginePage>(profile.get());
        // The script has to be in the collection before a document is loaded, because the engine
        // injects it while a document loads.
        page->scripts().insert(ReaderPageScript::script());
        channel.registerObject(u"reader"_s, &recorder);
        // The channel lives in the same script world as the injected script. Code in the page's
        // main world cannot see its transport object, which pageTurns() checks.
        page->setWebChannel(&channel, QWebEngineScript::ApplicationWorld);
        view = std::make_unique<QWebEngineView>();
        view->setPage(page.get());
        // Expected scroll distances, such as the 514 px of a page turn, go with this window size.
        view->resize(800, 600);
        view->show();
    }
    // The view goes before the page it shows, and the page before the channel and profile it uses.
    // Left to member order, the channel, declared after the page, would be destroyed while the
    // page still pointed to it.
    ~Harness()
    {
        view.reset();
        page.reset();
    }

    // Loads a document and waits until it can be tested. False means that loading timed out, that
    // the engine reported failure, or that the injected script never defined its functions.
    bool load(const QString &html, const QMap<QString, QString> &files = {})
    {
        pictures.files = files;
        // The spy is connected before setHtml so that the signal cannot be missed. Being new for
        // each load, its first entry belongs to this document.
        QSignalSpy finished(page.get(), &QWebEnginePage::loadFinished);
        page->setHtml(html, QUrl()); // no base address, as the reader loads it
        if (!finished.wait(20000) || !finished.first().first().toBool())
            return false;
        // The script is in once its functions are; the channel is up once it has answered.
        return QTest::qWaitFor([&] { return eval(u"typeof window.readerPage"_s, true) == u"function"_s; }, 20000);
    }

    // Makes the engine's asynchronous script call look synchronous. Functions of the injected
    // script, such as readerPage, need applicationWorld set to true; questions about the document
    // work in the main world.
    QVariant eval(const QString &code, bool applicationWorld = false)
    {
        QVariant result;
        bool done = false;
        page->runJavaScript(code, applicationWorld ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld,
            [&](const QVariant &value) {
                result = value;
                done = true;
            });
        // Waiting runs the event loop, so channel messages can reach the recorder during an eval()
        // as well. After a timeout the caller gets a text that matches no expected value.
        if (!QTest::qWaitFor([&] { return done; }, 20000))
            return u"<timeout>"_s;
        return result;
    }

    double number(const QString &code) { return eval(code).toDouble(); }

    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<QWebEnginePage> page;
    std::unique_ptr<QWebEngineView> view;
    QWebChannel channel;
    Recorder recorder;
    Pictures pictures;
};

using ReaderProbe::block;
using ReaderProbe::longArticle;

// The members are filled in by position, so this must follow the order in which ReaderDocument
// declares them. Tests that need an evidence quote or a picture folder set it on the result.
ReaderDocument document(const Article &a, QList<Topic> topics = {})
{
    return ReaderDocument {a, a.blocks, {}, topics, true, true, std::nullopt, QString()};
}

// JavaScript: top of the code point `offset` of block `id` in viewport coordinates.
QString characterTop(const QString &id, int offset)
{
    // Walks the text nodes one after another, because links and marks split a block's text. The
    // offset counts code points while DOM ranges count UTF-16 units: for offset 1 in "😀a" the
    // first step moves i by 2 and n to 0, and the range is then 2 to 3, around the "a". An offset
    // past the end gives NaN, which fails the comparisons with 54.
    return u"(() => { const el = document.querySelector('[data-block=\"%1\"] [data-text]');"
           " const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT); let n = %2;"
           " for (let t = w.nextNode(); t; t = w.nextNode()) { let i = 0;"
           "  while (i < t.data.length) { const width = t.data.codePointAt(i) > 0xffff ? 2 : 1;"
           "   if (n === 0) { const r = document.createRange(); r.setStart(t, i); r.setEnd(t, i + width);"
           "    return r.getClientRects()[0].top; } n -= 1; i += width; } } return NaN; })()"_s.arg(id)
        .arg(offset);
}

// Whole maps are compared, so a report with an extra or missing key does not match either.
QVariantMap position(const QString &block, int offset)
{
    return QVariantMap {{u"type"_s, u"position"_s}, {u"block"_s, block}, {u"offset"_s, offset}};
}

// Tells a blank picture from a painted one by sampling each seventh pixel both ways, at most 115 x
// 86 samples for 800 x 600. Details smaller than that grid can go unnoticed.
bool uniform(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

} // namespace

class TestReaderPage : public QObject
{
    Q_OBJECT

private slots:
    // Offsets in messages count characters of the page's text, so that text has to equal the
    // normalized block text one for one, line breaks and outer white space included. A single
    // dropped character would shift each offset after it.
    void pageTextEqualsNfcBlockText()
    {
        Article a;
        a.id = u"art"_s;
        a.versionId = u"v1"_s;
        a.sourceURL = u"https://example.com/a"_s;
        // These texts would change if written into HTML as they are: the parser turns CR and CR LF
        // into LF, drops a newline right after a pre tag, and reads & and < as markup. The
        // combining marks test normalization: e with U+0301 becomes one character, and the two
        // marks on q change places.
        a.blocks = {
            block(u"crlf"_s, u"paragraph"_s, u"第一行\r\n第二行\r第三\n"_s),
            block(u"code"_s, u"code"_s, u"\n\nint main() {\r\n  return 0;\n}\n"_s),
            block(u"marks"_s, u"paragraph"_s, u"astral 😀𝒳 e\u0301 q\u0307\u0323 A\u030A C++"_s),
            block(u"list"_s, u"list"_s, u"甲 C++\n乙😀\n"_s),
            block(u"heading"_s, u"h3"_s, u"\n  标题  \n"_s),
            block(u"nul"_s, u"quote"_s, QString(u"«\0»&<>\"'"_s)),
            block(u"caption"_s, u"image"_s, u"图 e\u0301"_s),
        };
        Topic cpp {u"t1"_s, u"C++"_s, u"concept"_s, QString(), {}, {}, {}};
        // Offset 0 is not where "C++" stands in either block, and yet both links are expected
        // below. The links also split the text into several nodes, which must not change
        // textContent.
        cpp.mentions = {Evidence {u"art"_s, u"v1"_s, u"marks"_s, 0, u"C++"_s},
            Evidence {u"art"_s, u"v1"_s, u"list"_s, 0, u"C++"_s}};
        Harness harness;
        QVERIFY(harness.load(document(a, {cpp}).render(std::nullopt, std::nullopt, 20, u"light"_s).html));

        const QVariantList texts = harness.eval(u"Array.from(document.querySelectorAll('[data-text]')).map(e =>"
                                                " [e.closest('[data-block]').getAttribute('data-block'), e.textContent,"
                                                " Array.from(e.textContent).length])"_s)
                                       .toList();
        // One text element per block; the loop below relies on this when it pairs rows and blocks
        // by index.
        QCOMPARE(texts.size(), a.blocks.size());
        QCOMPARE(harness.eval(u"document.querySelectorAll('[data-text] a[data-topic]').length"_s).toInt(), 2);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QVariantList row = texts[i].toList();
            QString expected = UnicodeText::nfc(a.blocks[i].text);
            // U+0000 cannot exist in a parsed document; it stands as U+FFFD, one scalar for one.
            expected.replace(QChar(0), QChar(0xFFFD));
            QCOMPARE(row[0].toString(), a.blocks[i].id);
            QCOMPARE(row[1].toString(), expected);
            // Array.from splits a string by code points, so "😀" counts as 1 here, although its
            // length in JavaScript is 2.
            QCOMPARE(row[2].toLongLong(), qint64(UnicodeText::scalarCount(expected)));
        }
    }

    void scrollingReportsPositions()
    {
        Harness harness;
        QVERIFY(harness.load(document(longArticle()).render(std::nullopt, std::nullopt, 20, u"light"_s).html));
        // Block 12's top on the visible line (54 px in a 600 px window) is offset 0 of block 12.
        harness.eval(u"window.scrollBy(0, document.querySelector('[data-block=\"p12\"]').getBoundingClientRect().top - 54)"_s);
        // Reports arrive some time after the scroll, hence the retrying comparison.
        QTRY_COMPARE(harness.recorder.last(), position(u"p12"_s, 0));

        // Inside a block: the first character whose box ends below the line, found independently.
        harness.eval(u"window.scrollBy(0, document.querySelector('[data-block=\"p20\"]').getBoundingClientRect().top - 54 + 75)"_s);
        // Having scrolled 75 px into the block, the line at 54 px crosses its text. The loop
        // counts UTF-16 units, which agree with the reported offset as long as the block has no
        // characters beyond U+FFFF.
        const int expected = harness.eval(
            u"(() => { const el = document.querySelector('[data-block=\"p20\"] [data-text]'); const t = el.firstChild;"
            " for (let i = 0; i < t.data.length; i += 1) { const r = document.createRange(); r.setStart(t, i);"
            " r.setEnd(t, i + 1); if (r.getClientRects()[0].bottom > 54) return i; } return -1; })()"_s).toInt();
        // Rules out both -1, nothing found, and 0, which would not show that places inside a block
        // are reported.
        QVERIFY(expected > 0);
        QTRY_COMPARE(harness.recorder.last(), position(u"p20"_s, expected));
        // Taken after the expected report has arrived, so that a late message from the earlier
        // scroll is not blamed on the tiny one.
        const auto count = harness.recorder.messages.size();

        // Less than half a pixel is no movement.
        harness.eval(u"window.scrollBy(0, 0.25)"_s);
        harness.eval(u"new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))"_s);
        QCOMPARE(harness.recorder.messages.size(), count);
    }

    void startPositionAndRelayout()
    {
        Harness harness;
        const ReaderDocument doc = document(longArticle());
        QVERIFY(harness.load(doc.render(ReaderPosition {u"p20"_s, 60}, std::nullopt, 20, u"light"_s).html));
        QVERIFY(qAbs(harness.number(characterTop(u"p20"_s, 60)) - 54) < 1);
        // Going to the start position is not reading, so it must not be reported as a new place.
        QVERIFY(harness.recorder.ofType(u"position"_s).isEmpty());

        // A new reading size keeps the anchor on the visible line.
        harness.eval(u"window.readerAppearance(27, 'light')"_s, true);
        QCOMPARE(harness.eval(u"document.documentElement.style.getPropertyValue('--reading-size')"_s).toString(), u"27px"_s);
        QTRY_VERIFY(qAbs(harness.number(characterTop(u"p20"_s, 60)) - 54) < 1);

        // So does a new window size.
        harness.view->resize(560, 500);
        // The new size reaches the page with a delay. Without this wait the next check could pass
        // on the old layout, where the anchor is already in place.
        QTRY_COMPARE(harness.number(u"window.innerWidth"_s), 560.0);
        QTRY_VERIFY(qAbs(harness.number(characterTop(u"p20"_s, 60)) - 54) < 1);
        // Neither relayout counts as a move by the reader, although the scroll offset may have
        // changed to hold the anchor.
        QVERIFY(harness.recorder.ofType(u"position"_s).isEmpty());

        // A start block that is not on the page leaves the page at its top.
        Harness other;
        QVERIFY(other.load(doc.render(ReaderPosition {u"gone"_s, 3}, std::nullopt, 20, u"light"_s).html));
        QCOMPARE(other.number(u"window.scrollY"_s), 0.0);
    }

    void pageTurns()
    {
        Harness harness;
        QVERIFY(harness.load(document(longArticle()).render(std::nullopt, std::nullopt, 20, u"light"_s).html));
        harness.eval(u"window.readerPage(1)"_s, true);
        // A turn moves 514 px in the 600 px window, so the last 86 px of the old page stay visible
        // at the top of the new one.
        QTRY_COMPARE(harness.number(u"window.scrollY"_s), 514.0);
        harness.eval(u"window.readerPage(-1)"_s, true);
        QTRY_COMPARE(harness.number(u"window.scrollY"_s), 0.0);
        // Requested while the size changes: waits one frame, then turns one page.
        harness.eval(u"window.readerAppearance(30, 'light'); window.readerPage(1); window.scrollY"_s, true);
        // The distance is the same at reading size 30 as at 20. The value also shows that the turn
        // was neither lost nor made twice, which would give 1028.
        QTRY_COMPARE(harness.number(u"window.scrollY"_s), 514.0);
        // The page script's functions are not in the page's own world.
        QCOMPARE(harness.eval(u"typeof window.readerPage + typeof window.qt"_s).toString(), u"undefinedundefined"_s);
    }

    void appearance()
    {
        Harness harness;
        const ReaderDocument doc = document(longArticle());
        QVERIFY(harness.load(doc.render(std::nullopt, std::nullopt, 20, u"light"_s).html));
        // Computed colours come back in rgb() form, so they can be compared as text.
        const QString background = u"getComputedStyle(document.documentElement).backgroundColor"_s;
        QCOMPARE(harness.eval(background).toString(), u"rgb(252, 252, 250)"_s);
        harness.eval(u"window.readerAppearance(20, 'dark')"_s, true);
        QCOMPARE(harness.eval(background).toString(), u"rgb(25, 30, 28)"_s);
        QCOMPARE(harness.eval(u"document.documentElement.dataset.appearance + ' ' + "
                              "document.documentElement.style.colorScheme"_s).toString(), u"dark dark"_s);
        harness.eval(u"window.readerAppearance(20, 'light')"_s, true);
        QCOMPARE(harness.eval(background).toString(), u"rgb(252, 252, 250)"_s);

        // A page rendered dark from the start must show the same background as one switched to
        // dark later.
        Harness dark;
        QVERIFY(dark.load(doc.render(std::nullopt, std::nullopt, 20, u"dark"_s).html));
        QCOMPARE(dark.eval(background).toString(), u"rgb(25, 30, 28)"_s);
    }

    void selections()
    {
        Article a = longArticle();
        // Prepending goes backwards, so the page order is s1, s2, s3, s4. This text is one
        // character longer than the longest selection that is reported.
        a.blocks.prepend(block(u"s4"_s, u"paragraph"_s, u"长"_s.repeated(2001)));
        a.blocks.prepend(block(u"s3"_s, u"paragraph"_s, u"甲 \u3000乙"_s));
        a.blocks.prepend(block(u"s2"_s, u"paragraph"_s, u"前C++后"_s));
        a.blocks.prepend(block(u"s1"_s, u"paragraph"_s, u"😀𝒳ab好cd"_s));
        Topic cpp {u"t1"_s, u"C++"_s, u"concept"_s, QString(), {}, {Evidence {u"art"_s, u"v1"_s, u"s2"_s, 1, u"C++"_s}}, {}};
        Harness harness;
        QVERIFY(harness.load(document(a, {cpp}).render(std::nullopt, std::nullopt, 20, u"light"_s).html));
        // The nodes are JavaScript expressions and the offsets are DOM offsets: UTF-16 units
        // inside a text node, but a child index when the node is an element.
        const auto select = [&](const QString &startNode, int startOffset, const QString &endNode, int endOffset) {
            harness.eval(u"(() => { const s1 = document.querySelector('[data-block=\"s1\"] [data-text]');"
                         " const s2 = document.querySelector('[data-block=\"s2\"] [data-text]');"
                         " const s3 = document.querySelector('[data-block=\"s3\"] [data-text]');"
                         " const s4 = document.querySelector('[data-block=\"s4\"] [data-text]');"
                         " const r = document.createRange(); r.setStart(%1, %2); r.setEnd(%3, %4);"
                         " getSelection().removeAllRanges(); getSelection().addRange(r); })()"_s.arg(startNode)
                             .arg(startOffset)
                             .arg(endNode)
                             .arg(endOffset));
        };
        // In contrast to select(), the offset expected here counts code points from the start of
        // the block.
        const auto selection = [](const QString &block, int offset, const QString &quote) {
            return QVariantMap {{u"type"_s, u"selection"_s}, {u"block"_s, block}, {u"offset"_s, offset}, {u"quote"_s, quote}};
        };
        // A message with the type alone says that there is no usable selection.
        const QVariantMap none {{u"type"_s, u"selection"_s}};

        // The two astral characters take units 0 to 3, "a" is unit 4, "b" 5 and "好" 6. Units 5 to
        // 7 are therefore "b好", whose code point offset is 3.
        select(u"s1.firstChild"_s, 5, u"s1.firstChild"_s, 7); // "b好" after two astral characters
        QTRY_COMPARE(harness.recorder.last(), selection(u"s1"_s, 3, u"b好"_s));
        select(u"s1"_s, 0, u"s1.firstChild"_s, 4); // starts on the element itself
        QTRY_COMPARE(harness.recorder.last(), selection(u"s1"_s, 0, u"😀𝒳"_s));
        // Child index 1 of s2 is the point after the text node "前" and before the link. The
        // selection runs through the link to the end of the last text node.
        select(u"s2"_s, 1, u"s2.lastChild"_s, 1); // from before the topic link
        QTRY_COMPARE(harness.recorder.last(), selection(u"s2"_s, 1, u"C++后"_s));
        select(u"s1.firstChild"_s, 4, u"s2.firstChild"_s, 1); // two blocks
        QTRY_COMPARE(harness.recorder.last(), none);
        // A valid selection between two refused ones: without it the next comparison would already
        // be met by the previous empty message.
        select(u"s1.firstChild"_s, 4, u"s1.firstChild"_s, 5);
        QTRY_COMPARE(harness.recorder.last(), selection(u"s1"_s, 2, u"a"_s));
        select(u"s3.firstChild"_s, 1, u"s3.firstChild"_s, 3); // white space only
        QTRY_COMPARE(harness.recorder.last(), none);
        // Exactly 2000 characters is still accepted; the next selection, one longer, is refused.
        select(u"s4.firstChild"_s, 0, u"s4.firstChild"_s, 2000);
        QTRY_COMPARE(harness.recorder.last(), selection(u"s4"_s, 0, u"长"_s.repeated(2000)));
        select(u"s4.firstChild"_s, 0, u"s4.firstChild"_s, 2001); // longer than 2000 units
        QTRY_COMPARE(harness.recorder.last(), none);
        harness.eval(u"getSelection().removeAllRanges()"_s);
        QTRY_COMPARE(harness.recorder.last(), none);
    }

    void topicClickReportsPendingPositionFirst()
    {
        Article a = longArticle();
        Topic topic {u"t9"_s, u"读书"_s, u"concept"_s, QString(), {}, {Evidence {u"art"_s, u"v1"_s, u"p30"_s, 0, u"读书"_s}}, {}};
        Harness harness;
        QVERIFY(harness.load(document(a, {topic}).render(std::nullopt, std::nullopt, 20, u"light"_s).html));
        // The page's scroll listener runs first and schedules a report; the click comes before it.
        harness.eval(u"window.addEventListener('scroll', function once() {"
                     " window.removeEventListener('scroll', once);"
                     " document.querySelector('a[data-topic]').click(); });"
                     " window.scrollBy(0, 900)"_s);
        // Waits for both messages, the position and the topic; their order is checked next.
        QTRY_COMPARE(harness.recorder.messages.size(), 2);
        // If the topic came first, the application would handle the click while still holding the
        // place from before the scroll.
        QCOMPARE(harness.recorder.messages[0].value(u"type"_s).toString(), u"position"_s);
        QCOMPARE(harness.recorder.messages[1], (QVariantMap {{u"type"_s, u"topic"_s}, {u"id"_s, u"t9"_s}}));

        harness.eval(u"document.getElementById('finish').click()"_s);
        QTRY_COMPARE(harness.recorder.last(), (QVariantMap {{u"type"_s, u"finish"_s}}));
    }

    void marksAndEvidenceQuote()
    {
        Article a = longArticle();
        a.blocks.prepend(block(u"s2"_s, u"paragraph"_s, u"前C++后"_s));
        a.blocks.prepend(block(u"s1"_s, u"paragraph"_s, u"😀𝒳ab好cd"_s));
        a.personal = Personal {};
        // The first quote matches its place. The second runs from plain text into the topic link
        // and needs two marks. The third does not match the text at offset 0 of s1, which is "😀𝒳",
        // and must leave no mark.
        a.personal->highlights = {Highlight {u"s1"_s, 3, u"b好"_s}, Highlight {u"s2"_s, 0, u"前C+"_s},
            Highlight {u"s1"_s, 0, u"不符"_s}};
        Topic cpp {u"t1"_s, u"C++"_s, u"concept"_s, QString(), {}, {Evidence {u"art"_s, u"v1"_s, u"s2"_s, 1, u"C++"_s}}, {}};
        ReaderDocument doc = document(a, {cpp});
        doc.evidenceQuote = u"循序而渐进"_s;
        const QString html = doc.render(ReaderPosition {u"p1"_s, 6}, ReaderPosition {u"p1"_s, 6}, 20, u"light"_s).html;
        // Writes each mark as its block, a colon and its text, with "@link" added when the mark
        // lies inside a topic link.
        const QString marks = u"Array.from(document.querySelectorAll('mark')).map(m =>"
                              " m.closest('[data-block]').getAttribute('data-block') + ':' + m.textContent"
                              " + (m.closest('a[data-topic]') ? '@link' : ''))"_s;
        // The order is that of the document, and "前C+" appears as two entries because a mark does
        // not span the edge of the link.
        const QStringList expected {u"s1:b好"_s, u"s2:前"_s, u"s2:C+@link"_s, u"p1:循序而渐进"_s};

        Harness harness;
        QVERIFY(harness.load(html));
        QCOMPARE(harness.eval(marks).toStringList(), expected);
        // Marks change nothing about the text the offsets count.
        QCOMPARE(harness.eval(u"document.querySelector('[data-block=\"s2\"] [data-text]').textContent"_s).toString(),
            u"前C++后"_s);

        // Unusable marks data: the marks are skipped, the rest of the script still works.
        QString broken = html;
        // Quotes inside the value are written as &quot;, so the next plain double quote is the end
        // of the attribute.
        const QRegularExpression attribute(u"data-marks=\"[^\"]*\""_s);
        QVERIFY(broken.contains(attribute));
        // Valid JSON with unusable entries: a number for the block, a null, and a text for the
        // offset. The third page further down gets a value that does not parse at all.
        broken.replace(attribute, u"data-marks=\"[{&quot;block&quot;:1},null,{&quot;block&quot;:&quot;s1&quot;,"
                                  "&quot;offset&quot;:&quot;x&quot;,&quot;quote&quot;:&quot;b&quot;}]\""_s);
        Harness second;
        QVERIFY(second.load(broken));
        // The evidence quote keeps its mark, so it does not depend on the data-marks attribute.
        QCOMPARE(second.eval(marks).toStringList(), QStringList {u"p1:循序而渐进"_s});
        broken.replace(QRegularExpression(u"data-marks=\"[^\"]*\""_s), u"data-marks=\"[{oops\""_s);
        Harness third;
        QVERIFY(third.load(broken));
        QCOMPARE(third.eval(marks).toStringList(), QStringList {u"p1:循序而渐进"_s});
    }

    void pictures()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QImage picture(64, 32, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QString name = QString(64, u'b');
        QVERIFY(picture.save(folder.filePath(name), "PNG"));

        Article a = longArticle();
        // Prepending puts i1 before i0 on the page. The picture keys are numbered by render() and
        // are not taken from these block ids.
        for (int i = 0; i < 2; ++i) {
            ArticleBlock image = block(u"i%1"_s.arg(i), u"image"_s, u"图"_s);
            image.assetURL = QUrl::fromLocalFile(folder.filePath(name)).toString();
            a.blocks.prepend(image);
        }
        ReaderDocument doc = document(a);
        doc.pictureFolder = folder.path();
        ReaderDocument::Page page = doc.render(std::nullopt, std::nullopt, 20, u"light"_s);
        QCOMPARE(page.pictures.keys(), (QStringList {u"0"_s, u"1"_s}));
        page.pictures.remove(u"1"_s); // the scheme does not know this key

        Harness harness;
        QVERIFY(harness.load(page.html, page.pictures));
        // While the picture is loading the expression is false, which converts to 0; once it is
        // complete it yields the width of the decoded picture, 64.
        QTRY_COMPARE(harness.eval(u"document.images[0].complete && document.images[0].naturalWidth"_s).toInt(), 64);
        QTRY_COMPARE(harness.eval(u"document.images[1].className"_s).toString(), u"asset-unavailable"_s);
        QCOMPARE(harness.eval(u"document.images[0].className"_s).toString(), QString());
        // A picture that failed to load still takes up at least 44 px of height.
        QVERIFY(harness.number(u"document.images[1].getBoundingClientRect().height"_s) >= 44);
    }

    void picturesOfAnArticle()
    {
        LibraryGenerator generator;
        Article a = generator.article(3, 24);
        for (const QString &appearance : {u"light"_s, u"dark"_s}) {
            Harness harness;
            QVERIFY(harness.load(document(a).render(std::nullopt, std::nullopt, 18, appearance).html));
            QImage image;
            // The grab can be blank until the engine has painted, so it is repeated. The
            // assignment inside the condition means that the picture saved below is the very one
            // that passed.
            QTRY_VERIFY_WITH_TIMEOUT(!uniform(image = harness.view->grab().toImage()), 20000);
            // Leaves reader-light.png and reader-dark.png beside the test program for viewing; a
            // later run overwrites them.
            const QString path = QCoreApplication::applicationDirPath() + u"/reader-"_s + appearance + u".png"_s;
            QVERIFY(image.save(path));
        }
    }
};

// Written out in place of a QTEST macro because the first two calls have to come before the
// application object: Qt wants custom URL schemes registered and context sharing switched on by
// then.
int main(int argc, char **argv)
{
    ReaderWebView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestReaderPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readerpage.moc"
