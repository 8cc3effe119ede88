// A library document decoded article by article must read exactly as the whole document does:
// the same value, or the same refusal, whatever the text looks like.
#include "Core/DecodingError.h"
#include "Core/Json.h"
#include "Library/LibraryDelta.h"
#include "Library/LibraryDocument.h"
#include "LibraryGenerator.h"
#include "PeakMemory.h"

#include <QTest>

#include <variant>

using namespace Qt::StringLiterals;

namespace {
// Two articles whose texts hold what could be taken for structure: brackets, commas, quotes and
// backslashes, escaped and not.
QByteArray articleText(int index, const QString &title, const QString &blockText)
{
    // The text is written into blocks[0] unchecked, so the generated article must come with at
    // least one block. Json::encode adds the escaping, which lets callers pass plain text.
    Article article = LibraryGenerator().article(index, 2);
    article.title = title;
    article.blocks[0].text = blockText;
    return Json::encode(article);
}
QByteArray first()
{
    // A scan that counted brackets without noticing strings would take the closing bracket and
    // brace in the block text for the end of the list, and the brackets and escaped quotes in the
    // title for elements.
    return articleText(1, u"[1], \"quoted\" {x}"_s, u"]}"_s);
}
QByteArray second()
{
    // The title ends in a backslash, which JSON writes as two, so the quote after them does close
    // the string. A scan that only looks at the one character before a quote would take that quote
    // for an escaped one and run on into the next member. The block text has the reverse case: its
    // quote is escaped and closes nothing.
    return articleText(2, u"back\\slash\\"_s, u"\"]}],\\"_s);
}

// The first article with a member it does not know, holding lists nested `depth` deep.
QByteArray withDeepUnknownMember(int depth)
{
    // mid(1) drops the opening brace of the first article so that the new member can stand in
    // front of its own members. This relies on the encoder starting the text with the brace and on
    // the article having at least one member to follow the comma.
    return "{\"unknown\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "," + first().mid(1);
}

// A library whose articles are `count` copies of `element`.
QByteArray libraryOf(const QByteArray &element, qsizetype count)
{
    QByteArray document = R"({"revision":3,"articles":[)";
    // Each element needs one more byte for its comma. Reserving up front keeps the loop from
    // growing the buffer again and again when the count runs into millions.
    document.reserve(document.size() + count * (element.size() + 1) + 64);
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            document += ',';
        document += element;
    }
    return document + R"(],"topics":[],"progress":[]})";
}

// QCOMPARE only returns from this function when it fails, not from the test that called it. A
// caller must therefore ask QTest::currentTestFailed() before it goes on to use the values.
void compareLibraries(const Snapshot &actual, const Snapshot &expected)
{
    QCOMPARE(actual.revision, expected.revision);
    QCOMPARE(actual.articles, expected.articles);
    QCOMPARE(actual.topics, expected.topics);
    QCOMPARE(actual.progress, expected.progress);
}

// The yardstick of these tests: the plain decoder reads the document in one go, and its result is
// either the value or the text of its refusal. Any exception other than DecodingError passes
// through and fails the test.
template<class Record>
std::variant<Record, QString> whole(const QByteArray &document)
{
    try {
        return Json::decode<Record>(document);
    } catch (const DecodingError &error) {
        return error.text();
    }
}
} // namespace

class LibraryDocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // No row says whether its document is valid. The test asks whole() for that, so a row only has
    // to supply a text on which the two ways of reading might part.
    void readsAsTheWholeDocument_data()
    {
        QTest::addColumn<QByteArray>("document");
        // The local names hide the functions, hence the leading colons.
        const QByteArray first = ::first(), second = ::second();
        const QByteArray articles = "[" + first + "," + second + "]";
        QTest::newRow("compact") << QByteArray(R"({"revision":3,"articles":)" + articles + R"(,"topics":[],"progress":[]})");
        QTest::newRow("spaced") << QByteArray("\n { \"revision\" : 3 ,\t\"articles\" : [ " + first + " ,\r\n " + second
            + " ] , \"topics\":[],\"progress\":[] } \n");
        // With the list at the end, the other members have been passed before the first article is
        // met, and the closing brace follows the list directly.
        QTest::newRow("articles last") << QByteArray(R"({"topics":[],"progress":[],"revision":3,"articles":)" + articles + "}");
        QTest::newRow("no articles") << QByteArray(R"({"revision":3,"articles":[ ],"topics":[],"progress":[]})");
        QTest::newRow("articles missing") << QByteArray(R"({"revision":3,"topics":[],"progress":[]})");
        QTest::newRow("articles null") << QByteArray(R"({"revision":3,"articles":null,"topics":[],"progress":[]})");
        QTest::newRow("articles not a list") << QByteArray(R"({"revision":3,"articles":{"a":1},"topics":[],"progress":[]})");
        QTest::newRow("name spelt with an escape")
            << QByteArray(R"({"revision":3,"\u0061rticles":)" + articles + R"(,"topics":[],"progress":[]})");
        // The second list is empty, so the result shows which of the two counts: both articles or
        // none. Whatever the whole document makes of it is right here.
        QTest::newRow("articles twice")
            << QByteArray(R"({"revision":3,"articles":)" + articles + R"(,"topics":[],"progress":[],"articles":[]})");
        QTest::newRow("articles twice, once escaped")
            << QByteArray(R"({"revision":3,"articles":)" + articles + R"(,"topics":[],"progress":[],"\u0061rticles":[]})");
        // The first element is readable and the second has nothing but an id, so the refusal has
        // to be worded as if the whole list had been read at once.
        QTest::newRow("second article unreadable") << QByteArray(R"({"revision":3,"articles":[)" + first
            + R"(,{"id":"a2"}],"topics":[],"progress":[]})");
        QTest::newRow("empty element") << QByteArray(R"({"revision":3,"articles":[)" + first + R"(,,)" + second
            + R"(],"topics":[],"progress":[]})");
        QTest::newRow("trailing comma") << QByteArray(R"({"revision":3,"articles":[)" + first + R"(,],"topics":[],"progress":[]})");
        QTest::newRow("list never closed") << QByteArray(R"({"revision":3,"articles":[)" + first);
        QTest::newRow("text after the document") << QByteArray(R"({"revision":3,"articles":)" + articles
            + R"(,"topics":[],"progress":[]} x)");
        // The fault lies before the list. It has to be reported just as it would be without any
        // separate reading of articles.
        QTest::newRow("broken member before") << QByteArray(R"({"revision":3x,"articles":)" + articles
            + R"(,"topics":[],"progress":[]})");
        QTest::newRow("scalar elements") << QByteArray(R"({"revision":3,"articles":[1, true],"topics":[],"progress":[]})");
        QTest::newRow("not an object") << QByteArray("[" + first + "]");
        // The document's object and its list count towards the nesting limit of every article.
        for (const int depth : {508, 509, 510, 511, 512})
            QTest::addRow("unknown member %d deep", depth) << QByteArray(R"({"revision":3,"articles":[)"
                + withDeepUnknownMember(depth) + "," + second + R"(],"topics":[],"progress":[]})");
        // Here the element itself is a list, not an article with a deep member, and its 600 levels
        // go well beyond the 508 to 512 tried above.
        QTest::newRow("element nested past the limit") << QByteArray(R"({"revision":3,"articles":[)" + first + ","
            + QByteArray(600, '[') + QByteArray(600, ']') + R"(],"topics":[],"progress":[]})");
        QTest::newRow("many zeros") << libraryOf("0", 100000);
        QTest::newRow("many empty objects") << libraryOf("{}", 100000);
        QTest::newRow("many empty lists") << libraryOf("[]", 100000);
        QTest::newRow("many nulls") << libraryOf("null", 100000);
        // The replacement slips a zero in behind the last article, so the odd element only turns
        // up after 2000 readable ones.
        QTest::newRow("many articles, then a zero")
            << libraryOf(first, 2000).replace(R"(],"topics")", R"(,0],"topics")");
        QTest::newRow("empty") << QByteArray();
    }

    // The expected outcome is worked out first, outside the try block. After that there are four
    // cases: both read, both refuse, or one does what the other does not; the last two fail with
    // the refusal's text as the message.
    void readsAsTheWholeDocument()
    {
        QFETCH(QByteArray, document);
        const std::variant<Snapshot, QString> expected = whole<Snapshot>(document);
        try {
            const LibraryDocument<Snapshot> decoded = LibraryDocument<Snapshot>::decode(document);
            // Getting here means that the article by article reading succeeded, so a refusal on
            // the other side is already a failure.
            if (const QString *refusal = std::get_if<QString>(&expected))
                QFAIL(qPrintable(u"read what the whole document refuses: "_s + *refusal));
            compareLibraries(decoded.value, std::get<Snapshot>(expected));
            if (QTest::currentTestFailed())
                return;
            // articleJson runs parallel to the articles: entry i is the text of article i.
            // Decoding each text on its own must give the same article again, which also shows
            // that the cuts between elements were made in the right places.
            QCOMPARE(decoded.articleJson.size(), decoded.value.articles.size());
            for (qsizetype i = 0; i < decoded.articleJson.size(); ++i)
                QCOMPARE(Json::decode<Article>(decoded.articleJson.at(i)), decoded.value.articles.at(i));
        } catch (const DecodingError &error) {
            QVERIFY2(std::holds_alternative<QString>(expected), qPrintable(error.text()));
            QCOMPARE(error.text(), std::get<QString>(expected));
        }
    }

    // Millions of elements that are no articles are refused as the whole document refuses them,
    // without first taking room for as many articles: memory grows with what is valid.
    void hostileArraysStayWithinMemory_data()
    {
        // The casts in the rows are needed because QTest wants a value of exactly the column's
        // type, and a plain int is not a qsizetype on a 64-bit platform.
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<qsizetype>("count");
        QTest::newRow("10M zeros") << "0"_ba << qsizetype(10'000'000);
        QTest::newRow("5M empty objects") << "{}"_ba << qsizetype(5'000'000);
        QTest::newRow("5M empty lists") << "[]"_ba << qsizetype(5'000'000);
    }

    void hostileArraysStayWithinMemory()
    {
        QFETCH(QByteArray, element);
        QFETCH(qsizetype, count);
        const QByteArray document = libraryOf(element, count);
        // The whole document is decoded before the measurement starts, or the memory that this
        // takes would count towards the growth.
        const std::variant<Snapshot, QString> expected = whole<Snapshot>(document);
        QVERIFY(std::holds_alternative<QString>(expected));

        PeakMemory peak;
        if (!peak.usable())
            QSKIP("the kernel does not let this process reset its peak memory");
        // It stays empty if the document is accepted, and the comparison below then fails, since
        // the expected refusal has a text.
        QString refusal;
        try {
            LibraryDocument<Snapshot>::decode(document);
        } catch (const DecodingError &error) {
            refusal = error.text();
        }
        // Read straight after the decoding, before the message and the comparisons take memory of
        // their own.
        const qint64 growth = peak.growth();
        qInfo("a document of %lld MiB: peak growth %lld MiB", qint64(document.size() >> 20), growth >> 20);
        QCOMPARE(refusal, std::get<QString>(expected));
        // The document itself was already there; before, a tenth of these elements took over 1 GiB.
        QVERIFY2(growth < (qint64(128) << 20) + PeakMemory::allocatorSlack,
            qPrintable(QString::number(growth >> 20) + u" MiB"_s));
    }

    // The cache keeps what the service sent, byte for byte, not a re-encoding.
    void articlesKeepTheirTextAsSent()
    {
        const QByteArray second = ::second();
        // Spaced as no encoder here would write it.
        QByteArray spaced = first();
        // Puts a space on both sides of the colon after a member name. The spaces are inside the
        // article, so they must survive, while those that the document below puts around the
        // element belong to no article.
        spaced.replace("\":", "\" : ");
        const QByteArray document
            = "{\"revision\":3,\"articles\":[ " + spaced + " ,\n" + second + "],\"topics\":[],\"progress\":[]}";
        const LibraryDocument<Snapshot> decoded = LibraryDocument<Snapshot>::decode(document);
        QCOMPARE(decoded.articleJson.size(), 2);
        QCOMPARE(decoded.articleJson.at(0).toByteArray(), spaced);
        QCOMPARE(decoded.articleJson.at(1).toByteArray(), second);
    }

    void changesAndLargeLibraries()
    {
        const Snapshot library = LibraryGenerator().snapshot(300);
        const QByteArray encoded = Json::encode(library);
        const LibraryDocument<Snapshot> decoded = LibraryDocument<Snapshot>::decode(encoded);
        compareLibraries(decoded.value, library);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(decoded.articleJson.size(), library.articles.size());
        // The library was written by the same encoder, so the text cut out of the document equals
        // the article encoded alone.
        QCOMPARE(decoded.articleJson.last().toByteArray(), Json::encode(library.articles.last()));

        // The same template reads a delta. Its removed member also has a list called articles, but
        // that one holds ids: the count of three below shows that only the outer list is cut into
        // texts.
        LibraryDelta delta;
        delta.revision = 4;
        delta.articles = library.articles.mid(0, 3);
        delta.removed.articles = {u"gone"_s};
        const LibraryDocument<LibraryDelta> changes = LibraryDocument<LibraryDelta>::decode(Json::encode(delta));
        QCOMPARE(changes.value, delta);
        QCOMPARE(changes.articleJson.size(), 3);
    }
};

// Starts the tests with a QCoreApplication and no GUI. The moc file has to be included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(LibraryDocumentTest)
#include "tst_librarydocument.moc"
