// Long articles in parts through the real reader and web engine (offscreen, 800 x 600): where the
// reader stands while a part changes, page turns across the parts, an evidence quote at a cut, how
// the text is shared out among the parts, and single texts too long for one page.
#include "Core/UnicodeText.h"
#include "HeldPool.h"
#include "ReaderProbe.h"
#include "Reader/ArticleReader.h"
#include "Reader/ReaderParts.h"
#include "Reader/ReaderWebView.h"
#include "Views/Theme/Appearance.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWebEngineView>

using namespace Qt::StringLiterals;
using namespace ReaderProbe;

namespace {

const QString sentence = u"读书之法，在循序而渐进，熟读而精思。"_s;

// One block "b" of 1,000,008 characters: three parts.
Article threeParts()
{
    Article a = longArticle();
    a.blocks = {block(u"b"_s, u"paragraph"_s, sentence.repeated(55556))};
    return a;
}

// The parts of what `reader` shows, cut as the reader cuts them.
ReaderParts partsOf(ArticleReader &reader, std::optional<ReaderPosition> quote = std::nullopt)
{
    return ReaderParts(*reader.webView()->document(), quote);
}

std::pair<QString, qint64> pair(const ReaderPosition &position)
{
    return {position.blockID, position.offset};
}

QString note(ArticleReader &reader)
{
    return eval(reader, u"document.querySelector('.parts-note')?.textContent ?? ''"_s).toString();
}

double scrollY(ArticleReader &reader)
{
    return eval(reader, u"window.scrollY"_s).toDouble();
}

double scrollEnd(ArticleReader &reader)
{
    return eval(reader, u"document.documentElement.scrollHeight - window.innerHeight"_s).toDouble();
}

} // namespace

class TestReaderParts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
    }

    // The page on screen speaks for its part until the next part is handed over, and not after:
    // what it still sends then is not read against the blocks and slice of the next part.
    void aPartChangeKeepsThePlaceInItsPart()
    {
        Calls calls;
        const auto reader = open(Setup {threeParts()}, calls);
        QVERIFY(waitLoaded(*reader));
        ReaderWebView *view = reader->webView();
        const ReaderParts parts = partsOf(*reader);
        QCOMPARE(parts.count(), 3);
        const qint64 second = parts.opening(1).offset;
        const qint64 third = parts.opening(2).offset;
        const quint64 firstPage = view->pageNumber();

        eval(*reader, u"window.scrollBy(0, 3000)"_s);
        QTRY_VERIFY(!calls.positions.isEmpty());
        const std::pair<QString, qint64> read = calls.positions.last();
        QVERIFY(read.second > 0 && read.second < second);

        // While the next part is being written, the page on screen is still the first part's.
        HeldPool pool;
        QVERIFY(clickInPage(*reader, u"button[data-turn=\"next\"]"_s));
        QTRY_VERIFY(view->rendering());
        eval(*reader, u"window.scrollBy(0, 3000)"_s);
        QTRY_VERIFY(calls.positions.last() != read);
        const std::pair<QString, qint64> scrolled = calls.positions.last();
        QVERIFY(scrolled.second > read.second && scrolled.second < second);
        QCOMPARE(view->pageNumber(), firstPage);
        pool.release();

        // The second part is handed over: the reader is at its top.
        QTRY_COMPARE(view->pageRequests(), 2);
        QVERIFY(view->pageNumber() != firstPage);
        QCOMPARE(calls.positions.last(), pair(parts.opening(1)));
        QCOMPARE(*view->position(), parts.opening(1));
        // A scroll the first page still reports, counted in its slice: read against the second
        // part's slice it would name a place far from the top where the reader is.
        const qint64 late = second - 100;
        const qsizetype reported = calls.positions.size();
        view->receive({{u"type"_s, u"position"_s}, {u"block"_s, u"b"_s}, {u"offset"_s, late},
            {u"page"_s, qlonglong(firstPage)}});
        view->receive({{u"type"_s, u"part"_s}, {u"index"_s, 2}, {u"page"_s, qlonglong(firstPage)}});
        QCOMPARE(calls.positions.size(), reported);
        QCOMPARE(*view->position(), parts.opening(1));
        QVERIFY(waitLoaded(*reader));
        QVERIFY2(note(*reader).contains(u"这是第 2 部分"_s), qPrintable(note(*reader)));
        QCOMPARE(view->pageRequests(), 2);

        // The second part's own reports count in whole-block offsets, inside it.
        eval(*reader, u"window.scrollBy(0, 3000)"_s);
        QTRY_VERIFY(calls.positions.size() > reported);
        QVERIFY(calls.positions.last().second > second && calls.positions.last().second < third);
    }

    // The window's page turn goes on past the end of a part into the next, and back from the top
    // of a part into the one before, at its end.
    void pageTurnsWalkTheParts()
    {
        Calls calls;
        const auto reader = open(Setup {threeParts()}, calls);
        QVERIFY(waitLoaded(*reader));
        ReaderWebView *view = reader->webView();
        const ReaderParts parts = partsOf(*reader);

        // At the top of the first part there is nothing before it: the turn back stays.
        reader->setPageTurn(ArticlePageTurn(ArticlePageTurn::Direction::Previous));
        QVERIFY(waitDrawn(*reader));
        QCOMPARE(scrollY(*reader), 0.0);
        QCOMPARE(view->pageRequests(), 1);

        // Inside a part, a turn scrolls a page.
        reader->setPageTurn(ArticlePageTurn(ArticlePageTurn::Direction::Next));
        QTRY_COMPARE(scrollY(*reader), 514.0);
        QCOMPARE(view->pageRequests(), 1);

        eval(*reader, u"window.scrollTo(0, document.documentElement.scrollHeight)"_s);
        QTRY_VERIFY(scrollY(*reader) > 1000 && scrollY(*reader) == scrollEnd(*reader));
        QVERIFY(waitDrawn(*reader));
        reader->setPageTurn(ArticlePageTurn(ArticlePageTurn::Direction::Next));
        QTRY_COMPARE(view->pageRequests(), 2);
        QVERIFY(waitLoaded(*reader));
        QVERIFY2(note(*reader).contains(u"这是第 2 部分"_s), qPrintable(note(*reader)));
        QCOMPARE(scrollY(*reader), 0.0);
        QCOMPARE(calls.positions.last(), pair(parts.opening(1)));

        reader->setPageTurn(ArticlePageTurn(ArticlePageTurn::Direction::Previous));
        QTRY_COMPARE(view->pageRequests(), 3);
        QVERIFY(waitLoaded(*reader));
        QVERIFY2(note(*reader).contains(u"这是第 1 部分"_s), qPrintable(note(*reader)));
        QTRY_VERIFY(scrollY(*reader) > 1000 && scrollY(*reader) == scrollEnd(*reader));
        QCOMPARE(calls.positions.last(), pair(parts.ending(0)));
        QCOMPARE(*view->position(), parts.ending(0));

        // From that end, on again.
        reader->setPageTurn(ArticlePageTurn(ArticlePageTurn::Direction::Next));
        QTRY_COMPARE(view->pageRequests(), 4);
        QVERIFY(waitLoaded(*reader));
        QVERIFY2(note(*reader).contains(u"这是第 2 部分"_s), qPrintable(note(*reader)));
        QCOMPARE(calls.positions.last(), pair(parts.opening(1)));

        // At the end of the last part there is nothing after it.
        reader->setPageTurn(ArticlePageTurn(ArticlePageTurn::Direction::Next));
        QTRY_COMPARE(scrollY(*reader), 514.0);
        QVERIFY(clickInPage(*reader, u"button[data-turn=\"next\"]"_s));
        QTRY_COMPARE(view->pageRequests(), 5);
        QVERIFY(waitLoaded(*reader));
        eval(*reader, u"window.scrollTo(0, document.documentElement.scrollHeight)"_s);
        QTRY_VERIFY(scrollY(*reader) == scrollEnd(*reader));
        QVERIFY(waitDrawn(*reader));
        reader->setPageTurn(ArticlePageTurn(ArticlePageTurn::Direction::Next));
        QVERIFY(waitDrawn(*reader));
        QCOMPARE(view->pageRequests(), 5);
    }

    // An evidence quote where the text is cut: shown whole and marked in the part that holds its
    // start; one longer than a part marked in each part it runs through.
    void aQuoteAcrossACutIsMarked_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("length");
        QTest::newRow("five characters over the cut") << qint64(2) << qint64(5);
        QTest::newRow("longer than a part") << qint64(100) << qint64(400000);
    }

    void aQuoteAcrossACutIsMarked()
    {
        QFETCH(qint64, before);
        QFETCH(qint64, length);
        const Article a = threeParts();
        const QString text = a.blocks.first().text;
        // Where the text is cut without a quote.
        const qint64 cut = ReaderParts(ReaderDocument {a, a.blocks, {}, {}, true, false, std::nullopt, QString()}).opening(1).offset;
        const qint64 start = cut - before;
        const QString quote = UnicodeText::scalarSlice(text, start, length);
        Calls calls;
        Setup setup {a, u"b"_s, start};
        setup.evidenceQuote = quote;
        const auto reader = open(setup, calls);
        QVERIFY(waitLoaded(*reader));
        const ReaderPosition at {u"b"_s, start};
        const ReaderParts parts = partsOf(*reader, at);
        const qsizetype holding = *parts.partOf(at);
        QVERIFY2(note(*reader).contains(u"这是第 %1 部分"_s.arg(holding + 1)), qPrintable(note(*reader)));
        const auto marked = [&reader] {
            return eval(*reader, u"Array.from(document.querySelectorAll('mark')).map(m => m.textContent).join('')"_s)
                .toString();
        };
        const QString share = *parts.part(holding).evidenceQuote;
        QVERIFY(quote.startsWith(share));
        QCOMPARE(marked(), share);
        if (length < 10)
            QCOMPARE(share, quote);
        // The reader opens with the quote's start in view.
        QTRY_VERIFY(eval(*reader,
            u"(() => { const r = document.querySelector('mark').getClientRects()[0];"
            " return r.top >= 0 && r.bottom <= window.innerHeight; })()"_s)
                        .toBool());

        // The rest of a long quote is marked in the next part.
        if (share != quote) {
            QVERIFY(clickInPage(*reader, u"button[data-turn=\"next\"]"_s));
            QTRY_COMPARE(reader->webView()->pageRequests(), 2);
            QVERIFY(waitLoaded(*reader));
            const QString next = *parts.part(holding + 1).evidenceQuote;
            QCOMPARE(marked(), next);
            QVERIFY(quote.mid(share.size()).startsWith(next));
        }
    }

    // Blocks are shared out among the parts: neither is left with a handful.
    void partsShareTheBlocks()
    {
        Article a = longArticle();
        a.blocks.clear();
        for (int i = 0; i < 4001; ++i)
            a.blocks.append(block(u"p%1"_s.arg(i), u"paragraph"_s, u"第 %1 行。"_s.arg(i)));
        Calls calls;
        const auto reader = open(Setup {a}, calls);
        QVERIFY(waitLoaded(*reader));
        QVERIFY2(note(*reader).contains(u"分 2 部分显示"_s), qPrintable(note(*reader)));
        const int first = eval(*reader, u"document.querySelectorAll('[data-block]').length"_s).toInt();
        QVERIFY2(first >= 1990 && first <= 2011, qPrintable(QString::number(first)));
        QVERIFY(clickInPage(*reader, u"button[data-turn=\"next\"]"_s));
        QTRY_COMPARE(reader->webView()->pageRequests(), 2);
        QVERIFY(waitLoaded(*reader));
        QCOMPARE(eval(*reader, u"document.querySelectorAll('[data-block]').length"_s).toInt(), 4001 - first);
        QCOMPARE(calls.positions.last(), std::pair(u"p%1"_s.arg(first), qint64(0)));
    }

    // A title, byline, summary or comment of 20 MiB: the page comes up with it shortened, and its
    // copy button puts all of it on the clipboard. The article keeps it whole.
    void longFieldsOnThePage_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("element");
        QTest::newRow("title") << u"title"_s << u"h1"_s;
        QTest::newRow("author") << u"author"_s << u".byline"_s;
        QTest::newRow("summary") << u"summary"_s << u".summary p"_s;
        QTest::newRow("commentary") << u"commentary"_s << u".summary p"_s;
    }

    void longFieldsOnThePage()
    {
        QFETCH(QString, field);
        QFETCH(QString, element);
        const QString huge = u"The quick brown fox jumps over the lazy dog. "_s.repeated(466034);
        Article a = longArticle();
        if (field == "title"_L1)
            a.title = huge;
        else if (field == "author"_L1)
            a.author = huge;
        else if (field == "summary"_L1)
            a.summary = huge;
        else
            a.commentary = huge;
        Calls calls;
        const auto reader = open(Setup {a}, calls);
        QVERIFY(waitLoaded(*reader));
        const QString shown = eval(*reader, u"document.querySelector('%1').textContent"_s.arg(element)).toString();
        QVERIFY2(shown.contains(huge.first(20000) + u"…"_s), qPrintable(shown.right(40)));
        QVERIFY(shown.size() < 20100);
        // The text of the article is on the page as always.
        QCOMPARE(eval(*reader, u"document.querySelectorAll('[data-block]').length"_s).toInt(), 40);

        QGuiApplication::clipboard()->clear();
        QVERIFY(clickInPage(*reader, u"button[data-copy=\"%1\"]"_s.arg(field)));
        QTRY_COMPARE(QGuiApplication::clipboard()->text().size(), huge.size());
        QVERIFY(QGuiApplication::clipboard()->text() == huge);
        QVERIFY(reader->article() == a);
    }

    // A caption of 20 MiB is cut into parts like any long text: the picture comes with its
    // beginning, and every character can be read and selected in one part or another.
    void aLongCaptionComesInParts()
    {
        const QString huge = u"The quick brown fox jumps over the lazy dog. "_s.repeated(466034);
        Article a = longArticle();
        a.blocks = {block(u"p0"_s, u"paragraph"_s, sentence), block(u"fig"_s, u"image"_s, huge),
            block(u"p1"_s, u"paragraph"_s, sentence)};
        Calls calls;
        const auto reader = open(Setup {a}, calls);
        QVERIFY(waitLoaded(*reader));
        const ReaderParts parts = partsOf(*reader);
        QVERIFY(parts.count() > 50);
        QVERIFY2(note(*reader).contains(u"分 %1 部分显示"_s.arg(parts.count())), qPrintable(note(*reader)));
        QCOMPARE(eval(*reader, u"document.querySelectorAll('figure').length"_s).toInt(), 1);
        QCOMPARE(eval(*reader, u"document.querySelector('figure .missing-image') !== null"_s).toBool(), true);
        const qint64 shownHere = eval(*reader, u"document.querySelector('figcaption').textContent.length"_s).toLongLong();
        QVERIFY(shownHere > 100000 && shownHere <= ReaderParts::defaultScalars);

        QVERIFY(clickInPage(*reader, u"button[data-turn=\"next\"]"_s));
        QTRY_COMPARE(reader->webView()->pageRequests(), 2);
        QVERIFY(waitLoaded(*reader));
        // The rest of the caption, without the picture, selectable where it stands in the caption.
        QCOMPARE(eval(*reader, u"document.querySelector('figure .missing-image') === null"_s).toBool(), true);
        const qint64 slice = parts.opening(1).offset;
        select(*reader, u"fig"_s, 4, 5);
        QTRY_VERIFY(reader->selection().has_value());
        QCOMPARE(reader->selection()->offset, slice + 4);
        QCOMPARE(reader->selection()->quote, huge.mid(slice + 4, 5));
        QVERIFY(reader->article() == a);
    }
};

int main(int argc, char **argv)
{
    ReaderWebView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestReaderParts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readerparts.moc"
