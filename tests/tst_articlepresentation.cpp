#include "Library/Article.h"
#include "TestArticle.h"
#include "Views/Article/ArticlePresentation.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

Article article(const QString &title, const QString &author, const QString &source)
{
    return TestArticle(u"a1"_s).version(u"v2"_s).title(title).author(author).source(source).knowledge(u"ready"_s);
}

ArticleBlock block(const QString &id, const QString &text, const QString &kind = u"paragraph"_s)
{
    ArticleBlock result;
    result.id = id;
    result.kind = kind;
    result.text = text;
    return result;
}

ReadingProgress progress(const QString &blockId, qint64 offset, const QString &version = u"v2"_s)
{
    return ReadingProgress {u"a1"_s, version, blockId, offset, false, u"2026-03-01T00:00:00Z"_s, 1};
}

using OptionalProgress = std::optional<ReadingProgress>;
using OptionalText = std::optional<QString>;
using OptionalDate = std::optional<QDateTime>;

} // namespace

Q_DECLARE_METATYPE(OptionalProgress)
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(OptionalDate)

// The words every list, card and page uses for an article: title fallback, byline, short source,
// capture time, status, resume line, fraction read and local pictures.
class TestArticlePresentation : public QObject
{
    Q_OBJECT

private slots:
    void sourceAndTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("displayTitle");
        QTest::newRow("capitals lowered, no port") << QString() << u"https://News.Example.COM:8443/a?b#c"_s
                                                   << u"news.example.com"_s << u"news.example.com"_s;
        // Qt writes domains of most top-level domains in punycode: the host stays as written.
        QTest::newRow("chinese domain") << QString() << u"https://例子.公司/文章"_s << u"例子.公司"_s << u"例子.公司"_s;
        QTest::newRow("german domain, capitals, port") << QString() << u"http://BÜCHER.Example:8080/"_s
                                                       << u"bücher.example"_s << u"bücher.example"_s;
        QTest::newRow("listed top-level domain") << QString() << u"https://例子.中国"_s << u"例子.中国"_s << u"例子.中国"_s;
        QTest::newRow("punycode stays punycode") << QString() << u"https://XN--FSQU00A.xn--55qx5d/a"_s
                                                 << u"xn--fsqu00a.xn--55qx5d"_s << u"xn--fsqu00a.xn--55qx5d"_s;
        QTest::newRow("address in another notation") << QString() << u"http://0x7f.1:9/"_s << u"127.0.0.1"_s
                                                     << u"127.0.0.1"_s;
        QTest::newRow("user info left out") << QString() << u"http://reader:secret@example.org/x"_s
                                            << u"example.org"_s << u"example.org"_s;
        // A browser reads a percent-encoded host as the host it spells.
        QTest::newRow("percent-encoded host") << QString() << u"https://exa%6Dple.com/"_s << u"example.com"_s
                                              << u"example.com"_s;
        QTest::newRow("percent-encoded capitals, port") << QString() << u"https://EXA%4Dple.COM:8443/a%20b"_s
                                                        << u"example.com"_s << u"example.com"_s;
        QTest::newRow("percent-encoded chinese domain")
            << QString() << u"https://%E4%BE%8B%E5%AD%90.%E5%85%AC%E5%8F%B8/"_s << u"例子.公司"_s << u"例子.公司"_s;
        QTest::newRow("encoded slash does not parse") << QString() << u"https://exa%2Fmple.com/"_s
                                                      << u"https://exa%2Fmple.com/"_s << u"https://exa%2Fmple.com/"_s;
        QTest::newRow("encoded space does not parse") << QString() << u"https://exa%20mple.com/"_s
                                                      << u"https://exa%20mple.com/"_s << u"https://exa%20mple.com/"_s;
        QTest::newRow("ipv6 without brackets") << QString() << u"http://[::1]:4178/"_s << u"::1"_s << u"::1"_s;
        QTest::newRow("no scheme, no host") << QString() << u"example.com/path"_s << u"example.com/path"_s
                                            << u"example.com/path"_s;
        QTest::newRow("does not parse") << QString() << u"http://exa mple.com/"_s << u"http://exa mple.com/"_s
                                        << u"http://exa mple.com/"_s;
        QTest::newRow("no host") << QString() << u"mailto:someone@example.org"_s << u"mailto:someone@example.org"_s
                                 << u"mailto:someone@example.org"_s;
        QTest::newRow("empty") << QString() << QString() << QString() << QString();
        QTest::newRow("title wins") << u"慢读"_s << u"https://example.org/"_s << u"example.org"_s << u"慢读"_s;
        QTest::newRow("blank title kept") << u"   "_s << u"https://example.org/"_s << u"example.org"_s << u"   "_s;
    }

    void sourceAndTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, source);
        QFETCH(QString, host);
        QFETCH(QString, displayTitle);
        const Article a = article(title, QString(), source);
        QCOMPARE(ArticlePresentation::sourceHost(a), host);
        QCOMPARE(ArticlePresentation::displayTitle(a), displayTitle);
    }

    void byline_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("byline");
        QTest::newRow("both") << u"林青"_s << u"https://example.org/p"_s << u"林青 · example.org"_s;
        QTest::newRow("host alone") << QString() << u"https://example.org/p"_s << u"example.org"_s;
        QTest::newRow("unicode host") << u"林青"_s << u"https://Bücher.example/p"_s << u"林青 · bücher.example"_s;
        QTest::newRow("author alone") << u"林青"_s << QString() << u"林青"_s;
        QTest::newRow("neither") << QString() << QString() << QString();
    }

    void byline()
    {
        QFETCH(QString, author);
        QFETCH(QString, source);
        QFETCH(QString, byline);
        QCOMPARE(ArticlePresentation::byline(article(u"题"_s, author, source)), byline);
    }

    void shortSource_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("shortSource");
        // An emoji sequence and a letter with a combining mark each count as one character.
        const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
        const QString accented = u"e\u0301"_s;
        const QString eighteen = family + accented + u"一二三四五六七八九十甲乙丙丁"_s + u"AB"_s;
        const QString nineteen = eighteen + u"戊"_s;
        QTest::newRow("18 kept") << eighteen << QString() << eighteen;
        QTest::newRow("19 shortened") << nineteen << QString()
                                      << family + accented + u"一二三四五六七八九十甲乙丙"_s + u"…"_s + u"B戊"_s;
        QTest::newRow("with author") << nineteen << u"林青"_s
                                     << u"林青 · "_s + family + accented + u"一二三四五六七八九十甲乙丙…B戊"_s;
        QTest::newRow("ends in a cluster") << u"一二三四五六七八九十甲乙丙丁戊己庚"_s + accented + family << QString()
                                           << u"一二三四五六七八九十甲乙丙丁戊…"_s + accented + family;
    }

    void shortSource()
    {
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QString, shortSource);
        QCOMPARE(ArticlePresentation::shortSource(article(title, author, u"https://example.org/"_s)), shortSource);
    }

    void captureDate_data()
    {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<OptionalDate>("date");
        const QDateTime base(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC);
        QTest::newRow("utc") << u"2026-03-01T08:30:00Z"_s << OptionalDate(base);
        QTest::newRow("fraction") << u"2026-03-01T08:30:00.125Z"_s << OptionalDate(base.addMSecs(125));
        QTest::newRow("long fraction cut to ms") << u"2026-03-01T08:30:00.1239Z"_s << OptionalDate(base.addMSecs(123));
        QTest::newRow("offset") << u"2026-03-01T16:30:00+0800"_s << OptionalDate(base);
        QTest::newRow("negative offset") << u"2026-03-01T07:00:00.5-0130"_s << OptionalDate(base.addMSecs(500));
        QTest::newRow("date only") << u"2026-03-01"_s << OptionalDate();
        QTest::newRow("no zone") << u"2026-03-01T08:30:00"_s << OptionalDate();
        QTest::newRow("offset with colon") << u"2026-03-01T16:30:00+08:00"_s << OptionalDate();
        QTest::newRow("space for T") << u"2026-03-01 08:30:00Z"_s << OptionalDate();
        QTest::newRow("lower-case z") << u"2026-03-01T08:30:00z"_s << OptionalDate();
        QTest::newRow("no such day") << u"2026-02-30T08:30:00Z"_s << OptionalDate();
        QTest::newRow("hour 24") << u"2026-03-01T24:00:00Z"_s << OptionalDate();
        QTest::newRow("empty fraction") << u"2026-03-01T08:30:00.Z"_s << OptionalDate();
        QTest::newRow("full-width digits") << u"２０２６-03-01T08:30:00Z"_s << OptionalDate();
        QTest::newRow("trailing text") << u"2026-03-01T08:30:00Z "_s << OptionalDate();
        QTest::newRow("empty") << QString() << OptionalDate();
    }

    void captureDate()
    {
        QFETCH(QString, createdAt);
        QFETCH(OptionalDate, date);
        Article a = article(u"题"_s, QString(), QString());
        a.createdAt = createdAt;
        QCOMPARE(ArticlePresentation::captureDate(a), date);
        if (!date)
            QCOMPARE(ArticlePresentation::captureTime(a), OptionalText());
    }

    void captureTime_data()
    {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<OptionalText>("text");
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
        const auto before = [&now](qint64 seconds) { return now.addSecs(-seconds).toString(Qt::ISODate); };
        const QByteArray shanghai = "Asia/Shanghai";
        QTest::newRow("now") << before(0) << now << shanghai << OptionalText(u"现在"_s);
        QTest::newRow("hours") << before(3 * 3600) << now << shanghai << OptionalText(u"3小时前"_s);
        QTest::newRow("yesterday") << before(26 * 3600) << now << shanghai << OptionalText(u"昨天"_s);
        QTest::newRow("day before") << before(2 * 86400) << now << shanghai << OptionalText(u"前天"_s);
        QTest::newRow("last week") << before(9 * 86400) << now << shanghai << OptionalText(u"上周"_s);
        QTest::newRow("last year") << before(400 * 86400) << now << shanghai << OptionalText(u"去年"_s);
        // Berlin moves its clocks on 29 March 2026: 23 hours there are one calendar day.
        const QDateTime afterSwitch(QDate(2026, 3, 29), QTime(10, 0), Qt::UTC);
        QTest::newRow("day across a clock change") << u"2026-03-28T12:00:00+0100"_s << afterSwitch
                                                   << QByteArray("Europe/Berlin") << OptionalText(u"昨天"_s);
        QTest::newRow("same span in utc") << u"2026-03-28T12:00:00+0100"_s << afterSwitch << QByteArray("UTC")
                                          << OptionalText(u"23小时前"_s);
        QTest::newRow("not a date") << u"yesterday"_s << now << shanghai << OptionalText();
    }

    void captureTime()
    {
        QFETCH(QString, createdAt);
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, zone);
        QFETCH(OptionalText, text);
        Article a = article(u"题"_s, QString(), QString());
        a.createdAt = createdAt;
        QCOMPARE(ArticlePresentation::captureTime(a, now, QTimeZone(zone)), text);
    }

    void statusLabel_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("knowledge");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("label");
        QTest::newRow("pending with author") << u"pending"_s << u"failed"_s << u"林青"_s << u"待获取正文"_s;
        QTest::newRow("failed") << u"failed"_s << u"ready"_s << u"林青"_s << u"仅保留链接 · 获取失败"_s;
        QTest::newRow("status is case-sensitive") << u"Ready"_s << u"ready"_s << u"林青"_s << u"待获取正文"_s;
        QTest::newRow("knowledge failed") << u"ready"_s << u"failed"_s << u"林青"_s
                                          << u"知识整理失败 · 林青 · example.org"_s;
        QTest::newRow("processing") << u"ready"_s << u"processing"_s << QString() << u"正在整理知识 · example.org"_s;
        QTest::newRow("pending knowledge") << u"ready"_s << u"pending"_s << QString() << u"正在整理知识 · example.org"_s;
        QTest::newRow("extractive") << u"ready"_s << u"extractive"_s << u"林青"_s << u"原文摘录 · 林青 · example.org"_s;
        QTest::newRow("done") << u"ready"_s << u"ready"_s << u"林青"_s << u"林青 · example.org"_s;
    }

    void statusLabel()
    {
        QFETCH(QString, status);
        QFETCH(QString, knowledge);
        QFETCH(QString, author);
        QFETCH(QString, label);
        Article a = article(u"题"_s, author, u"https://example.org/p"_s);
        a.status = ArticleStatus::fromText(status);
        a.knowledgeStatus = knowledge;
        QCOMPARE(ArticlePresentation::statusLabel(a), label);
    }

    void statusLabelWithoutByline()
    {
        Article a = article(u"题"_s, QString(), QString());
        a.knowledgeStatus = u"failed"_s;
        QCOMPARE(ArticlePresentation::statusLabel(a), u"知识整理失败"_s);
    }

    void resume_data()
    {
        QTest::addColumn<OptionalProgress>("progress");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("fraction");
        // Five blocks: "一二三四" (4 scalars), an empty one, "cafe" + combining acute (4 scalars once
        // composed), "尾声", and a second block with the id of the fourth.
        QTest::newRow("none") << OptionalProgress() << u"林青 · example.org"_s << 0.0;
        QTest::newRow("first block") << OptionalProgress(progress(u"b0"_s, 2)) << u"读到第 1 段"_s << 0.1;
        QTest::newRow("older version") << OptionalProgress(progress(u"b0"_s, 2, u"v1"_s)) << u"林青 · example.org"_s
                                       << 0.0;
        QTest::newRow("unknown block") << OptionalProgress(progress(u"b9"_s, 2)) << u"林青 · example.org"_s << 0.0;
        QTest::newRow("offset past the end") << OptionalProgress(progress(u"b0"_s, 99)) << u"读到第 1 段"_s << 0.2;
        QTest::newRow("negative offset") << OptionalProgress(progress(u"b0"_s, -5)) << u"读到第 1 段"_s << 0.0;
        QTest::newRow("empty block at 0") << OptionalProgress(progress(u"b1"_s, 0)) << u"读到第 2 段"_s << 0.2;
        QTest::newRow("empty block past 0") << OptionalProgress(progress(u"b1"_s, 1)) << u"读到第 2 段"_s << 0.4;
        QTest::newRow("composed scalars") << OptionalProgress(progress(u"b2"_s, 2)) << u"读到第 3 段"_s << 0.5;
        QTest::newRow("repeated id means the first")
            << OptionalProgress(progress(u"b3"_s, 1)) << u"读到第 4 段"_s << 0.7;
    }

    void resume()
    {
        QFETCH(OptionalProgress, progress);
        QFETCH(QString, label);
        QFETCH(double, fraction);
        Article a = article(u"题"_s, u"林青"_s, u"https://example.org/p"_s);
        a.blocks = {block(u"b0"_s, u"一二三四"_s), block(u"b1"_s, QString()), block(u"b2"_s, u"cafe\u0301"_s),
            block(u"b3"_s, u"尾声"_s), block(u"b3"_s, u"重复的编号"_s)};
        QCOMPARE(ArticlePresentation::resumeLabel(a, progress), label);
        QCOMPARE(ArticlePresentation::fractionRead(a, progress), fraction);
    }

    void fractionIgnoresFinishedAndOtherArticles()
    {
        Article a = article(u"题"_s, QString(), QString());
        a.blocks = {block(u"b0"_s, u"一二"_s), block(u"b1"_s, u"三四"_s)};
        ReadingProgress finished = progress(u"b0"_s, 0);
        finished.finished = true;
        QCOMPARE(ArticlePresentation::fractionRead(a, finished), 0.0);
        ReadingProgress other = progress(u"b1"_s, 1);
        other.articleId = u"a2"_s;
        QCOMPARE(ArticlePresentation::fractionRead(a, other), 0.0);
        QCOMPARE(ArticlePresentation::resumeIndex(a, other), std::optional<qsizetype>());
    }

    void lastBlockFullyReadIsExactlyOne_data()
    {
        QTest::addColumn<int>("blocks");
        for (const int count : {1, 3, 7, 10, 49})
            QTest::addRow("%d blocks", count) << count;
    }

    void lastBlockFullyReadIsExactlyOne()
    {
        QFETCH(int, blocks);
        Article a = article(u"题"_s, QString(), QString());
        for (int i = 0; i < blocks; ++i)
            a.blocks.append(block(u"b"_s + QString::number(i), u"第\u0301段文字"_s));
        const QString last = a.blocks.last().id;
        QVERIFY(ArticlePresentation::fractionRead(a, progress(last, 5)) == 1.0);
        QVERIFY(ArticlePresentation::fractionRead(a, progress(last, 400)) == 1.0);
    }

    void localArtwork_data()
    {
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QStringList>("pictures");
        QTest::addColumn<QStringList>("local");
        QTest::newRow("cover still a service path")
            << u"/v1/assets/abc"_s << QStringList {u"file:///cache/p1"_s, u"file:///cache/p2"_s}
            << QStringList {u"file:///cache/p1"_s, u"file:///cache/p2"_s};
        QTest::newRow("cover first, remote dropped")
            << u"file:///cache/cover"_s << QStringList {u"https://example.org/p.png"_s, u"file:///cache/p1"_s}
            << QStringList {u"file:///cache/cover"_s, u"file:///cache/p1"_s};
        QTest::newRow("duplicates kept") << u"file:///cache/p1"_s << QStringList {u"file:///cache/p1"_s}
                                         << QStringList {u"file:///cache/p1"_s, u"file:///cache/p1"_s};
        QTest::newRow("nothing local") << QString() << QStringList {QString(), u"not a url at all"_s} << QStringList();
    }

    void localArtwork()
    {
        QFETCH(QString, cover);
        QFETCH(QStringList, pictures);
        QFETCH(QStringList, local);
        Article a = article(u"题"_s, QString(), QString());
        a.coverURL = cover;
        int n = 0;
        for (const QString &picture : pictures) {
            ArticleBlock image = block(u"i"_s + QString::number(n++), QString(), u"image"_s);
            image.assetURL = picture;
            a.blocks.append(image);
        }
        // A file address on a block that is not a picture is not artwork.
        ArticleBlock paragraph = block(u"p"_s, u"正文"_s);
        paragraph.assetURL = u"file:///cache/not-a-picture"_s;
        a.blocks.append(paragraph);
        QStringList result;
        for (const QUrl &url : ArticlePresentation::localArtwork(a))
            result.append(url.toString());
        QCOMPARE(result, local);
    }
};

QTEST_GUILESS_MAIN(TestArticlePresentation)
#include "Views/Article/ArticlePresentation.h"
#include "tst_articlepresentation.moc"
