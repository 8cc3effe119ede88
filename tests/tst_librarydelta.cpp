/*
 * Checks how a LibraryDelta merges into a stored Snapshot and how strictly one is decoded from
 * JSON. QTest fills a table from each _data slot and runs the slot of the same name once per row.
 * The merge rows derive their snapshots from one base and their deltas from one empty delta, so
 * each row shows a single rule. Results are compared as short lists in order, which makes a
 * record's place count as much as its content.
 */
#include "Core/DecodingError.h"
#include "Core/Json.h"
#include "Library/LibraryDelta.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Lets the table columns hold these types and QFETCH take them out again.
Q_DECLARE_METATYPE(Snapshot)
Q_DECLARE_METATYPE(LibraryDelta)

namespace {

// The id is the merge key, createdAt the sort key, and the title marks which copy of an article
// survived.
Article article(const QString &id, const QString &createdAt, const QString &title = u"t"_s)
{
    Article a;
    a.id = id;
    a.versionId = u"v1"_s;
    a.title = title;
    a.createdAt = createdAt;
    return a;
}

Topic topic(const QString &id, const QString &name)
{
    Topic t;
    t.id = id;
    t.name = name;
    return t;
}

ReadingProgress progress(const QString &articleId, qint64 revision)
{
    ReadingProgress p;
    p.articleId = articleId;
    p.versionId = u"v1"_s;
    p.blockId = u"b1"_s;
    p.revision = revision;
    return p;
}

// Compact forms, so that a failing row shows which records ended up where.
QStringList articleList(const QList<Article> &articles)
{
    // Dates are left out, so a wrong order shows only through the ids and titles.
    QStringList out;
    for (const Article &a : articles)
        out << a.id + u'=' + a.title;
    return out;
}

QStringList topicList(const QList<Topic> &topics)
{
    QStringList out;
    for (const Topic &t : topics)
        out << t.id + u'=' + t.name;
    return out;
}

QStringList progressList(const QList<ReadingProgress> &progress)
{
    QStringList out;
    for (const ReadingProgress &p : progress)
        out << p.articleId + u'=' + QString::number(p.revision);
    return out;
}

} // namespace

class TestLibraryDelta : public QObject
{
    Q_OBJECT

private slots:
    void applying_data()
    {
        QTest::addColumn<Snapshot>("snapshot");
        QTest::addColumn<LibraryDelta>("delta");
        QTest::addColumn<QStringList>("articles");
        QTest::addColumn<QStringList>("topics");
        QTest::addColumn<QStringList>("progress");

        // Deliberately not newest first: only a change to the articles may sort them.
        Snapshot base;
        // The stored revision differs from the deltas' 9, so a result that kept the old one would
        // be noticed.
        base.revision = 4;
        base.articles
            = {article(u"a"_s, u"2024-01-01"_s), article(u"b"_s, u"2024-03-01"_s), article(u"c"_s, u"2024-02-01"_s)};
        base.topics = {topic(u"t1"_s, u"one"_s), topic(u"t2"_s, u"two"_s)};
        base.progress = {progress(u"a"_s, 5), progress(u"b"_s, 7)};
        const QStringList baseArticles {u"a=t"_s, u"b=t"_s, u"c=t"_s};
        // Newest first by base's dates: b in March, c in February, a in January.
        const QStringList sortedArticles {u"b=t"_s, u"c=t"_s, u"a=t"_s};
        const QStringList baseTopics {u"t1=one"_s, u"t2=two"_s};
        const QStringList baseProgress {u"a=5"_s, u"b=7"_s};

        LibraryDelta nothing;
        nothing.revision = 9;
        QTest::newRow("incremental, empty: lists unchanged, not sorted")
            << base << nothing << baseArticles << baseTopics << baseProgress;

        // The same empty lists that change nothing in an incremental delta empty the library in a
        // reset, as the old records are dropped first.
        LibraryDelta emptyReset = nothing;
        emptyReset.reset = true;
        QTest::newRow("reset, empty: empty library")
            << base << emptyReset << QStringList() << QStringList() << QStringList();

        // Sorted by date this would be y, x=again, x=t. The expected x, y, x shows that a reset
        // neither sorts nor merges by id, and that ids listed as removed stay when the reset
        // itself brings them.
        LibraryDelta reset = emptyReset;
        reset.articles = {article(u"x"_s, u"2020-01-01"_s), article(u"y"_s, u"2025-01-01"_s),
            article(u"x"_s, u"2021-01-01"_s, u"again"_s)};
        reset.topics = {topic(u"t9"_s, u"nine"_s)};
        reset.removed.articles = {u"x"_s, u"y"_s};
        reset.removed.topics = {u"t9"_s};
        QTest::newRow("reset: received order, duplicates kept, removals ignored")
            << base << reset << QStringList {u"x=t"_s, u"y=t"_s, u"x=again"_s} << QStringList {u"t9=nine"_s}
            << QStringList();

        // The article keeps its date and is replaced in place, giving a, b, c; the sort then moves
        // the untouched b and c ahead of it.
        LibraryDelta changed = nothing;
        changed.articles = {article(u"a"_s, u"2024-01-01"_s, u"new"_s)};
        QTest::newRow("changed article: replaced, whole list newest first")
            << base << changed << QStringList {u"b=t"_s, u"c=t"_s, u"a=new"_s} << baseTopics << baseProgress;

        // The article id matches nothing, yet its presence alone counts as a change to the
        // articles and sorts them. Topics and progress keep their order.
        LibraryDelta unknownRemoved = nothing;
        unknownRemoved.removed.articles = {u"nope"_s};
        unknownRemoved.removed.topics = {u"nope"_s};
        unknownRemoved.removed.progress = {u"nope"_s};
        QTest::newRow("unknown removed ids ignored; articles still sorted")
            << base << unknownRemoved << sortedArticles << baseTopics << baseProgress;

        LibraryDelta removed = nothing;
        removed.removed.articles = {u"b"_s};
        removed.removed.topics = {u"t1"_s};
        removed.removed.progress = {u"a"_s};
        QTest::newRow("removals") << base << removed << QStringList {u"c=t"_s, u"a=t"_s} << QStringList {u"t2=two"_s}
                                  << QStringList {u"b=7"_s};

        // t1 is replaced twice at its old place and t3 is appended, so the list ends as t1=last,
        // t2, t3.
        LibraryDelta twiceKnown = nothing;
        twiceKnown.topics = {topic(u"t1"_s, u"first"_s), topic(u"t3"_s, u"three"_s), topic(u"t1"_s, u"last"_s)};
        QTest::newRow("same key changed twice, known: later wins in the old place")
            << base << twiceKnown << baseArticles << QStringList {u"t1=last"_s, u"t2=two"_s, u"t3=three"_s}
            << baseProgress;

        // The first t4 is appended after t2, and the second overwrites it there, ahead of t3.
        // Entries added by the delta must therefore be found again by later ones.
        LibraryDelta twiceNew = nothing;
        twiceNew.topics = {topic(u"t4"_s, u"first"_s), topic(u"t3"_s, u"three"_s), topic(u"t4"_s, u"last"_s)};
        QTest::newRow("same key changed twice, new: later wins at the first place")
            << base << twiceNew << baseArticles << QStringList {u"t1=one"_s, u"t2=two"_s, u"t4=last"_s, u"t3=three"_s}
            << baseProgress;

        // Removals come first: t1 leaves and is then appended after t2, and progress a likewise
        // lands behind b. Article c is appended too, but the sort puts it back between b and a.
        // The other order would lose all three records.
        LibraryDelta removedAndChanged = nothing;
        removedAndChanged.topics = {topic(u"t1"_s, u"back"_s)};
        removedAndChanged.removed.topics = {u"t1"_s};
        removedAndChanged.progress = {progress(u"a"_s, 6)};
        removedAndChanged.removed.progress = {u"a"_s};
        removedAndChanged.articles = {article(u"c"_s, u"2024-02-01"_s, u"back"_s)};
        removedAndChanged.removed.articles = {u"c"_s};
        QTest::newRow("removed and changed: present, moved to the end (articles by date)")
            << base << removedAndChanged << QStringList {u"b=t"_s, u"c=back"_s, u"a=t"_s}
            << QStringList {u"t2=two"_s, u"t1=back"_s} << QStringList {u"b=7"_s, u"a=6"_s};

        // A change looks for the first record with its key and stops there, so a stored duplicate
        // is neither updated nor dropped.
        Snapshot duplicates = base;
        duplicates.topics = {topic(u"t1"_s, u"one"_s), topic(u"t1"_s, u"copy"_s), topic(u"t2"_s, u"two"_s)};
        LibraryDelta oneChange = nothing;
        oneChange.topics = {topic(u"t1"_s, u"new"_s)};
        QTest::newRow("two stored with one key, one change: first replaced, second kept")
            << duplicates << oneChange << baseArticles << QStringList {u"t1=new"_s, u"t1=copy"_s, u"t2=two"_s}
            << baseProgress;
        // Unlike a change, a removal takes out every record with the key.
        LibraryDelta oneRemoval = nothing;
        oneRemoval.removed.topics = {u"t1"_s};
        QTest::newRow("two stored with one key, removed: both go")
            << duplicates << oneRemoval << baseArticles << QStringList {u"t2=two"_s} << baseProgress;

        // Revision 2 replaces the stored 7: the merge does not compare progress revisions, it
        // takes what the delta says.
        LibraryDelta older = nothing;
        older.progress = {progress(u"b"_s, 2)};
        QTest::newRow("older progress still replaces; articles untouched")
            << base << older << baseArticles << baseTopics << QStringList {u"a=5"_s, u"b=2"_s};

        // The merge yields a=new, b, c, all with one time. Only a stable sort is sure to leave
        // them so.
        Snapshot sameTime = base;
        sameTime.articles = {article(u"a"_s, u"2024-05-05"_s), article(u"b"_s, u"2024-05-05"_s)};
        LibraryDelta sameTimeNew = nothing;
        sameTimeNew.articles = {article(u"c"_s, u"2024-05-05"_s), article(u"a"_s, u"2024-05-05"_s, u"new"_s)};
        QTest::newRow("equal times keep the merge's order")
            << sameTime << sameTimeNew << QStringList {u"a=new"_s, u"b=t"_s, u"c=t"_s} << baseTopics << baseProgress;

        // z's 08:30 at two hours behind UTC is 10:30 UTC, later than y's 09:00. As text "09" is
        // greater than "08", so y comes first.
        Snapshot asText = base;
        // Parsed, the second is the later time; as text the first is greater.
        asText.articles = {article(u"z"_s, u"2024-01-01T08:30:00-02:00"_s), article(u"y"_s, u"2024-01-01T09:00:00Z"_s)};
        // Removes an unknown id only to set off the sort without altering an article; the code
        // point row uses it too.
        LibraryDelta touch = nothing;
        touch.removed.articles = {u"nope"_s};
        QTest::newRow("times compared as text")
            << asText << touch << QStringList {u"y=t"_s, u"z=t"_s} << baseTopics << baseProgress;

        // In UTF-16 the emoji starts with the surrogate D83D, which is below FFFD. By code point
        // 1F600 is greater, so newest first puts it ahead of its stored place.
        Snapshot codePoints = base;
        // UTF-16 units would put U+FFFD above U+1F600; code points put it below.
        codePoints.articles = {article(u"fffd"_s, u"2024-\uFFFD"_s), article(u"emoji"_s, u"2024-\U0001F600"_s)};
        QTest::newRow("times ordered by code point")
            << codePoints << touch << QStringList {u"emoji=t"_s, u"fffd=t"_s} << baseTopics << baseProgress;
    }

    void applying()
    {
        QFETCH(Snapshot, snapshot);
        QFETCH(LibraryDelta, delta);
        QFETCH(QStringList, articles);
        QFETCH(QStringList, topics);
        QFETCH(QStringList, progress);

        const Snapshot next = delta.applying(snapshot);
        // Holds for resets and incremental deltas alike: the new revision comes from the delta.
        QCOMPARE(next.revision, delta.revision);
        QCOMPARE(articleList(next.articles), articles);
        QCOMPARE(topicList(next.topics), topics);
        QCOMPARE(progressList(next.progress), progress);
    }

    void decoding()
    {
        LibraryDelta delta;
        // This is 2^53 + 1; passing through a double would round it to 9007199254740992 and fail
        // the round trip.
        delta.revision = 9007199254740993; // beyond a double's exact integers
        delta.articles = {article(u"a"_s, u"2024-01-01"_s)};
        delta.topics = {topic(u"t"_s, u"n"_s)};
        delta.progress = {progress(u"a"_s, 3)};
        // Each list gets a different id, so lists swapped in encoding or decoding would not
        // compare equal.
        delta.removed.articles = {u"x"_s};
        delta.removed.topics = {u"y"_s};
        delta.removed.progress = {u"z"_s};
        QCOMPARE(Json::decode<LibraryDelta>(Json::encode(delta)), delta);

        // Written by hand, so the key names are checked apart from the encoder. The unknown key
        // "extra" is ignored.
        const LibraryDelta read = Json::decode<LibraryDelta>(
            "{\"reset\":true,\"revision\":3,\"articles\":[],\"topics\":[],\"progress\":[],"
            "\"removed\":{\"articles\":[\"a\"],\"topics\":[],\"progress\":[]},\"extra\":1}");
        QVERIFY(read.reset);
        QCOMPARE(read.revision, qint64(3));
        QCOMPARE(read.removed.articles, QList<QString> {u"a"_s});
    }

    void strictness_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Both pieces are complete and valid, so each row fails for the one thing its name tells.
        const QByteArray removed = "\"removed\":{\"articles\":[],\"topics\":[],\"progress\":[]}";
        const QByteArray lists = "\"articles\":[],\"topics\":[],\"progress\":[]";
        QTest::newRow("reset missing") << "{" + removed + ",\"revision\":1," + lists + "}";
        // A null is refused, not read as false.
        QTest::newRow("reset null") << "{\"reset\":null," + removed + ",\"revision\":1," + lists + "}";
        QTest::newRow("revision a fraction") << "{\"reset\":false," + removed + ",\"revision\":1.5," + lists + "}";
        QTest::newRow("revision a text") << "{\"reset\":false," + removed + ",\"revision\":\"1\"," + lists + "}";
        QTest::newRow("removed missing") << "{\"reset\":false,\"revision\":1," + lists + "}";
        QTest::newRow("removed progress missing")
            << "{\"reset\":false,\"removed\":{\"articles\":[],\"topics\":[]},\"revision\":1," + lists + "}";
        // A missing list is an error and does not count as an empty one, which in a reset would
        // quietly clear the topics.
        QTest::newRow("topics missing") << "{\"reset\":false," + removed
                + ",\"revision\":1,\"articles\":[],\"progress\":[]}";
        QTest::newRow("removed id a number")
            << "{\"reset\":false,\"removed\":{\"articles\":[1],\"topics\":[],\"progress\":[]},\"revision\":1," + lists
                + "}";
        // One bad article rejects the whole delta; it is not skipped, which would leave the
        // library short of a record under the new revision.
        QTest::newRow("an undecodable article") << "{\"reset\":false," + removed
                + ",\"revision\":1,\"articles\":[{\"id\":\"a\"}],\"topics\":[],\"progress\":[]}";
    }

    void strictness()
    {
        QFETCH(QByteArray, json);
        // The type matters: no exception, or one of another kind, fails the row.
        QVERIFY_THROWS_EXCEPTION(DecodingError, Json::decode<LibraryDelta>(json));
    }
};

QTEST_GUILESS_MAIN(TestLibraryDelta)
#include "tst_librarydelta.moc"
