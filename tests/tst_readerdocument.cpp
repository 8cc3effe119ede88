/*
 * Checks how an article is turned into the HTML of the reader page and how a long one is divided
 * into parts. Small articles are built with block() and article(), wrapped by document() and
 * rendered by page(); the results are compared as text, or read back from the body's attributes
 * with bodyAttribute() and marks(). For division, describe() writes the parts as short strings
 * that the data tables can spell out. Offsets count Unicode scalars of the NFC text, within the
 * whole block in articles and positions, and within the slice once they are on a page.
 */
#include "Core/UnicodeText.h"
#include "Reader/ReaderDocument.h"
#include "Reader/ReaderParts.h"
#include "TestArticle.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// The source address equals the one article() sets, so the page puts no source link under the
// block. A test that wants one changes sourceURL afterwards.
ArticleBlock block(const QString &id, const QString &kind, const QString &text)
{
    return ArticleBlock {id, kind, text, QString(), u"https://example.com/a"_s, 0, 0};
}

// The id "art" must stay the same as in the evidence built by topic(); otherwise no topic would
// count as related to a block.
Article article(QList<ArticleBlock> blocks = {})
{
    return TestArticle(u"art"_s).title(u"标题"_s).source(u"https://example.com/a"_s).blocks(std::move(blocks));
}

// Without a block id the topic has no evidence, which is enough where the name alone decides, as
// in linkedText() and the byline. With one it gets a single mention in that block of version v1.
Topic topic(const QString &id, const QString &name, const QString &blockId = QString())
{
    Topic t;
    t.id = id;
    t.name = name;
    if (!blockId.isEmpty())
        t.mentions.append(Evidence {u"art"_s, u"v1"_s, blockId, 0, name});
    return t;
}

// A bare page: no front matter, no finish button, no evidence quote and no picture folder, each
// switched on by the test that needs it. The blocks to show are handed over apart from the
// article, so an article must be complete before it is passed in.
ReaderDocument document(const Article &a, QList<Topic> topics = {})
{
    return ReaderDocument {a, a.blocks, {}, topics, false, false, std::nullopt, QString()};
}

QString page(const ReaderDocument &doc)
{
    return doc.render(std::nullopt, std::nullopt, 20, u"light"_s).html;
}

// The value of one attribute of the body start tag, unescaped enough for the tests' texts.
QString bodyAttribute(const QString &html, const QString &name)
{
    // The blank before the name and the =" after it keep "data-quote" from matching
    // "data-quote-id". The pattern stops at the first ">", so it relies on that character being
    // escaped in the attribute values. "<missing>" tells an absent attribute from an empty one.
    const QRegularExpression re(u"<body[^>]* "_s + name + u"=\"([^\"]*)\""_s);
    const auto match = re.match(html);
    return match.hasMatch() ? match.captured(1) : u"<missing>"_s;
}

// Each part: its blocks as id=text, with @start for a slice of a block.
QStringList describe(const ReaderParts &parts)
{
    QStringList described;
    for (qsizetype i = 0; i < parts.count(); ++i) {
        const ReaderDocument part = parts.part(i);
        QStringList shown;
        for (const ArticleBlock &b : part.blocks) {
            // A start of 0 is not written, so a whole block and the first slice of a cut one look
            // alike: "abcd" cut after two reads "a=ab", then "a=cd@2".
            const qint64 start = part.fragmentStarts.value(b.id, 0);
            shown.append(b.id + u'=' + UnicodeText::nfc(b.text) + (start ? u"@"_s + QString::number(start) : QString()));
        }
        described.append(shown.join(u' '));
    }
    return described;
}

QJsonArray marks(const QString &html)
{
    QString value = bodyAttribute(html, u"data-marks"_s);
    // The ampersand comes last. Undone first, "&amp;quot;" would become "&quot;" and then a
    // quotation mark, although the text held the six characters "&quot;".
    value.replace("&quot;"_L1, "\""_L1).replace("&#39;"_L1, "'"_L1).replace("&lt;"_L1, "<"_L1).replace("&gt;"_L1, ">"_L1)
        .replace("&amp;"_L1, "&"_L1);
    return QJsonDocument::fromJson(value.toUtf8()).array();
}

} // namespace

// Needed for the Article columns of frontMatter_data and longFieldsAreShortened_data. It has to
// stand at global scope and before their first use.
Q_DECLARE_METATYPE(Article)

class TestReaderDocument : public QObject
{
    Q_OBJECT

private slots:
    void escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("script") << u"<script>alert(1)</script>"_s << u"&lt;script&gt;alert(1)&lt;/script&gt;"_s;
        QTest::newRow("quotes") << u"say \"hi\" it's"_s << u"say &quot;hi&quot; it&#39;s"_s;
        // Shows the order of replacement. Escaping "&" after "<" would turn the plain "<" of other
        // rows into "&amp;lt;".
        QTest::newRow("ampersand first") << u"&lt; & >"_s << u"&amp;lt; &amp; &gt;"_s;
        // An HTML parser folds a raw CR LF into one line feed and turns a lone CR into one.
        // Written as a reference the carriage return survives, so the text keeps its length and
        // the offsets after it stay right.
        QTest::newRow("carriage return kept") << u"a\r\nb\rc"_s << u"a&#13;\nb&#13;c"_s;
        // The literal carries its length, so the NUL is really in the string. It becomes one
        // U+FFFD (65533), one character for one, and later offsets do not move.
        QTest::newRow("nul as one replacement") << QString(u"a\0b"_s) << u"a&#65533;b"_s;
        QTest::newRow("plain") << u"汉字 😀"_s << u"汉字 😀"_s;
    }
    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ReaderDocument::escape(text), expected);
    }

    // An empty expectation means no link at all. What gets one is an absolute http or https
    // address with a host; the label is always "L&", so its escaping is seen in each accepted row.
    void sourceLinks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << u"https://example.com/p?q=1"_s
                               << u"<a class=\"source\" href=\"https://example.com/p?q=1\">L&amp;</a>"_s;
        QTest::newRow("upper-case http") << u"HTTP://Example.com/"_s
                                         << u"<a class=\"source\" href=\"http://example.com/\">L&amp;</a>"_s;
        // Two layers of escaping: the address encoding turns the double quote into %22 but leaves
        // apostrophes, and the HTML escaping then turns those into &#39;. Neither can end the
        // attribute.
        QTest::newRow("quote in address") << u"https://example.com/\"onx='1'"_s
                                          << u"<a class=\"source\" href=\"https://example.com/%22onx=&#39;1&#39;\">L&amp;</a>"_s;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << QString();
        QTest::newRow("file") << u"file:///etc/passwd"_s << QString();
        QTest::newRow("ftp") << u"ftp://example.com/x"_s << QString();
        // Without the two slashes "example.com" is parsed as a path, so the scheme is right but
        // the host is empty.
        QTest::newRow("no host") << u"https:example.com"_s << QString();
        QTest::newRow("relative") << u"/v1/assets/x"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void sourceLinks()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(ReaderDocument::sourceLink(address, u"L&"_s, u"source"_s), expected);
    }

    void blockElements_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("element");
        // Holds each of the five characters that HTML escaping replaces, so a kind that skipped
        // the escaping would show.
        const QString t = u"一 <b>&'\""_s;
        const QString e = u"一 &lt;b&gt;&amp;&#39;&quot;"_s;
        // The first two levels share h2, since h1 is taken by the article's title in the front
        // matter. From level 3 on, the number is kept.
        for (const char *kind : {"heading", "heading1", "heading2", "h1", "h2"})
            QTest::newRow(kind) << QString::fromLatin1(kind) << t << u"<h2 data-text>"_s + e + u"</h2>"_s;
        QTest::newRow("heading3") << u"heading3"_s << t << u"<h3 data-text>"_s + e + u"</h3>"_s;
        QTest::newRow("h4") << u"h4"_s << t << u"<h4 data-text>"_s + e + u"</h4>"_s;
        QTest::newRow("heading5") << u"heading5"_s << t << u"<h5 data-text>"_s + e + u"</h5>"_s;
        QTest::newRow("h6") << u"h6"_s << t << u"<h6 data-text>"_s + e + u"</h6>"_s;
        QTest::newRow("quote") << u"quote"_s << t << u"<blockquote data-text>"_s + e + u"</blockquote>"_s;
        QTest::newRow("blockquote") << u"blockquote"_s << t << u"<blockquote data-text>"_s + e + u"</blockquote>"_s;
        // A parser drops one line feed directly after <pre>. The page therefore writes an extra
        // one, and the block's own leading line feed is still there after parsing.
        QTest::newRow("code keeps leading line feed") << u"code"_s << u"\nint x;"_s
                                                      << u"<pre data-text>\n\nint x;</pre>"_s;
        // Each line becomes an item, and the line feed stays between the items. The text content
        // of the list is then the block's text, three characters here, and offsets into it hold.
        QTest::newRow("list") << u"list"_s << u"甲\n乙"_s << u"<ul data-text><li>甲</li>\n<li>乙</li></ul>"_s;
        QTest::newRow("ordered-list") << u"ordered-list"_s << u"甲\n乙"_s << u"<ol data-text><li>甲</li>\n<li>乙</li></ol>"_s;
        QTest::newRow("unordered-list") << u"unordered-list"_s << u"甲"_s << u"<ul data-text><li>甲</li></ul>"_s;
        // Kinds are compared with case, so "Heading" is unknown and falls back to a paragraph.
        QTest::newRow("other kind") << u"Heading"_s << t << u"<p data-text>"_s + e + u"</p>"_s;
        // "e" and U+0301 are composed into one character, so the page's text is the one that
        // offsets count in.
        QTest::newRow("nfc") << u"paragraph"_s << u"e\u0301"_s << u"<p data-text>\u00e9</p>"_s;
    }
    void blockElements()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, element);
        // The quotation mark in the id checks the data-block attribute in every row.
        const QString html = page(document(article({block(u"b\"1"_s, kind, text)})));
        QVERIFY2(html.contains(u"<section data-block=\"b&quot;1\">"_s + element + u"</section>"_s), qPrintable(html));
    }

    void topicLinking_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The number is the position in `names`, as topicLinking() gives its topics the ids t0, t1
        // and so on.
        const auto link = [](int i, const QString &name) {
            return u"<a href=\"#knowledge\" data-topic=\"t%1\">%2</a>"_s.arg(i).arg(name);
        };
        // The shorter name comes first in the list on purpose. Tried in list order, it would take
        // the first two characters of the longer one and leave the rest unlinked.
        QTest::newRow("longest first") << QStringList {u"深度"_s, u"深度学习"_s} << u"深度学习与深度"_s
                                       << link(1, u"深度学习"_s) + u"与"_s + link(0, u"深度"_s);
        QTest::newRow("C++ literal") << QStringList {u"C"_s, u"C++"_s} << u"C++ 和 C"_s
                                     << link(1, u"C++"_s) + u" 和 "_s + link(0, u"C"_s);
        QTest::newRow("dot is literal") << QStringList {u"a.b"_s} << u"axb a.b"_s << u"axb "_s + link(0, u"a.b"_s);
        // An empty pattern would match at every position of the text.
        QTest::newRow("empty name never linked") << QStringList {QString()} << u"文本"_s << u"文本"_s;
        // Names are looked for in the raw text and escaped afterwards, both inside the link and
        // around it. Looking in escaped text would not find "<x>".
        QTest::newRow("escaped around links") << QStringList {u"<x>"_s} << u"a<x>&"_s
                                              << u"a"_s + link(0, u"&lt;x&gt;"_s) + u"&amp;"_s;
        QTest::newRow("astral name") << QStringList {u"😀"_s} << u"a😀b"_s << u"a"_s + link(0, u"😀"_s) + u"b"_s;
        // As a pattern the bar would mean "a" or "b", and \E would end a quoted stretch. The
        // leading "ab" stays unlinked because both are taken literally.
        QTest::newRow("backslash and bar") << QStringList {u"a|b\\E"_s} << u"ab a|b\\E"_s
                                           << u"ab "_s + link(0, u"a|b\\E"_s);
    }
    void topicLinking()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QList<Topic> topics;
        for (qsizetype i = 0; i < names.size(); ++i)
            topics.append(topic(u"t%1"_s.arg(i), names[i]));
        QCOMPARE(ReaderDocument::linkedText(text, topics), expected);
    }

    // t1 and t2 both have evidence in b1. The name of t1 occurs in the text and is linked there;
    // that of t2 does not, so it is listed below the block instead.
    void relatedTopicsLinkedOrListed()
    {
        Article a = article({block(u"b1"_s, u"p"_s, u"谈到深度学习。"_s), block(u"b2"_s, u"p"_s, u"别的"_s)});
        // The name is the whole text of b2, so nothing but the lack of fitting evidence can keep
        // it from being linked there.
        Topic other = topic(u"t3"_s, u"别的"_s, u"b9"_s);
        other.claims.append(Claim {std::nullopt, u"c"_s, {Evidence {u"art"_s, u"v2"_s, u"b2"_s, 0, u"x"_s}}});
        const QList<Topic> topics {topic(u"t1"_s, u"深度学习"_s, u"b1"_s), topic(u"t2"_s, u"统计"_s, u"b1"_s), other};
        const QString html = page(document(a, topics));
        QVERIFY(html.contains(u"<p data-text>谈到<a href=\"#knowledge\" data-topic=\"t1\">深度学习</a>。</p>"
                              "<p class=\"block-source\">相关知识 <a href=\"#knowledge\" data-topic=\"t2\">统计</a></p>"
                              "</section>"_s));
        // Topic 3 points at another block and another version only: neither linked nor listed.
        QVERIFY(html.contains(u"<section data-block=\"b2\"><p data-text>别的</p></section>"_s));
    }

    // A block gets its own source link when its address differs from the article's and can be
    // linked. A javascript: address leaves nothing behind, not even the label.
    void blockSourceLink()
    {
        Article a = article({block(u"b1"_s, u"p"_s, u"x"_s)});
        a.blocks[0].sourceURL = u"https://other.example/p"_s;
        QVERIFY(page(document(a)).contains(
            u"<p data-text>x</p><a class=\"block-source\" href=\"https://other.example/p\">查看此段出处</a></section>"_s));
        a.blocks[0].sourceURL = u"javascript:x"_s;
        QVERIFY(page(document(a)).contains(u"<p data-text>x</p></section>"_s));
    }

    void markClipping_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("quote");
        QTest::addColumn<qint64>("fragmentStart");
        QTest::addColumn<QString>("markOffset");
        QTest::addColumn<QString>("markQuote");
        // Block text "零一二三四😀六七八九" (10 scalars).
        QTest::newRow("inside") << qint64(2) << u"二三"_s << qint64(0) << u"2"_s << u"二三"_s;
        // The quote covers 1 to 4 and the fragment begins at 2: one scalar is cut from the front,
        // and the mark starts at 0.
        QTest::newRow("starts before fragment") << qint64(1) << u"一二三"_s << qint64(2) << u"0"_s << u"二三"_s;
        // 5 - 3 = 2. Counted in UTF-16 units the emoji would take two places and shorten what is
        // left of the quote.
        QTest::newRow("astral counts once") << qint64(5) << u"😀六"_s << qint64(3) << u"2"_s << u"😀六"_s;
        // Two of the ten scalars remain from offset 8, so the third character of the quote is
        // dropped.
        QTest::newRow("runs past the end") << qint64(8) << u"八九十"_s << qint64(0) << u"8"_s << u"八九"_s;
        // The quote ends at 2, just where the fragment begins, and no empty mark is made of it.
        QTest::newRow("before fragment") << qint64(0) << u"零一"_s << qint64(2) << QString() << QString();
        QTest::newRow("at the end") << qint64(10) << u"十"_s << qint64(0) << QString() << QString();
        // Adding the quote's length to this offset would overflow qint64, so the bounds have to be
        // checked without that sum.
        QTest::newRow("huge offset") << std::numeric_limits<qint64>::max() << u"x"_s << qint64(0) << QString() << QString();
    }
    void markClipping()
    {
        QFETCH(qint64, offset);
        QFETCH(QString, quote);
        QFETCH(qint64, fragmentStart);
        QFETCH(QString, markOffset);
        QFETCH(QString, markQuote);
        Article a = article({block(u"b1"_s, u"p"_s, u"零一二三四😀六七八九"_s)});
        a.personal = Personal {};
        // The first highlight names a block that is not on the page. It must leave no mark, which
        // is why one mark is the most a row expects.
        a.personal->highlights = {Highlight {u"gone"_s, 0, u"零"_s}, Highlight {u"b1"_s, offset, quote}};
        ReaderDocument doc = document(a);
        // Only the start moves; the text stays the same ten scalars. Rows with a start above 0
        // therefore test the offset arithmetic and not whether the quote is found at that place.
        doc.fragmentStarts.insert(u"b1"_s, fragmentStart);
        const QJsonArray list = marks(page(doc));
        if (markOffset.isEmpty()) {
            QCOMPARE(list.size(), 0);
            return;
        }
        QCOMPARE(list.size(), 1);
        const QJsonObject mark = list[0].toObject();
        QCOMPARE(mark.value("block"_L1).toString(), u"b1"_s);
        // Offsets are written as JSON strings: toString() would give an empty string for a number.
        QCOMPARE(mark.value("offset"_L1).toString(), markOffset);
        QCOMPARE(mark.value("quote"_L1).toString(), markQuote);
    }

    void marksEscapedInAttribute()
    {
        Article a = article({block(u"b1"_s, u"p"_s, u"say \"x\" & 'y' </body>"_s)});
        a.personal = Personal {};
        a.personal->highlights = {Highlight {u"b1"_s, 4, u"\"x\" & 'y' </body>"_s}};
        const QString html = page(document(a));
        const QString attribute = bodyAttribute(html, u"data-marks"_s);
        // A raw double quote would already have ended the value in bodyAttribute(), so the
        // comparison of the whole quote below covers that character.
        QVERIFY(!attribute.contains(u'\'') && !attribute.contains(u'<'));
        QCOMPARE(marks(html).at(0).toObject().value("quote"_L1).toString(), u"\"x\" & 'y' </body>"_s);
        // Compared as text, because marks() returns an empty array for a missing attribute as
        // well.
        QCOMPARE(bodyAttribute(page(document(article())), u"data-marks"_s), u"[]"_s);
    }

    void pictures()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        // "lib" is the picture folder and "other" lies beside it. Two links lead from the first to
        // the second: "link" to a file, and "sub" to the directory, which puts the link in the
        // middle of a path.
        QDir(base.path()).mkpath(u"lib"_s);
        QDir(base.path()).mkpath(u"other"_s);
        const QString folder = base.filePath(u"lib"_s);
        const QString name = QString(64, u'a');
        for (const QString &path : {folder + u'/' + name, base.filePath(u"other/secret"_s)}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        QVERIFY(QFile::link(base.filePath(u"other/secret"_s), folder + u"/link"_s));
        QVERIFY(QFile::link(base.filePath(u"other"_s), folder + u"/sub"_s));

        const auto fileUrl = [](const QString &path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); };
        const QString canonical = QFileInfo(folder + u'/' + name).canonicalFilePath();
        struct Case {
            QString address;
            QString expected;
        };
        // An empty expectation is a refusal. A file that does not exist yet is accepted, resolved
        // through its folder, because it may arrive before the page asks for it. Refused are paths
        // that leave the folder by ".." or by a link, a file URL with a host, other schemes and
        // the folder itself.
        const QList<Case> cases {
            {fileUrl(folder + u'/' + name), canonical},
            {fileUrl(folder + u"/notyet"_s), QFileInfo(folder).canonicalFilePath() + u"/notyet"_s},
            {fileUrl(folder + u"/../other/secret"_s), QString()},
            {u"file:///etc/passwd"_s, QString()},
            {fileUrl(folder + u"/link"_s), QString()},
            {fileUrl(folder + u"/sub/secret"_s), QString()},
            {u"file://host"_s + folder + u'/' + name, QString()},
            {u"/v1/assets/"_s + name, QString()},
            {u"https://example.com/"_s + name, QString()},
            {fileUrl(folder), QString()},
        };
        for (const Case &c : cases)
            QVERIFY2(ReaderDocument::pictureFile(c.address, folder) == c.expected, qPrintable(c.address));
        // An empty folder allows nothing, not even the address accepted in the first case.
        QCOMPARE(ReaderDocument::pictureFile(fileUrl(folder + u'/' + name), QString()), QString());

        Article a = article({block(u"p0"_s, u"image"_s, u"图\"说"_s), block(u"p1"_s, u"image"_s, QString()),
            block(u"p2"_s, u"image"_s, u"外"_s)});
        a.blocks[0].assetURL = fileUrl(folder + u'/' + name);
        a.blocks[0].width = 640;
        a.blocks[0].height = 480;
        a.blocks[1].assetURL = fileUrl(folder + u'/' + name);
        // One missing dimension drops both: the expected tag of the second picture has neither
        // width nor height, although a height is set.
        a.blocks[1].width = 0;
        a.blocks[1].height = 480;
        a.blocks[2].assetURL = u"/v1/assets/"_s + name;
        ReaderDocument doc = document(a);
        doc.pictureFolder = folder;
        const ReaderDocument::Page rendered = doc.render(std::nullopt, std::nullopt, 18, u"light"_s);
        // Keys are block indexes. The third block has no usable file, so there is no "2", and its
        // place on the page is taken by the placeholder.
        QCOMPARE(rendered.pictures, (QMap<QString, QString> {{u"0"_s, canonical}, {u"1"_s, canonical}}));
        QVERIFY(rendered.html.contains(u"<figure><img src=\"reading-image://cache/0\" alt=\"图&quot;说\" width=\"640\" "
                                       "height=\"480\"><figcaption data-text>图&quot;说</figcaption></figure>"_s));
        QVERIFY(rendered.html.contains(
            u"<figure><img src=\"reading-image://cache/1\" alt=\"\"><figcaption data-text></figcaption></figure>"_s));
        QVERIFY(rendered.html.contains(u"<figure><div class=\"missing-image\">图片暂不可用</div><figcaption data-text>外"
                                       "</figcaption></figure>"_s));
        // The file paths go to the caller in `pictures`; the page itself sees only keys.
        QVERIFY(!rendered.html.contains("file:"_L1));
    }

    void pageFrame()
    {
        ReaderDocument doc = document(article());
        doc.canFinish = true;
        doc.evidenceQuote = u"引'文"_s;
        // The first position is where reading starts, the second where the evidence quote stands.
        // The quotation mark in the first id and the apostrophe in the quote check the escaping of
        // both attributes.
        const QString html = doc.render(ReaderPosition {u"b\"1"_s, 42}, ReaderPosition {u"q"_s, 7}, 20, u"dark"_s).html;
        QVERIFY(html.startsWith(u"<!doctype html>\n<html lang=\"zh-Hans\" data-appearance=\"dark\" "
                                "style=\"color-scheme:dark;--reading-size:20.0px\"><head><meta charset=\"utf-8\">"_s));
        QVERIFY(html.contains(u"<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src "
                              "reading-image:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">"_s));
        QVERIFY(html.contains(u"<style>"_s + ReaderDocument::styleSheet() + u"</style></head>"_s));
        QVERIFY(ReaderDocument::styleSheet().contains(":root[data-appearance=dark]"_L1));
        QVERIFY(html.contains(u"<body data-marks=\"[]\" data-start-id=\"b&quot;1\" data-start-offset=\"42\" "
                              "data-quote-id=\"q\" data-quote-offset=\"7\" data-quote=\"引&#39;文\">"_s));
        // No blocks and no front matter: only the finish button.
        QVERIFY(html.endsWith(u"<main><article>\n  <button id='finish'>标为读完</button></article></main></body></html>"_s));
        QVERIFY(!html.contains("<script"_L1, Qt::CaseInsensitive));

        // Without positions or a quote the attributes are still written, with empty ids and offset
        // 0, so whoever reads them finds the same set on every page.
        const QString plain = document(article()).render(std::nullopt, std::nullopt, 17.5, u"light"_s).html;
        QVERIFY(plain.contains(u"style=\"color-scheme:light;--reading-size:17.5px\""_s));
        QVERIFY(plain.contains(u"data-start-id=\"\" data-start-offset=\"0\" data-quote-id=\"\" data-quote-offset=\"0\" "
                               "data-quote=\"\""_s));
        QVERIFY(!plain.contains("<button"_L1));
    }

    // Whole sizes keep one decimal, 0.1 is not spelled with the digits of its binary value, and a
    // size that is not a number falls back to 18.
    void sizeText_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 20.0 << u"20.0"_s;
        QTest::newRow("half") << 17.5 << u"17.5"_s;
        QTest::newRow("shortest") << 0.1 << u"0.1"_s;
        QTest::newRow("not a number") << qQNaN() << u"18.0"_s;
    }
    void sizeText()
    {
        QFETCH(double, size);
        QFETCH(QString, text);
        QCOMPARE(ReaderDocument::sizeText(size), text);
    }

    void frontMatter_data()
    {
        QTest::addColumn<Article>("input");
        QTest::addColumn<QString>("expected");

        // `a` and later `d` are changed step by step, and each row copies the state at that
        // moment. A row inherits what earlier ones set, so rows cannot be moved without changing
        // their input.
        Article a = article();
        a.title = u"<T>"_s;
        a.author = u"张三"_s;
        a.missingImages = 0;
        // The author has the name of the topic that frontMatter() passes in, so the byline links
        // to it. With 0 missing images the note about pictures is left out.
        QTest::newRow("author topic, no missing") << a
            << u"<header><h1>&lt;T&gt;</h1><p class=\"byline\"><a href=\"#knowledge\" data-topic=\"p\">张三</a> · "
               "<a class=\"source\" href=\"https://example.com/a\">example.com</a></p></header>"_s;

        a.author = u"李四"_s;
        a.missingImages = 2;
        a.summary = u"要点"_s;
        a.points = {u"一"_s, u"<二>"_s};
        QTest::newRow("plain author, missing, summary") << a
            << u"<header><h1>&lt;T&gt;</h1><p class=\"byline\">李四 · <a class=\"source\" href=\"https://example.com/a\">"
               "example.com</a> · 部分图片未保存</p></header><aside class=\"summary\"><h2>摘要</h2><p>要点</p><details>"
               "<summary>主要观点</summary><ul><li>一</li><li>&lt;二&gt;</li></ul></details></aside>"_s;

        // The source is no linkable address, so the byline stays empty. The second discovery has
        // neither a usable address nor text and gives no list item.
        Article d = article();
        d.title.clear();
        d.sourceURL = u"notaurl"_s;
        d.discoveries = QList<Discovery> {{u"https://x.example/p/q?r"_s, u"王"_s, u"评"_s}, {u"bad"_s, {}, {}}};
        QTest::newRow("discoveries") << d
            << u"<header><h1></h1><p class=\"byline\"></p></header><aside class=\"summary\"><h2>发现来源</h2><ul "
               "class=\"discoveries\"><li><h3>王</h3><p>评</p><a class=\"source\" href=\"https://x.example/p/q?r\">"
               "x.example/p/q</a></li></ul></aside>"_s;

        // With that discovery alone the list would be empty, so the whole section is left out and
        // the article's own commentary is shown in its place.
        d.discoveries = QList<Discovery> {{u"bad"_s, {}, {}}};
        d.commentary = u"好文"_s;
        d.sharedBy = u"赵"_s;
        d.discoveryURL = u"https://share.example/s"_s;
        QTest::newRow("empty discoveries, commentary") << d
            << u"<header><h1></h1><p class=\"byline\"></p></header><aside class=\"summary\"><h2>赵的分享评论</h2><p>好文"
               "</p><a class=\"source\" href=\"https://share.example/s\">赵 · 分享来源</a></aside>"_s;

        // Without commentary and sharer just the address remains, and it becomes a single line
        // outside any summary box.
        d.commentary.clear();
        d.sharedBy.clear();
        QTest::newRow("sharer link") << d
            << u"<header><h1></h1><p class=\"byline\"></p></header><p class=\"byline discovery\"><a class=\"source\" "
               "href=\"https://share.example/s\">查看发现来源</a></p>"_s;

        // Both addresses are now the same. The byline already links to it, so no second link
        // follows.
        d.discoveryURL = d.sourceURL = u"https://example.com/a"_s;
        QTest::newRow("discovery equals source") << d
            << u"<header><h1></h1><p class=\"byline\"><a class=\"source\" href=\"https://example.com/a\">example.com</a>"
               "</p></header>"_s;
    }
    void frontMatter()
    {
        QFETCH(Article, input);
        QFETCH(QString, expected);
        // The topic has no evidence: for the author the name alone decides.
        ReaderDocument doc = document(input, {topic(u"p"_s, u"张三"_s)});
        QCOMPARE(doc.frontMatter(), expected);
        doc.showsFrontMatter = true;
        QVERIFY(page(doc).contains(u"<main><article>"_s + expected + u"\n  </article>"_s));
    }

    // Highlights belong to the article and count in the comparison. Adding one makes the documents
    // differ even though the text is the same.
    void equality()
    {
        Article a = article({block(u"b1"_s, u"p"_s, u"x"_s)});
        const ReaderDocument first = document(a);
        QCOMPARE(document(a), first);
        a.personal = Personal {};
        a.personal->highlights.append(Highlight {u"b1"_s, 0, u"x"_s});
        QVERIFY(!(document(a) == first));
    }

    void parts_data()
    {
        QTest::addColumn<QList<ArticleBlock>>("blocks");
        QTest::addColumn<int>("blocksPerPart");
        QTest::addColumn<int>("scalarsPerPart");
        // Each part: its blocks as id=text, with @start for a slice of a block.
        QTest::addColumn<QStringList>("expected");
        const auto p = [](const QString &id, const QString &text) { return block(id, u"p"_s, text); };
        QTest::newRow("within the limits") << QList {p(u"a"_s, u"甲乙"_s), p(u"b"_s, u"丙"_s)} << 10 << 100
                                           << QStringList {u"a=甲乙 b=丙"_s};
        // Three blocks at two per part need two parts, filled 2 and 1.
        QTest::newRow("blocks per part") << QList {p(u"a"_s, u"x"_s), p(u"b"_s, u"y"_s), p(u"c"_s, u"z"_s)} << 2 << 100
                                         << QStringList {u"a=x b=y"_s, u"c=z"_s};
        // Filling the first part to its limit would leave one block for the second.
        QTest::newRow("blocks shared out") << QList {p(u"a"_s, u"1"_s), p(u"b"_s, u"2"_s), p(u"c"_s, u"3"_s),
            p(u"d"_s, u"4"_s), p(u"e"_s, u"5"_s)} << 4 << 100 << QStringList {u"a=1 b=2 c=3"_s, u"d=4 e=5"_s};
        // 9 characters at 8 per part need two parts of about 5. Filling the first to 8 would leave
        // a single character for the second.
        QTest::newRow("characters shared out")
            << QList {p(u"a"_s, u"12345"_s), p(u"b"_s, u"678"_s), p(u"c"_s, u"9"_s)} << 10 << 8
            << QStringList {u"a=12345"_s, u"b=678 c=9"_s};
        // 1 + 16 + 1 = 18 characters make three parts of 6. The long block gives 5 to the first, 6
        // to the second from offset 5, and its last 5, from offset 11, share a part with the next
        // block.
        QTest::newRow("a long block in slices, the last shared")
            << QList {p(u"a"_s, u"x"_s), p(u"b"_s, u"0123456789abcdef"_s), p(u"c"_s, u"z"_s)} << 10 << 6
            << QStringList {u"a=x b=01234"_s, u"b=56789a@5"_s, u"b=bcdef@11 c=z"_s};
        // A block that fits in a part is cut only when the part would otherwise be left nearly empty.
        QTest::newRow("a block that fits stays whole")
            << QList {p(u"a"_s, u"12345"_s), p(u"b"_s, u"6789"_s), p(u"c"_s, u"abcdefgh"_s)} << 10 << 10
            << QStringList {u"a=12345 b=6789"_s, u"c=abcdefgh"_s};
        // 20 characters fit in two parts of 10. Keeping the middle block whole would leave the
        // first part with one character and need a third, so 9 of its 10 go to the first part.
        QTest::newRow("a block cut rather than a part nearly empty")
            << QList {p(u"a"_s, u"1"_s), p(u"b"_s, u"abcdefghij"_s), p(u"c"_s, u"klmnopqrs"_s)} << 10 << 10
            << QStringList {u"a=1 b=abcdefghi"_s, u"b=j@9 c=klmnopqrs"_s};
        // 49 characters in two parts would be cut near 25. The line feed ends at 29, still within
        // the limit of 30, so the cut moves there and the second slice starts at 29.
        QTest::newRow("after a line feed near the cut")
            << QList {p(u"a"_s, QString(28, u'a') + u"\n"_s + QString(20, u'b'))} << 10 << 30
            << QStringList {u"a="_s + QString(28, u'a') + u"\n"_s, u"a="_s + QString(20, u'b') + u"@29"_s};
        // "q" with U+0301 has no composed form and counts as two, which makes six scalars. A cut
        // at 3 would part the mark from its letter, so it goes back to 2, and the four that remain
        // take two more parts.
        QTest::newRow("a combining mark stays with its letter")
            << QList {p(u"a"_s, u"abq\u0301cd"_s)} << 10 << 3
            << QStringList {u"a=ab"_s, u"a=q\u0301@2"_s, u"a=cd@4"_s};
        QTest::newRow("astral characters count once")
            << QList {p(u"a"_s, u"😀😀😀"_s)} << 10 << 2 << QStringList {u"a=😀😀"_s, u"a=😀@2"_s};
        // Six scalars as given, three once composed. The second slice therefore starts at 2, where
        // the raw text would say 4.
        QTest::newRow("offsets count the NFC text")
            << QList {p(u"a"_s, u"e\u0301e\u0301e\u0301"_s)} << 10 << 2 << QStringList {u"a=éé"_s, u"a=é@2"_s};
        QTest::newRow("a long caption in slices") << QList {block(u"i"_s, u"image"_s, QString(9, u'图'))} << 10 << 3
                                                  << QStringList {u"i=图图图"_s, u"i=图图图@3"_s, u"i=图图图@6"_s};
    }

    void parts()
    {
        QFETCH(QList<ArticleBlock>, blocks);
        QFETCH(int, blocksPerPart);
        QFETCH(int, scalarsPerPart);
        QFETCH(QStringList, expected);
        // A front matter that lays out nothing: the blocks alone decide.
        Article a = article(blocks);
        // Title and source would otherwise count against the first part and shift the cuts that
        // the rows spell out.
        a.title.clear();
        a.sourceURL.clear();
        ReaderDocument doc = document(a);
        // Both flags are set on the whole document, so that the loop below can check that the
        // front matter goes to the first part alone and the finish button to the last.
        doc.showsFrontMatter = true;
        doc.canFinish = true;
        QCOMPARE(doc.frontMatterSize(), 0);
        const ReaderParts parts(doc, std::nullopt, blocksPerPart, scalarsPerPart);
        QCOMPARE(describe(parts), expected);
        for (qsizetype i = 0; i < parts.count(); ++i) {
            const ReaderDocument part = parts.part(i);
            for (const ArticleBlock &b : part.blocks)
                // Every block or slice of a part is where the parts say it is.
                QCOMPARE(parts.shown(i).slice(b.id), part.fragmentStarts.value(b.id, 0));
            QCOMPARE(part.part, i);
            QCOMPARE(part.parts, parts.count());
            QCOMPARE(part.showsFrontMatter, i == 0);
            QCOMPARE(part.canFinish, i == parts.count() - 1);
            // Round trip: the positions a part gives for its first and last character must lead
            // back to that same part, also where a block is cut between two of them.
            QCOMPARE(parts.partOf(parts.opening(i)), std::optional(i));
            QCOMPARE(parts.partOf(parts.ending(i)), std::optional(i));
        }
    }

    // At the reader's own limits: as few parts as the text needs, none of them nearly empty.
    void partsShareTheTextEvenly_data()
    {
        QTest::addColumn<QList<ArticleBlock>>("blocks");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<qsizetype>("leastBlocks");
        QTest::addColumn<qint64>("leastCharacters");
        // The lines are so short that the number of blocks, and not of characters, decides where
        // these rows are divided.
        const auto lines = [](int count) {
            QList<ArticleBlock> blocks;
            for (int i = 0; i < count; ++i)
                blocks.append(block(u"p%1"_s.arg(i), u"p"_s, u"第 %1 行。"_s.arg(i, 4, 10, QChar(u'0'))));
            return blocks;
        };
        QTest::newRow("3,990 one-line blocks") << lines(3990) << qsizetype(1) << qsizetype(3990) << qint64(0);
        // 4,001 in two parts is 2,001 and 2,000, so the smaller one still has 2,000.
        QTest::newRow("4,001 one-line blocks") << lines(4001) << qsizetype(2) << qsizetype(2000) << qint64(0);
        // 12,001 over four parts is 3,000 each and one left over.
        QTest::newRow("12,001 one-line blocks") << lines(12001) << qsizetype(4) << qsizetype(3000) << qint64(0);
        // A third is about 333,333 characters; the bound of 330,000 leaves room for a cut that is
        // moved a little. Each part shows one slice of the same block.
        QTest::newRow("one block of 1,000,001 characters")
            << QList {block(u"b"_s, u"p"_s, QString(1000001, u'字'))} << qsizetype(3) << qsizetype(1)
            << qint64(330000);
        // 500,003 characters make two parts of about 250,000. The bound rules out a first part
        // with nothing but the three-character paragraph.
        QTest::newRow("a paragraph before a long block")
            << QList {block(u"a"_s, u"p"_s, u"开头。"_s), block(u"b"_s, u"p"_s, QString(500000, u'字'))}
            << qsizetype(2) << qsizetype(1) << qint64(240000);
        QTest::newRow("a long block before a paragraph")
            << QList {block(u"a"_s, u"p"_s, QString(500000, u'字')), block(u"b"_s, u"p"_s, u"结尾。"_s)}
            << qsizetype(2) << qsizetype(1) << qint64(240000);
    }

    void partsShareTheTextEvenly()
    {
        QFETCH(QList<ArticleBlock>, blocks);
        QFETCH(qsizetype, count);
        QFETCH(qsizetype, leastBlocks);
        QFETCH(qint64, leastCharacters);
        ReaderDocument doc = document(article(blocks));
        doc.showsFrontMatter = true;
        const ReaderParts parts(doc);
        QCOMPARE(parts.count(), count);
        qsizetype blocksShown = 0;
        for (qsizetype i = 0; i < parts.count(); ++i) {
            const ReaderDocument part = parts.part(i);
            qint64 characters = 0;
            for (const ArticleBlock &b : part.blocks)
                characters += UnicodeText::scalarCount(b.text);
            QVERIFY2(part.blocks.size() >= leastBlocks && part.blocks.size() <= ReaderParts::defaultBlocks,
                qPrintable(QString::number(part.blocks.size())));
            QVERIFY2(characters >= leastCharacters && characters <= ReaderParts::defaultScalars,
                qPrintable(QString::number(characters)));
            blocksShown += part.blocks.size();
        }
        // A block cut in slices is counted in each part that shows one, so the sum may exceed the
        // number of blocks but must not fall below it.
        QVERIFY(blocksShown >= blocks.size());
    }

    // The first part lays out the front matter too.
    void theFrontMatterCounts()
    {
        // Four blocks of 30 are 120 characters, and the title adds 60. With it, 180 make two parts
        // of 90: title and one block, then three blocks. Without it, the 120 are split into two
        // blocks and two.
        const auto p = [](const QString &id) { return block(id, u"p"_s, QString(30, u'字')); };
        Article a = article({p(u"a"_s), p(u"b"_s), p(u"c"_s), p(u"d"_s)});
        a.title = QString(60, u'题');
        a.sourceURL.clear();
        ReaderDocument doc = document(a);
        doc.showsFrontMatter = true;
        QCOMPARE(doc.frontMatterSize(), 60);
        QCOMPARE(describe(ReaderParts(doc, std::nullopt, 10, 100)),
            (QStringList {u"a="_s + QString(30, u'字'), u"b=%1 c=%1 d=%1"_s.arg(QString(30, u'字'))}));
        doc.showsFrontMatter = false;
        QCOMPARE(describe(ReaderParts(doc, std::nullopt, 10, 100)),
            (QStringList {u"a=%1 b=%1"_s.arg(QString(30, u'字')), u"c=%1 d=%1"_s.arg(QString(30, u'字'))}));
    }

    // The evidence quote of a long block: never cut where it fits in a part, and each part marks
    // its share where it does not.
    void quotesAcrossCuts_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("quote");
        // Each part: its slice, then the part's share of the quote at its page offset, or "-".
        QTest::addColumn<QStringList>("expected");
        // 16 characters at 6 per part give slices of 6, 5 and 5, cut at 6 and 11. The other rows
        // show whether the quote moves these cuts.
        QTest::newRow("no quote") << qint64(-1) << QString()
                                  << QStringList {u"b=012345 -"_s, u"b=6789a@6 -"_s, u"b=bcdef@11 -"_s};
        // The quote covers 4 to 8 and the cut would fall at 6. It moves back to 4, and the
        // remaining 12 characters fill two parts of 6.
        QTest::newRow("over the first cut") << qint64(4) << u"4567"_s
                                            << QStringList {u"b=0123 -"_s, u"b=456789@4 4567@0"_s, u"b=abcdef@10 -"_s};
        // The quote ends exactly at the cut, which is no reason to move it.
        QTest::newRow("ending the first part") << qint64(2) << u"2345"_s
                                               << QStringList {u"b=012345 2345@2"_s, u"b=6789a@6 -"_s, u"b=bcdef@11 -"_s};
        QTest::newRow("at the very start") << qint64(0) << u"012345"_s
                                           << QStringList {u"b=012345 012345@0"_s, u"b=6789a@6 -"_s, u"b=bcdef@11 -"_s};
        // 14 + 4 = 18 is beyond the 16 characters of the block, so this cannot be the text there:
        // the cuts stay, and no part marks it.
        QTest::newRow("running past the block's end") << qint64(14) << u"efgh"_s
                                                     << QStringList {u"b=012345 -"_s, u"b=6789a@6 -"_s, u"b=bcdef@11 -"_s};
        // Nine characters cannot fit in a part of 6, so the cuts stay at 6 and 11. The stretch
        // from 3 to 12 is shared out as 3, 5 and 1 characters, each at its offset within the
        // slice.
        QTest::newRow("longer than a part") << qint64(3) << u"3456789ab"_s
                                            << QStringList {u"b=012345 345@3"_s, u"b=6789a@6 6789a@0"_s, u"b=bcdef@11 b@0"_s};
    }

    void quotesAcrossCuts()
    {
        QFETCH(qint64, offset);
        QFETCH(QString, quote);
        QFETCH(QStringList, expected);
        ReaderDocument doc = document(article({block(u"b"_s, u"p"_s, u"0123456789abcdef"_s)}));
        std::optional<ReaderPosition> at;
        // A negative offset in the table stands for a document without a quote.
        if (offset >= 0) {
            doc.evidenceQuote = quote;
            at = ReaderPosition {u"b"_s, offset};
        }
        const ReaderParts parts(doc, at, 10, 6);
        QStringList described = describe(parts);
        for (qsizetype i = 0; i < parts.count(); ++i) {
            const std::optional<ReaderPosition> onPage = parts.quoteOnPage(i);
            const ReaderDocument part = parts.part(i);
            // The quote's text and its position on the page come together or not at all; the next
            // step reads the text on the strength of the position.
            QCOMPARE(part.evidenceQuote.has_value(), onPage.has_value());
            described[i] += onPage ? u" %1@%2"_s.arg(*part.evidenceQuote).arg(onPage->offset) : u" -"_s;
            if (onPage) {
                // The page marks what it finds at that place.
                const QString shown = part.blocks.first().text;
                QCOMPARE(shown.mid(onPage->offset, part.evidenceQuote->size()), *part.evidenceQuote);
            }
        }
        QCOMPARE(described, expected);
        // The reader opening at the quote opens the part that holds its start.
        const bool fits = at && offset + quote.size() <= 16;
        // A quote running past the end still has a part that holds its start, but that part
        // carries no quote.
        if (at)
            QCOMPARE(parts.quoteOnPage(*parts.partOf(*at)).has_value(), fits);

        // In one part the quote goes to the page as it is, unless it cannot be the text there.
        const ReaderParts whole(doc, at);
        QCOMPARE(whole.count(), 1);
        QCOMPARE(whole.part(0).evidenceQuote, fits ? std::optional(quote) : std::nullopt);
    }

    void positionsInParts()
    {
        const ReaderDocument doc = document(article({block(u"a"_s, u"p"_s, u"x"_s), block(u"b"_s, u"p"_s, u"0123456789"_s)}));
        // 11 characters at 4 per part give 4, 4 and 3, so the second block is cut at 3 and 7.
        const ReaderParts parts(doc, std::nullopt, 10, 4);
        QCOMPARE(describe(parts), (QStringList {u"a=x b=012"_s, u"b=3456@3"_s, u"b=789@7"_s}));
        QCOMPARE(parts.partOf(ReaderPosition {u"b"_s, 5}), std::optional<qsizetype>(1));
        QCOMPARE(parts.partOf(ReaderPosition {u"b"_s, 7}), std::optional<qsizetype>(2));
        // 10 is the end of the block. No slice begins there, so the position belongs to the last
        // one, unlike 7, which belongs to the slice it opens.
        QCOMPARE(parts.partOf(ReaderPosition {u"b"_s, 10}), std::optional<qsizetype>(2));
        QCOMPARE(parts.partOf(ReaderPosition {u"gone"_s, 0}), std::nullopt);
        const ReaderParts::Shown second = parts.shown(1);
        // The slice starts at 3, so offset 5 in the block is 2 on the page.
        QCOMPARE(second.toPage(ReaderPosition {u"b"_s, 5}), std::optional(ReaderPosition {u"b"_s, 2}));
        // The end of a slice is where the next one begins; the end of the block is the block's.
        QCOMPARE(second.toPage(ReaderPosition {u"b"_s, 7}), std::nullopt);
        QCOMPARE(parts.shown(2).toPage(ReaderPosition {u"b"_s, 10}), std::optional(ReaderPosition {u"b"_s, 3}));
        QCOMPARE(second.toPage(ReaderPosition {u"a"_s, 0}), std::nullopt);
        QCOMPARE(parts.opening(1), (ReaderPosition {u"b"_s, 3}));
        // A part's last character, in whole-block offsets.
        QCOMPARE(parts.ending(0), (ReaderPosition {u"b"_s, 2}));
        QCOMPARE(parts.ending(1), (ReaderPosition {u"b"_s, 6}));
        QCOMPARE(parts.ending(2), (ReaderPosition {u"b"_s, 9}));
    }

    void partsOnThePage()
    {
        ReaderDocument doc = document(article({block(u"a"_s, u"p"_s, u"x"_s), block(u"b"_s, u"p"_s, u"y"_s)}));
        doc.canFinish = true;
        // One block per part, so two short blocks are enough for two pages.
        const ReaderParts parts(doc, std::nullopt, 1, 100);
        const QString first = page(parts.part(0));
        QVERIFY(first.contains(u"全文较长，分 2 部分显示，这是第 1 部分。"_s));
        // data-part counts from 0 and the text for the reader from 1, so "1" is the second part
        // here.
        QVERIFY(first.contains(u"data-part=\"1\" data-turn=\"next\">下一部分（第 2 部分，共 2 部分）"_s));
        QVERIFY(!first.contains(u"data-part=\"0\""_s));
        QVERIFY(!first.contains(u"id='finish'"_s));
        const QString second = page(parts.part(1));
        QVERIFY(second.contains(u"data-part=\"0\" data-turn=\"previous\">上一部分"_s));
        QVERIFY(!second.contains(u"下一部分"_s));
        QVERIFY(second.contains(u"id='finish'"_s));
        // A document in one part says nothing of parts.
        QVERIFY(!page(doc).contains(u"data-part"_s));

        // A caption cut in parts: the picture comes with its beginning only.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        Article pictured = article({block(u"i"_s, u"image"_s, QString(300, u'图'))});
        // The file is never created. A picture that is not there yet still gets its image element,
        // since only its place is checked while the page is made.
        pictured.blocks[0].assetURL = QUrl::fromLocalFile(folder.filePath(u"picture.png"_s)).toString();
        ReaderDocument captioned = document(pictured);
        captioned.pictureFolder = folder.path();
        const ReaderParts captions(captioned, std::nullopt, 10, 100);
        QCOMPARE(captions.count(), 3);
        // The alternative text comes from the slice and not from the whole caption: 100 of the 300
        // characters.
        QVERIFY(page(captions.part(0)).contains(u"<figure><img src=\"reading-image://cache/0\" alt=\""_s
            + QString(100, u'图') + u"\"><figcaption data-text>"_s + QString(100, u'图') + u"</figcaption></figure>"_s));
        QVERIFY(page(captions.part(1)).contains(
            u"<figure><figcaption data-text>"_s + QString(100, u'图') + u"</figcaption></figure>"_s));
        // The picture's alternative text is read whole and at once: a long caption names it shortened.
        QVERIFY(page(captioned).contains(
            u"alt=\""_s + QString(200, u'图') + u"…\"><figcaption data-text>"_s + QString(300, u'图') + u"</figcaption>"_s));
    }

    // A text of the front matter too long for the page is shown shortened, and a button copies it
    // whole; a list goes on only as far as the front matter's room.
    void longFieldsAreShortened_data()
    {
        QTest::addColumn<Article>("input");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("full");
        // Well above the 20,000 characters after which a field is cut, so each row shows a cut.
        const QString longText = u"长"_s.repeated(30000);
        Article a = article();
        a.title = longText;
        QTest::newRow("title") << a << u"title"_s << longText;
        // Each row starts from a fresh article, so that one field alone is too long and the size
        // checked later is that field's.
        a = article();
        a.author = longText;
        QTest::newRow("author") << a << u"author"_s << longText;
        a = article();
        a.summary = longText;
        QTest::newRow("summary") << a << u"summary"_s << longText;
        a = article();
        // The short point in front shows that the field's name carries the index, counted from 0.
        a.points = {u"短"_s, longText};
        QTest::newRow("a point") << a << u"point-1"_s << longText;
        a = article();
        a.commentary = longText;
        a.sharedBy = u"赵"_s;
        QTest::newRow("commentary") << a << u"commentary"_s << longText;
        a = article();
        a.discoveries = QList<Discovery> {{u"https://x.example/p"_s, u"王"_s, longText}};
        QTest::newRow("a discovery's commentary") << a << u"discovery-0-commentary"_s << longText;
    }

    void longFieldsAreShortened()
    {
        QFETCH(Article, input);
        QFETCH(QString, field);
        QFETCH(QString, full);
        const ReaderDocument doc = document(input);
        const QString html = doc.frontMatter();
        QVERIFY(html.contains(u"长"_s.repeated(20000) + u"…"_s));
        // Together with the check above this fixes the cut at exactly 20,000 characters.
        QVERIFY(!html.contains(u"长"_s.repeated(20001)));
        QVERIFY(html.contains(u"<button type=\"button\" class=\"field-copy\" data-copy=\"%1\""_s.arg(field)));
        QCOMPARE(doc.fieldText(field), std::optional(full));
        // The size counts what is laid out, not the 30,000 characters of the article; the 100
        // above the cut are room for the other short texts.
        QVERIFY(doc.frontMatterSize() < 20100);
        // The article itself keeps all of it.
        QCOMPARE(doc.article, input);
    }

    void longListsStopAtTheRoom()
    {
        Article a = article();
        // A point has 1,004 to 1,006 characters. The first 99 come to 99,485 and the first 100 to
        // 100,490, so the list has to stop around number 99; the checks name 98 and 100 and leave
        // 99 open.
        for (int i = 0; i < 200; ++i)
            a.points.append(u"观点%1："_s.arg(i) + u"长"_s.repeated(1000));
        const ReaderDocument doc = document(a);
        const QString html = doc.frontMatter();
        QVERIFY(html.contains(u"<li>观点98："_s));
        QVERIFY(!html.contains(u"观点100："_s));
        QVERIFY(html.contains(u"另有 "_s) && html.contains(u" 条观点未显示"_s));
        QVERIFY(html.contains(u"data-copy=\"points\""_s));
        QVERIFY(doc.frontMatterSize() <= 100100);
        // 199 line feeds join all 200 points: the copy is whole although the page stops early.
        QCOMPARE(doc.fieldText(u"points"_s)->count(u'\n'), 199);
        // A point that the page leaves out can still be fetched by its index. The first index past
        // the end and an unknown name give no text, as opposed to an empty one.
        QCOMPARE(doc.fieldText(u"point-150"_s), std::optional(a.points[150]));
        QCOMPARE(doc.fieldText(u"point-200"_s), std::nullopt);
        QCOMPARE(doc.fieldText(u"nothing"_s), std::nullopt);
    }
};


// No application object is made: the tests work on strings and a few temporary files and need no
// event loop.
QTEST_APPLESS_MAIN(TestReaderDocument)
#include "tst_readerdocument.moc"
