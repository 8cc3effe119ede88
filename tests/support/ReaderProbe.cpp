/*
 * Builds an ArticleReader from a Setup, records its signals in Calls and drives its page through
 * JavaScript. The helpers rest on eval(), which turns the asynchronous script call into a blocking
 * one by running the event loop. A test opens a reader, calls waitLoaded(), and only then
 * evaluates, selects or clicks. The page has two script worlds with separate globals: the reader's
 * own function is looked up in the application world, while the helpers' scripts run in the main
 * world.
 */
#include "ReaderProbe.h"

#include "Reader/ArticleReader.h"
#include "TestArticle.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace ReaderProbe {

std::unique_ptr<ArticleReader> open(const Setup &setup, Calls &calls)
{
    ArticleReader::Options options;
    options.initialBlockID = setup.initialBlockID;
    options.initialOffset = setup.initialOffset;
    options.fontSize = setup.fontSize;
    options.topics = setup.topics;
    options.visibleBlocks = setup.visibleBlocks;
    options.fragmentStarts = setup.fragmentStarts;
    options.showsFrontMatter = setup.showsFrontMatter;
    options.evidenceQuote = setup.evidenceQuote;
    options.pageTurn = setup.pageTurn;
    options.store = setup.store;
    options.canFinish = setup.canFinish;
    options.pictureFolder = setup.pictureFolder;
    options.browser = setup.browser;
    auto reader = std::make_unique<ArticleReader>(setup.article, options);
    // Connected before show(), so signals from the first display are recorded too. The reader is
    // also the context object, so the connections end with it.
    QObject::connect(reader.get(), &ArticleReader::positionChanged, reader.get(),
        [&calls](const QString &block, qint64 offset) { calls.positions.append({block, offset}); });
    QObject::connect(reader.get(), &ArticleReader::topicActivated, reader.get(),
        [&calls](const QString &topic) { calls.topics.append(topic); });
    QObject::connect(reader.get(), &ArticleReader::finishRequested, reader.get(), [&calls] { ++calls.finishes; });
    reader->resize(800, 600);
    reader->show();
    return reader;
}

QVariant eval(QWebEnginePage *page, const QString &code, bool applicationWorld)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(code, applicationWorld ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld,
        [&](const QVariant &value) {
            result = value;
            done = true;
        });
    // The callback arrives through the event loop, which qWaitFor keeps turning. After 20 s the
    // text "<timeout>" stands in for the result, so a failed comparison shows what happened.
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        return u"<timeout>"_s;
    return result;
}

QVariant eval(ArticleReader &reader, const QString &code, bool applicationWorld)
{
    return eval(reader.webView()->page(), code, applicationWorld);
}

bool waitLoaded(ArticleReader &reader)
{
    if (!QTest::qWaitFor([&] { return reader.webView()->isLoaded(); }, 20000))
        return false;
    // A loaded view is not enough: the page's script must also have defined its function, so this
    // asks again until it has.
    return QTest::qWaitFor(
        [&] { return eval(reader, u"typeof window.readerPage"_s, true) == u"function"_s; }, 20000);
}

bool waitDrawn(ArticleReader &reader)
{
    // A frame callback runs before its frame is painted, so the second, nested one proves that the
    // first frame is done. The flag is cleared first, or an earlier call's true would end the
    // wait. The closing 0 gives the script a plain result.
    eval(reader, u"window.drawn = false; requestAnimationFrame(() => requestAnimationFrame(() => {"
                 " window.drawn = true; })); 0"_s);
    return QTest::qWaitFor([&] { return eval(reader, u"window.drawn"_s).toBool(); }, 20000);
}

bool clickInPage(ArticleReader &reader, const QString &selector, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // Scrolls first and measures afterwards, since scrolling moves the box. A box at left 100 and
    // 50 wide gives x = 125; no match gives an empty list and so false. The selector stands
    // between single quotes in the script and must not contain one.
    const QVariantList box = eval(reader,
        u"(() => { const e = document.querySelector('%1'); if (!e) return []; e.scrollIntoView({block: 'center'});"
        " const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()"_s.arg(selector))
                                 .toList();
    // The web view takes mouse input through its focus proxy, so the click goes there and not to
    // the view itself.
    QWidget *input = reader.webView()->view()->focusProxy();
    if (box.size() != 2 || !input || !waitDrawn(reader))
        return false;
    QTest::mouseClick(input, button, modifiers, QPoint(box.at(0).toInt(), box.at(1).toInt()));
    return true;
}

void select(ArticleReader &reader, const QString &id, int offset, int count)
{
    // DOM ranges count UTF-16 units, while offset and count are code points. The script therefore
    // lists each code point as node, start and end: in "a😀b" the middle one runs from 1 to 3, so
    // offset 1 and count 1 select both units. The count must be at least 1 and the end must lie
    // within the text, or the lookup in the list fails.
    eval(reader,
        u"(() => { const el = document.querySelector('[data-block=\"%1\"] [data-text]');"
        " const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT); const at = [];"
        " for (let t = w.nextNode(); t; t = w.nextNode()) for (let i = 0; i < t.data.length;) {"
        "  const n = t.data.codePointAt(i) > 0xffff ? 2 : 1; at.push([t, i, i + n]); i += n; }"
        " const first = at[%2], last = at[%2 + %3 - 1]; const r = document.createRange();"
        " r.setStart(first[0], first[1]); r.setEnd(last[0], last[2]);"
        " getSelection().removeAllRanges(); getSelection().addRange(r); })()"_s.arg(id)
            .arg(offset)
            .arg(count));
}

ArticleBlock block(const QString &id, const QString &kind, const QString &text)
{
    return ArticleBlock {id, kind, text, QString(), u"https://example.com/a"_s, 0, 0};
}

Article longArticle(const QString &versionId)
{
    const QString sentence = u"读书之法，在循序而渐进，熟读而精思。"_s;
    QList<ArticleBlock> blocks;
    // The sentence has 18 characters and is repeated 6, 7 or 8 times in turn, so paragraphs of
    // 108, 126 and 144 characters alternate.
    for (int i = 0; i < 40; ++i)
        blocks.append(block(u"p%1"_s.arg(i), u"paragraph"_s, sentence.repeated(6 + i % 3)));
    return TestArticle(u"art"_s)
        .version(versionId)
        .title(u"长文"_s)
        .source(u"https://example.com/a"_s)
        .blocks(std::move(blocks));
}

} // namespace ReaderProbe
