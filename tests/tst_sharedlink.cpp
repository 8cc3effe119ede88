/*
 * Checks how a web link is found in shared text, which links are accepted, and how shared bytes
 * are turned into text. Each of the three tests takes its rows from a table of inputs and expected
 * results. The calls work on plain values, so no state passes from one row to the next. Finding
 * and accepting are held to the same length limit, with links built to fall just on either side of
 * it.
 */
#include "Share/SharedLink.h"

#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "https://example.com/" followed by enough letters to make `bytes` bytes in all.
QString linkOfBytes(qsizetype bytes)
{
    // The start is 20 ASCII characters, so characters and UTF-8 bytes count the same: 8192 bytes
    // take 8172 letters. `bytes` must be at least 20.
    const QString start = u"https://example.com/"_s;
    return start + QString(bytes - start.size(), u'a');
}

} // namespace

// Qt Test calls each slot ending in _data first and then runs its namesake once for every row.
class TestSharedLink : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void valid_data();
    void valid();
    void decode_data();
    void decode();
};

void TestSharedLink::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: no link

    QTest::newRow("closing parenthesis and full stop")
        << u"看这篇（https://example.com/a）。然后"_s << u"https://example.com/a"_s;
    // A link with user information is passed over, not stripped of it, and the search goes on to
    // the next link.
    QTest::newRow("first link has a user name")
        << u"https://user@example.com/x 和 https://example.org/y"_s << u"https://example.org/y"_s;
    // A password is enough to rule a link out, even with an empty user name.
    QTest::newRow("first link has a password")
        << u"https://:secret@example.com/x https://example.org/y"_s << u"https://example.org/y"_s;
    // The scheme is recognised in any case and comes back in lower case.
    QTest::newRow("scheme in capitals") << u"见 HTTPS://example.com/a"_s << u"https://example.com/a"_s;
    QTest::newRow("plain http") << u"http://example.com/"_s << u"http://example.com/"_s;
    QTest::newRow("other scheme") << u"ftp://example.com/a"_s << QString();
    QTest::newRow("https without host") << u"https:///only/a/path"_s << QString();
    QTest::newRow("ideographic space after link")
        << u"链接https://example.com/a\u3000后面的字"_s << u"https://example.com/a"_s;
    QTest::newRow("line break after link") << u"https://example.com/a\nnext"_s << u"https://example.com/a"_s;
    // Without the stop at the full-width comma, the second address would be swallowed into the
    // first link's path.
    QTest::newRow("ideographic comma stops") << u"https://example.com/a，https://b.example/"_s
                                              << u"https://example.com/a"_s;
    QTest::newRow("ideographic semicolon stops") << u"https://example.com/a；其他"_s << u"https://example.com/a"_s;
    QTest::newRow("angle brackets") << u"<https://example.com/a>"_s << u"https://example.com/a"_s;
    QTest::newRow("double quotes") << u"\"https://example.com/a\""_s << u"https://example.com/a"_s;
    // Only the mark at the end is cut; the question mark inside belongs to the query and stays.
    QTest::newRow("sentence punctuation trimmed") << u"读读 https://example.com/a?b=1!"_s
                                                  << u"https://example.com/a?b=1"_s;
    QTest::newRow("brackets trimmed") << u"【https://example.com/a】"_s << u"https://example.com/a"_s;
    QTest::newRow("no link") << u"今天没有链接"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("8192 bytes") << linkOfBytes(8192) << linkOfBytes(8192);
    // One byte over the limit gives no link at all, not a shortened one.
    QTest::newRow("8193 bytes") << linkOfBytes(8193) << QString();
    // With N searched characters, the filler, the blank and the 21 characters of the link end at N
    // - 30 + 1 + 21 = N - 8, just inside.
    QTest::newRow("within the searched prefix")
        << QString(SharedLink::searchedCharacters - 30, u'字') + u" https://example.com/a"_s << u"https://example.com/a"_s;
    // The filler alone uses up the prefix, so the link starts beyond it and is not found.
    QTest::newRow("beyond the searched prefix")
        << QString(SharedLink::searchedCharacters, u'字') + u" https://example.com/a"_s << QString();
    // Each of these is one user-perceived character of two UTF-16 units: the prefix counts characters.
    QTest::newRow("prefix counts characters, not units")
        << u"\U0001F600"_s.repeated(SharedLink::searchedCharacters - 30) + u" https://example.com/a"_s
        << u"https://example.com/a"_s;
}

void TestSharedLink::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<QUrl> link = SharedLink::parse(text);
    if (expected.isEmpty()) {
        // The message shows the link that should not have been found; the condition keeps an empty
        // optional from being dereferenced.
        QVERIFY2(!link, qPrintable(link ? link->toString() : QString()));
    } else {
        // QVERIFY leaves the function on failure, so the dereference below is reached only with a
        // link.
        QVERIFY(link);
        QCOMPARE(SharedLink::text(*link), expected);
    }
}

void TestSharedLink::valid_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("expected");

    QTest::newRow("https") << u"https://example.com/a"_s << true;
    // A host is enough; the path may be missing.
    QTest::newRow("http") << u"http://example.com"_s << true;
    QTest::newRow("capital scheme") << u"HTTPS://example.com/a"_s << true;
    QTest::newRow("ftp") << u"ftp://example.com/a"_s << false;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    QTest::newRow("no host") << u"https:///a"_s << false;
    QTest::newRow("user name") << u"https://user@example.com/"_s << false;
    QTest::newRow("user name and password") << u"https://user:pw@example.com/"_s << false;
    QTest::newRow("password only") << u"https://:pw@example.com/"_s << false;
    // The limit is inclusive, as in parse_data().
    QTest::newRow("8192 bytes") << linkOfBytes(8192) << true;
    QTest::newRow("8193 bytes") << linkOfBytes(8193) << false;
}

void TestSharedLink::valid()
{
    QFETCH(QString, link);
    QFETCH(bool, expected);
    // QUrl lower-cases the scheme while parsing, so the row in capitals reaches valid() as
    // "https".
    QCOMPARE(SharedLink::valid(QUrl(link, QUrl::TolerantMode)), expected);
}

// Shared text is UTF-8 unless a byte-order mark names another encoding.
void TestSharedLink::decode_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    // The characters outside ASCII take several bytes in UTF-8, so decoding with the wrong
    // encoding would show.
    const QString text = u"看 https://例子.example/文章"_s;
    const auto marked = [&text](QStringConverter::Encoding encoding) {
        // encode() returns a proxy that refers to the encoder, so the bytes must be made while the
        // temporary encoder still exists.
        return QByteArray(QStringEncoder(encoding, QStringEncoder::Flag::WriteBom).encode(text));
    };
    QTest::newRow("UTF-8") << text.toUtf8() << text;
    QTest::newRow("UTF-8 with its mark") << "\xef\xbb\xbf"_ba + text.toUtf8() << text;
    QTest::newRow("UTF-16 little-endian") << marked(QStringConverter::Utf16LE) << text;
    QTest::newRow("UTF-16 big-endian") << marked(QStringConverter::Utf16BE) << text;
    // The UTF-32 little-endian mark, FF FE 00 00, begins with the UTF-16 one, FF FE, so the longer
    // mark has to be tried first.
    QTest::newRow("UTF-32 little-endian") << marked(QStringConverter::Utf32LE) << text;
    QTest::newRow("UTF-32 big-endian") << marked(QStringConverter::Utf32BE) << text;
    // FF never occurs in UTF-8: it becomes one replacement character and the rest is kept. The
    // blank also ends the hex escape, which would otherwise take in the b.
    QTest::newRow("not UTF-8") << "a\xff b"_ba << u"a\uFFFD b"_s;
    // Without a mark, bytes are never guessed to be UTF-16.
    QTest::newRow("UTF-16 without its mark")
        << QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(u"ab"_s)) << QString::fromUtf16(u"a\0b\0", 4);
}

void TestSharedLink::decode()
{
    QFETCH(QByteArray, data);
    // QTEST fetches the named column itself and compares the decoded text with it.
    QTEST(SharedLink::decode(data), "expected");
}

// No widgets are involved, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestSharedLink)
#include "tst_sharedlink.moc"
