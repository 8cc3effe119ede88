/*
 * Checks how the JSON reader and writer behind Json::decode and Json::encode treat the library's
 * records: which documents are refused and with what reason, path and message, and which values
 * must survive a round trip unchanged. The free functions build small base objects, and lookup
 * tables keyed by record name turn a name into a decoder, a base object or a comparer, so one
 * data-driven test can cover many record types. Most tests take a base that decodes, alter one
 * thing in it and decode again, which ties the outcome to that one alteration. Where the exact
 * spelling of a number, escape or byte matters, the document is assembled as raw bytes instead of
 * through Qt's JSON classes.
 */
#include "Core/Json.h"
#include "Library/Pending.h"
#include "Library/Snapshot.h"
#include "LibraryGenerator.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Innermost building block: articleJson nests it. It holds the seven members that the
// required-member table lists for ArticleBlock and nothing else, so removing one of them leaves a
// document that must be refused.
QJsonObject blockJson()
{
    return {{"id"_L1, "b1"_L1}, {"kind"_L1, "paragraph"_L1}, {"text"_L1, u"正文"_s}, {"assetURL"_L1, ""_L1},
        {"sourceURL"_L1, "https://example.org/a"_L1}, {"width"_L1, 0}, {"height"_L1, 0}};
}

// The offset and quote agree with the text of blockJson: in 正文, position 1 holds 文. Keep the two
// in step when changing either.
QJsonObject highlightJson()
{
    return {{"blockId"_L1, "b1"_L1}, {"offset"_L1, 1}, {"quote"_L1, u"文"_s}, {"note"_L1, ""_L1}};
}

// All six members are written out, because the reader demands each of them even though a Personal
// made in code starts with defaults.
QJsonObject personalJson()
{
    return {{"revision"_L1, 3}, {"folder"_L1, u"研究"_s}, {"archived"_L1, false}, {"trashed"_L1, false},
        {"note"_L1, ""_L1}, {"highlights"_L1, QJsonArray {highlightJson()}}};
}

// Carries the 16 required members and none of the five optional ones. optionalArticleMembers
// counts on that 16, so a new required member must be added here and to that count. The id is a
// parameter so that a snapshot can hold several distinguishable articles.
QJsonObject articleJson(const QString &id = u"a1"_s)
{
    return {{"id"_L1, id}, {"versionId"_L1, "v1"_L1}, {"title"_L1, u"标题"_s}, {"author"_L1, ""_L1},
        {"sourceURL"_L1, "https://example.org/a"_L1}, {"status"_L1, "ready"_L1}, {"failure"_L1, ""_L1},
        {"summary"_L1, ""_L1}, {"commentary"_L1, ""_L1}, {"createdAt"_L1, "2026-12-01T08:00:00Z"_L1},
        {"sharedBy"_L1, ""_L1}, {"discoveryURL"_L1, ""_L1}, {"knowledgeStatus"_L1, "ready"_L1}, {"coverURL"_L1, ""_L1},
        {"points"_L1, QJsonArray {u"要点"_s}}, {"blocks"_L1, QJsonArray {blockJson()}}};
}

// Points at the same article, version and block as the other builders; offset 0 with the quote 正
// is the first character of the block's text.
QJsonObject evidenceJson()
{
    return {{"articleId"_L1, "a1"_L1}, {"versionId"_L1, "v1"_L1}, {"blockId"_L1, "b1"_L1}, {"offset"_L1, 0},
        {"quote"_L1, u"正"_s}};
}

// Leaves out relatedTopicIDs, the optional member of a claim; fullFor and claimRelatedTopics add
// it themselves.
QJsonObject claimJson()
{
    return {{"text"_L1, u"论断"_s}, {"evidence"_L1, QJsonArray {evidenceJson()}}};
}

// Evidence and mentions are empty here on purpose to keep the base small; fullFor fills them,
// since changed() needs an element to remove.
QJsonObject topicJson()
{
    return {{"id"_L1, "t1"_L1}, {"name"_L1, u"主题"_s}, {"kind"_L1, "concept"_L1}, {"synthesis"_L1, ""_L1},
        {"claims"_L1, QJsonArray {claimJson()}}, {"evidence"_L1, QJsonArray {}}, {"mentions"_L1, QJsonArray {}}};
}

// Revision 4 differs from the snapshot's 7, which lets a test replace the snapshot's revision by
// searching the written text.
QJsonObject progressJson()
{
    return {{"articleId"_L1, "a1"_L1}, {"versionId"_L1, "v1"_L1}, {"blockId"_L1, "b1"_L1}, {"offset"_L1, 2},
        {"finished"_L1, false}, {"updatedAt"_L1, "2026-12-01T08:00:00Z"_L1}, {"revision"_L1, 4}};
}

// The value 7 must stay the only revision written as 7 in the default snapshot:
// sixtyFourBitIntegersStayExact swaps the text "revision":7 for a larger number, and a second
// match would be changed as well.
QJsonObject snapshotJson(const QJsonArray &articles = {articleJson()})
{
    return {{"revision"_L1, 7}, {"articles"_L1, articles}, {"topics"_L1, QJsonArray {topicJson()}},
        {"progress"_L1, QJsonArray {progressJson()}}};
}

// Progress is nested as an object of its own instead of being spread over the pending entry. That
// gives error paths such as progress.blockId, and wrongTypes checks that a plain text in its place
// is refused.
QJsonObject pendingJson()
{
    return {{"operationId"_L1, "0F8E3C1A-9B7D-4E2F-8A6C-1D2B3C4D5E6F"_L1}, {"progress"_L1, progressJson()}};
}

// The compact form has no blanks between name, colon and value. Tests that search or replace
// pieces such as "blockId":"b1" in the result depend on that.
QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

using Decoder = std::function<void(const QByteArray &)>;

// Decodes as the named record and throws whatever the strict reader throws.
Decoder decoderFor(const QString &record)
{
    // Built once, on the first call. A name that is not in the table yields an empty function, and
    // calling that throws std::bad_function_call instead of DecodingError, so a mistyped record
    // name does not pass for a refused document.
    static const QHash<QString, Decoder> decoders = {
        {u"Article"_s, [](const QByteArray &b) { Json::decode<Article>(b); }},
        {u"ArticleBlock"_s, [](const QByteArray &b) { Json::decode<ArticleBlock>(b); }},
        {u"Personal"_s, [](const QByteArray &b) { Json::decode<Personal>(b); }},
        {u"Highlight"_s, [](const QByteArray &b) { Json::decode<Highlight>(b); }},
        {u"Evidence"_s, [](const QByteArray &b) { Json::decode<Evidence>(b); }},
        {u"Claim"_s, [](const QByteArray &b) { Json::decode<Claim>(b); }},
        {u"Topic"_s, [](const QByteArray &b) { Json::decode<Topic>(b); }},
        {u"ReadingProgress"_s, [](const QByteArray &b) { Json::decode<ReadingProgress>(b); }},
        {u"Snapshot"_s, [](const QByteArray &b) { Json::decode<Snapshot>(b); }},
        {u"Pending"_s, [](const QByteArray &b) { Json::decode<Pending>(b); }},
        {u"Discovery"_s, [](const QByteArray &b) { Json::decode<Discovery>(b); }},
    };
    return decoders.value(record);
}

// Gives a new object on each call, so a test can alter its copy without affecting other rows. The
// name must be in the table: the looked-up function is called straight away, and an empty one
// throws.
QJsonObject baseFor(const QString &record)
{
    // Article and Snapshot need a lambda because their builders have a default argument, which is
    // not part of the function's type and is lost when the function is stored as a callable
    // without parameters.
    static const QHash<QString, std::function<QJsonObject()>> bases = {
        {u"Article"_s, [] { return articleJson(); }},
        {u"ArticleBlock"_s, blockJson},
        {u"Personal"_s, personalJson},
        {u"Highlight"_s, highlightJson},
        {u"Evidence"_s, evidenceJson},
        {u"Claim"_s, claimJson},
        {u"Topic"_s, topicJson},
        {u"ReadingProgress"_s, progressJson},
        {u"Snapshot"_s, [] { return snapshotJson(); }},
        {u"Pending"_s, pendingJson},
        {u"Discovery"_s,
            [] {
                return QJsonObject {{"url"_L1, "https://x.example"_L1}, {"author"_L1, ""_L1}, {"commentary"_L1, ""_L1}};
            }},
    };
    return bases.value(record)();
}

// Every member present, each array with an element: the richest form of each record.
QJsonObject fullFor(const QString &record)
{
    // Starts from the base and adds what the base leaves out or leaves empty. Records without a
    // branch here are already complete in their base form. The arrays must not be empty, because
    // changed() takes the last element away.
    QJsonObject object = baseFor(record);
    if (record == "Article"_L1) {
        object.insert("captureSource"_L1, "device"_L1);
        object.insert("missingImages"_L1, 1);
        object.insert("deviceFallback"_L1, u"备用"_s);
        object.insert("discoveries"_L1, QJsonArray {baseFor(u"Discovery"_s)});
        object.insert("personal"_L1, personalJson());
    } else if (record == "Topic"_L1) {
        object.insert("evidence"_L1, QJsonArray {evidenceJson()});
        object.insert("mentions"_L1, QJsonArray {evidenceJson()});
    } else if (record == "Claim"_L1) {
        object.insert("relatedTopicIDs"_L1, QJsonArray {u"t1"_s});
    }
    return object;
}

// Another value of the same type: a changed text, number or flag, an array one element shorter,
// or an object with its first member changed.
QJsonValue changed(const QJsonValue &value)
{
    // The new value keeps its JSON type, so the altered document still decodes and the difference
    // reaches the comparison. For example ready becomes ready改, 1 becomes 2 and false becomes
    // true.
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString() + u"改"_s;
    case QJsonValue::Double:
        return value.toInteger() + 1;
    case QJsonValue::Bool:
        return !value.toBool();
    // Requires at least one element. A list of one becomes an empty list, which must still count
    // as different from the original.
    case QJsonValue::Array: {
        QJsonArray array = value.toArray();
        array.removeLast();
        return array;
    }
    // Requires at least one member. QJsonObject keeps its keys sorted, so for the personal layer
    // the first one is archived, and the recursion turns its false into true.
    case QJsonValue::Object: {
        QJsonObject object = value.toObject();
        const QString first = object.keys().constFirst();
        object.insert(first, changed(object.value(first)));
        return object;
    }
    // Null and undefined come back unchanged. The caller notices, because it verifies that the
    // altered object differs from the base before comparing records.
    default:
        return value;
    }
}

// Equality and hashing of one record, as the test of its members sees them.
struct Comparer {
    // Takes two documents, decodes each and compares the resulting records, so differences in the
    // JSON that the record does not keep have no effect.
    std::function<bool(const QByteArray &, const QByteArray &)> equal;
    // Hashes with a fixed seed, which makes the results of separate calls comparable.
    std::function<size_t(const QByteArray &)> hash;
    // Decodes and encodes again, which shows exactly the members the writer puts out for that
    // document.
    std::function<QByteArray(const QByteArray &)> rewritten;
};

// Hides the record type behind plain byte arrays, so that comparers of different records fit into
// one table. Record needs ==, a qHash overload taking a seed, and support in both Json::decode and
// Json::encode.
template<class Record>
Comparer comparerOf()
{
    return Comparer {[](const QByteArray &a, const QByteArray &b) { return Json::decode<Record>(a) == Json::decode<Record>(b); },
        [](const QByteArray &a) { return size_t(qHash(Json::decode<Record>(a), 7)); },
        [](const QByteArray &a) { return Json::encode(Json::decode<Record>(a)); }};
}

// Holds the records whose equality and hash are tested member by member; Snapshot and Pending have
// no entry. An unknown name gives a Comparer with three empty functions, and calling one of them
// throws std::bad_function_call.
Comparer comparerFor(const QString &record)
{
    static const QHash<QString, Comparer> comparers = {
        {u"Article"_s, comparerOf<Article>()},
        {u"ArticleBlock"_s, comparerOf<ArticleBlock>()},
        {u"Personal"_s, comparerOf<Personal>()},
        {u"Highlight"_s, comparerOf<Highlight>()},
        {u"Evidence"_s, comparerOf<Evidence>()},
        {u"Claim"_s, comparerOf<Claim>()},
        {u"Topic"_s, comparerOf<Topic>()},
        {u"ReadingProgress"_s, comparerOf<ReadingProgress>()},
        {u"Discovery"_s, comparerOf<Discovery>()},
    };
    return comparers.value(record);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data runs before the slot
// of the same name and fills the table whose rows that slot then fetches with QFETCH, so column
// names and types must match on both sides. The tests share no mutable state; each builds its
// documents afresh.
class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    // The lists are kept by hand, so a new required member is covered only once it is entered
    // here. A mistyped name does not slip through: the test first verifies that the base object
    // contains the member.
    void everyRequiredMemberIsRequired_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("member");
        // Every non-optional member of every record, including those whose constructor has a default
        // (Personal's six, Highlight.note): reading never falls back to defaults.
        const QList<std::pair<QString, QStringList>> records = {
            {u"Article"_s,
                {u"id"_s, u"versionId"_s, u"title"_s, u"author"_s, u"sourceURL"_s, u"status"_s, u"failure"_s,
                    u"summary"_s, u"commentary"_s, u"createdAt"_s, u"sharedBy"_s, u"discoveryURL"_s,
                    u"knowledgeStatus"_s, u"coverURL"_s, u"points"_s, u"blocks"_s}},
            {u"ArticleBlock"_s,
                {u"id"_s, u"kind"_s, u"text"_s, u"assetURL"_s, u"sourceURL"_s, u"width"_s, u"height"_s}},
            {u"Personal"_s, {u"revision"_s, u"folder"_s, u"archived"_s, u"trashed"_s, u"note"_s, u"highlights"_s}},
            {u"Highlight"_s, {u"blockId"_s, u"offset"_s, u"quote"_s, u"note"_s}},
            {u"Evidence"_s, {u"articleId"_s, u"versionId"_s, u"blockId"_s, u"offset"_s, u"quote"_s}},
            {u"Claim"_s, {u"text"_s, u"evidence"_s}},
            {u"Topic"_s, {u"id"_s, u"name"_s, u"kind"_s, u"synthesis"_s, u"claims"_s, u"evidence"_s, u"mentions"_s}},
            {u"ReadingProgress"_s,
                {u"articleId"_s, u"versionId"_s, u"blockId"_s, u"offset"_s, u"finished"_s, u"updatedAt"_s,
                    u"revision"_s}},
            {u"Snapshot"_s, {u"revision"_s, u"articles"_s, u"topics"_s, u"progress"_s}},
            {u"Pending"_s, {u"operationId"_s, u"progress"_s}},
            {u"Discovery"_s, {u"url"_s, u"author"_s, u"commentary"_s}},
        };
        // One row per pair, named like Article.title, so a failure tells at once which member of
        // which record is concerned.
        for (const auto &[record, members] : records)
            for (const QString &member : members)
                QTest::addRow("%s.%s", qPrintable(record), qPrintable(member)) << record << member;
    }

    // Tries three faults in turn on the same object: the member absent, present as null, and
    // present with another JSON type. Each insert overwrites the previous state, so the faults do
    // not add up.
    void everyRequiredMemberIsRequired()
    {
        QFETCH(QString, record);
        QFETCH(QString, member);
        const Decoder decode = decoderFor(record);
        QJsonObject object = baseFor(record);
        // Without this call a base that is itself unreadable would make the three checks below
        // succeed for the wrong reason.
        decode(bytes(object)); // the base itself reads

        QVERIFY(object.contains(member));
        // Kept before the member is removed, because its type decides further down which wrong
        // value is used.
        const QJsonValue original = object.value(member);

        object.remove(member);
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode(bytes(object)));

        object.insert(member, QJsonValue::Null);
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode(bytes(object)));

        // A value of another JSON type: texts get a number, everything else a text.
        object.insert(member, original.isString() ? QJsonValue(1) : QJsonValue(u"1"_s));
        QVERIFY_THROWS_EXCEPTION(DecodingError, decode(bytes(object)));
    }

    // Each row puts one value into an otherwise readable base. The cases go beyond the plain type
    // swap of the previous test: right JSON type but unusable number, bad items inside lists, and
    // faults in optional members.
    void wrongTypes_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        // JSON has a single number type, so 1.5 is a well-formed number and has to be refused by
        // the integer rule rather than by the type.
        QTest::newRow("fractional integer") << u"ArticleBlock"_s << u"width"_s << QJsonValue(1.5);
        // 1e19 is a whole number, but the largest qint64 is about 9.22e18, so it must be refused
        // and not wrapped or clamped.
        QTest::newRow("integer beyond 64 bits") << u"ReadingProgress"_s << u"revision"_s << QJsonValue(1e19);
        QTest::newRow("number as flag") << u"ReadingProgress"_s << u"finished"_s << QJsonValue(1);
        QTest::newRow("object as list") << u"Article"_s << u"points"_s << QJsonValue(QJsonObject {});
        QTest::newRow("null list item") << u"Article"_s << u"points"_s << QJsonValue(QJsonArray {u"a"_s, QJsonValue()});
        QTest::newRow("number in text list") << u"Article"_s << u"points"_s << QJsonValue(QJsonArray {1});
        QTest::newRow("flattened pending progress") << u"Pending"_s << u"progress"_s << QJsonValue(u"b1"_s);
        // Optional means that the member may be missing or null. Once it has a value, the type
        // counts as strictly as for a required member.
        QTest::newRow("optional of wrong type") << u"Article"_s << u"missingImages"_s << QJsonValue(u"1"_s);
        QTest::newRow("optional list item bad") << u"Claim"_s << u"relatedTopicIDs"_s << QJsonValue(QJsonArray {false});
        // The optional personal object is present but has only one of its six required members, so
        // the nested record's failure must fail the article too.
        QTest::newRow("bad nested personal")
            << u"Article"_s << u"personal"_s << QJsonValue(QJsonObject {{"revision"_L1, 1}});
    }

    // The insert replaces a member the base has, such as width, or adds one it lacks, such as
    // missingImages.
    void wrongTypes()
    {
        QFETCH(QString, record);
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QJsonObject object = baseFor(record);
        object.insert(member, value);
        QVERIFY_THROWS_EXCEPTION(DecodingError, decoderFor(record)(bytes(object)));
    }

    // A whole number may come with a fraction or an exponent; it is read from its digits, exactly,
    // and a number that is not a whole one where an integer belongs is refused.
    void numbersWithFractionsOrExponents_data()
    {
        // The number is given as bytes, exactly as it stands in the document. An empty optional in
        // the second column means that the reader must refuse it.
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<std::optional<qint64>>("value");
        const qint64 largest = std::numeric_limits<qint64>::max();
        const qint64 smallest = std::numeric_limits<qint64>::min();
        QTest::newRow("fraction of zeros") << "1200.0"_ba << std::optional<qint64>(1200);
        QTest::newRow("exponent") << "1.0e3"_ba << std::optional<qint64>(1000);
        QTest::newRow("negative zero") << "-0.0"_ba << std::optional<qint64>(0);
        // This is 2^53 + 1, the first whole number a double cannot hold. Read by way of a double
        // it would come out as 9007199254740992.
        QTest::newRow("beyond a double's digits")
            << "9007199254740993.0"_ba << std::optional<qint64>((qint64(1) << 53) + 1);
        // Moving the point two places right uses up both decimals: 12345678901234567.89 times 100
        // is 1234567890123456789, which has 19 digits and still fits.
        QTest::newRow("digits moved by the exponent")
            << "12345678901234567.89e2"_ba << std::optional<qint64>(1234567890123456789);
        // The digits alone stand for 10^21 and overflow 64 bits; only after the exponent takes
        // three zeros away does 10^18 fit. The range must therefore be judged on the final value.
        QTest::newRow("exponent taking zeros away")
            << "1000000000000000000000e-3"_ba << std::optional<qint64>(1000000000000000000);
        QTest::newRow("fraction made whole") << "0.5E1"_ba << std::optional<qint64>(5);
        QTest::newRow("largest") << "9223372036854775807.0"_ba << std::optional<qint64>(largest);
        QTest::newRow("smallest") << "-9223372036854775808.000"_ba << std::optional<qint64>(smallest);
        // The exponent itself is too long for a 64-bit integer, yet zero stays zero whatever the
        // exponent. The row "huge exponent" has the same exponent with the digit 1 and must be
        // refused.
        QTest::newRow("zero with a huge exponent") << "0.0e999999999999999999999"_ba << std::optional<qint64>(0);
        // 2^63 is one more than a qint64 can hold, while its negative is allowed, as the row
        // "smallest" shows. The two limits are not symmetric.
        QTest::newRow("one past the largest") << "9223372036854775808.0"_ba << std::optional<qint64>();
        QTest::newRow("one past the smallest") << "-9223372036854775809e0"_ba << std::optional<qint64>();
        QTest::newRow("half") << "1.5"_ba << std::optional<qint64>();
        QTest::newRow("a tenth") << "1e-1"_ba << std::optional<qint64>();
        // A double would round this to exactly 2 and the fraction would vanish, so accepting it
        // would show that the digits had not been looked at.
        QTest::newRow("fraction below a double's precision") << "2.0000000000000000001"_ba << std::optional<qint64>();
        QTest::newRow("huge exponent") << "1e999999999999999999999"_ba << std::optional<qint64>();
        QTest::newRow("beyond 64 bits") << "1e19"_ba << std::optional<qint64>();
    }

    void numbersWithFractionsOrExponents()
    {
        QFETCH(QByteArray, number);
        QFETCH(std::optional<qint64>, value);
        // Joined from text, because going through QJsonObject would rewrite the number and lose
        // the spelling under test.
        const QByteArray document
            = "{\"id\":\"b\",\"kind\":\"p\",\"text\":\"\",\"assetURL\":\"\",\"sourceURL\":\"\",\"width\":" + number
            + ",\"height\":0}";
        // Stays empty when decoding throws, so the single comparison at the end catches both
        // errors: a number read that should be refused, and one refused that should be read.
        std::optional<qint64> read;
        try {
            read = Json::decode<ArticleBlock>(document).width;
        } catch (const DecodingError &error) {
            // A refused number must be reported as a wrong type of the field width, whichever of
            // the reasons applies: fraction, range or exponent.
            QCOMPARE(error.text(), u"数据无法读取：字段“width”应为整数"_s);
        }
        QCOMPARE(read, value);
    }

    void optionalArticleMembers_data()
    {
        QTest::addColumn<QJsonValue>("value");
        // Undefined serves as a marker for leaving the base untouched; the test skips the inserts
        // for this row.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }

    // Missing and null must both decode to an empty optional, and neither may reappear when the
    // article is written.
    void optionalArticleMembers()
    {
        QFETCH(QJsonValue, value);
        const QStringList optional
            = {u"captureSource"_s, u"missingImages"_s, u"deviceFallback"_s, u"discoveries"_s, u"personal"_s};
        QJsonObject object = articleJson();
        if (!value.isUndefined())
            for (const QString &member : optional)
                object.insert(member, value);

        const Article article = Json::decode<Article>(bytes(object));
        QVERIFY(!article.captureSource && !article.missingImages && !article.deviceFallback);
        QVERIFY(!article.discoveries && !article.personal);

        const QJsonObject written = QJsonDocument::fromJson(Json::encode(article)).object();
        for (const QString &member : optional)
            QVERIFY2(!written.contains(member), qPrintable(member));
        // Only the 16 required members remain. Together with the loop above, this also rules out
        // that the writer adds a member of another name.
        QCOMPARE(written.size(), 16);
    }

    // A present value must stay present even if it is zero, an empty text or an empty list.
    // Dropping such values on writing would turn 0 missing images into an unknown number.
    void presentOptionalsRoundTrip()
    {
        QJsonObject object = articleJson();
        object.insert("captureSource"_L1, "device"_L1);
        object.insert("missingImages"_L1, 0);
        object.insert("deviceFallback"_L1, ""_L1);
        object.insert("discoveries"_L1, QJsonArray {});
        object.insert("personal"_L1, personalJson());
        const Article article = Json::decode<Article>(bytes(object));
        QCOMPARE(article.captureSource, std::optional<QString>(u"device"_s));
        QCOMPARE(article.missingImages, std::optional<qint64>(0));
        // QString treats a null and an empty text as equal, so this checks that the optional holds
        // an empty text, not which of the two kinds it is.
        QCOMPARE(article.deviceFallback, std::optional<QString>(QString()));
        QVERIFY(article.discoveries && article.discoveries->isEmpty());
        QCOMPARE(article.personal->highlights.size(), 1);

        const QJsonObject written = QJsonDocument::fromJson(Json::encode(article)).object();
        // Compares whole objects, so a member lost, added or altered by the round trip shows up
        // without being named here.
        QCOMPARE(written, object);
        QCOMPARE(Json::decode<Article>(Json::encode(article)), article);
    }

    // Three words have a value of their own and the rest map to Other. The match is exact: Ready
    // with a capital letter is as unknown as queued.
    void statusWordsComeBackAsTheyCame_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("value");
        QTest::newRow("ready") << u"ready"_s << int(ArticleStatus::Ready);
        QTest::newRow("failed") << u"failed"_s << int(ArticleStatus::Failed);
        QTest::newRow("pending") << u"pending"_s << int(ArticleStatus::Pending);
        QTest::newRow("unknown word") << u"queued"_s << int(ArticleStatus::Other);
        QTest::newRow("another case") << u"Ready"_s << int(ArticleStatus::Other);
        QTest::newRow("empty") << QString() << int(ArticleStatus::Other);
    }

    // The status keeps the word it was read from next to the value derived from it. Writing from
    // the value alone would lose queued, since Other stands for many words.
    void statusWordsComeBackAsTheyCame()
    {
        QFETCH(QString, word);
        QFETCH(int, value);
        QJsonObject object = articleJson();
        object.insert("status"_L1, word);
        const Article article = Json::decode<Article>(bytes(object));
        QCOMPARE(int(article.status.value()), value);
        QCOMPARE(article.status.text(), word);
        QCOMPARE(QJsonDocument::fromJson(Json::encode(article)).object(), object);
        // Equality must not depend on how the status was made: one read from JSON equals one built
        // from the same word.
        QVERIFY(article.status == ArticleStatus::fromText(word));
    }

    // An absent list and an empty list are two different states. They must stay apart when read,
    // when written and when claims are compared.
    void claimRelatedTopics()
    {
        QJsonObject object = claimJson();
        const Claim without = Json::decode<Claim>(bytes(object));
        QVERIFY(!without.relatedTopicIDs);
        QVERIFY(!QJsonDocument::fromJson(Json::encode(without)).object().contains("relatedTopicIDs"_L1));

        object.insert("relatedTopicIDs"_L1, QJsonArray {});
        const Claim empty = Json::decode<Claim>(bytes(object));
        QVERIFY(empty.relatedTopicIDs && empty.relatedTopicIDs->isEmpty());
        QCOMPARE(QJsonDocument::fromJson(Json::encode(empty)).object().value("relatedTopicIDs"_L1), QJsonArray {});
        QVERIFY(empty != without);
    }

    // Two kinds have a label, and their labels map to themselves. Any deviation in case or blanks
    // leaves the kind as it is, so the label shows what is stored.
    void topicKindLabel_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("person") << u"person"_s << u"人物"_s;
        QTest::newRow("人物") << u"人物"_s << u"人物"_s;
        QTest::newRow("concept") << u"concept"_s << u"概念"_s;
        QTest::newRow("概念") << u"概念"_s << u"概念"_s;
        QTest::newRow("capitalised: as stored") << u"Person"_s << u"Person"_s;
        QTest::newRow("with a blank: as stored") << u"concept "_s << u"concept "_s;
        QTest::newRow("another kind") << u"organisation"_s << u"organisation"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void topicKindLabel()
    {
        QFETCH(QString, kind);
        QFETCH(QString, label);
        // The topic is made in code because only kind matters here; no JSON is involved.
        Topic topic;
        topic.kind = kind;
        QCOMPARE(topic.kindLabel(), label);
    }

    // Puts an unknown member at three depths: the snapshot, its article and the article's block.
    // Reading must tolerate each of them, and since the records do not keep them, writing the
    // snapshot again loses them.
    void unknownMembersAreDropped()
    {
        QJsonObject article = articleJson();
        article.insert("readingTime"_L1, 12);
        QJsonObject block = blockJson();
        block.insert("caption"_L1, u"说明"_s);
        article.insert("blocks"_L1, QJsonArray {block});
        QJsonObject snapshot = snapshotJson({article});
        snapshot.insert("schema"_L1, 2);

        const QJsonObject written
            = QJsonDocument::fromJson(Json::encode(Json::decode<Snapshot>(bytes(snapshot)))).object();
        QVERIFY(!written.contains("schema"_L1));
        const QJsonObject writtenArticle = written.value("articles"_L1)[0].toObject();
        QVERIFY(!writtenArticle.contains("readingTime"_L1));
        QVERIFY(!writtenArticle.value("blocks"_L1)[0].toObject().contains("caption"_L1));
    }

    // The unreadable article stands between two good ones, so a reader that skipped it would
    // return two articles instead of throwing. The path counts from zero, which makes the second
    // article articles[1].
    void oneBadArticleFailsTheWholeLibrary()
    {
        QJsonObject broken = articleJson(u"a2"_s);
        // A null in a required member is reported with the reason Missing, the same as a value
        // that is not there.
        broken.insert("title"_L1, QJsonValue::Null);
        const QByteArray document = bytes(snapshotJson({articleJson(u"a1"_s), broken, articleJson(u"a3"_s)}));
        try {
            Json::decode<Snapshot>(document);
            QFAIL("a library with one unreadable article was read");
        } catch (const DecodingError &error) {
            QCOMPARE(error.path(), u"articles[1].title"_s);
            QCOMPARE(error.reason(), DecodingError::Reason::Missing);
            QCOMPARE(error.text(), u"数据无法读取：缺少字段“articles[1].title”的值"_s);
        }
    }

    // The path starts with the key of the map and then follows the nested records: entry a1, its
    // progress, then offset. The fault sits in the innermost object, so every level has to
    // contribute its part.
    void errorsNameTheWrongType()
    {
        QJsonObject progress = progressJson();
        progress.insert("offset"_L1, u"3"_s);
        QJsonObject pending = pendingJson();
        pending.insert("progress"_L1, progress);
        try {
            Json::decode<QMap<QString, Pending>>(bytes({{"a1"_L1, pending}}));
            QFAIL("read a text as an integer");
        } catch (const DecodingError &error) {
            QCOMPARE(error.text(), u"数据无法读取：字段“a1.progress.offset”应为整数"_s);
        }
    }

    void documentsThatAreNotRecords_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("empty") << QByteArray();
        // Cutting three bytes removes the closing brackets of the last topic, of the topics list
        // and of the snapshot, so the text ends while three levels are still open.
        QTest::newRow("truncated") << bytes(snapshotJson()).chopped(3);
        // This and the next row are well-formed JSON, but their outermost value is not an object
        // and so cannot be a record.
        QTest::newRow("array") << "[]"_ba;
        QTest::newRow("text") << "\"snapshot\""_ba;
    }

    void documentsThatAreNotRecords()
    {
        QFETCH(QByteArray, document);
        QVERIFY_THROWS_EXCEPTION(DecodingError, Json::decode<Snapshot>(document));
    }

    // Each row has one defect in an otherwise complete Discovery. Several defects sit in members
    // the record does not know, which shows that skipped parts are checked for syntax as strictly
    // as the parts that are read.
    void malformedText_data()
    {
        QTest::addColumn<QByteArray>("document");
        // Supplies the other two required members and the closing brace, so the defect in front of
        // it is what makes the document unreadable and not a missing member.
        const QByteArray tail = ",\"author\":\"b\",\"commentary\":\"c\"}";
        QTest::newRow("trailing comma") << "{\"url\":\"a\",\"author\":\"b\",\"commentary\":\"c\",}"_ba;
        QTest::newRow("missing comma") << "{\"url\":\"a\" \"author\":\"b\",\"commentary\":\"c\"}"_ba;
        // The C++ escape puts a real tab byte into the document. JSON allows a tab inside a text
        // only in escaped form.
        QTest::newRow("raw control character") << "{\"url\":\"a\tb\"" + tail;
        QTest::newRow("invalid UTF-8 in a value") << "{\"url\":\"\xff\"" + tail;
        // The first byte announces a two-byte character, but an ordinary bracket follows instead
        // of a continuation byte.
        QTest::newRow("invalid UTF-8 in an unknown name") << "{\"\xc3(\":1,\"url\":\"a\"" + tail;
        QTest::newRow("garbage after the document") << "{\"url\":\"a\"" + tail + " x";
        QTest::newRow("leading zero in an unknown member") << "{\"n\":01,\"url\":\"a\"" + tail;
        QTest::newRow("bare fraction point") << "{\"n\":1.,\"url\":\"a\"" + tail;
        QTest::newRow("unknown escape") << "{\"url\":\"\\x41\"" + tail;
        QTest::newRow("short unicode escape") << "{\"url\":\"\\u12\"" + tail;
        // Half a surrogate pair names no character; kept, it would be written back as U+FFFD.
        QTest::newRow("lone high surrogate") << "{\"url\":\"\\ud800\"" + tail;
        QTest::newRow("lone low surrogate") << "{\"url\":\"a\\udc00b\"" + tail;
        QTest::newRow("high surrogate before a letter") << "{\"url\":\"\\ud83da\"" + tail;
        QTest::newRow("high surrogate before another escape") << "{\"url\":\"\\ud83d\\u0041\"" + tail;
        QTest::newRow("pair in the wrong order") << "{\"url\":\"\\ude00\\ud83d\"" + tail;
        QTest::newRow("lone surrogate in an unknown name") << "{\"\\udfff\":1,\"url\":\"a\"" + tail;
        QTest::newRow("unterminated text") << "{\"url\":\"abc"_ba;
        QTest::newRow("single quotes") << "{'url':'a'" + tail;
        // The brackets match, so this is well-formed; it is refused for its depth of 600 nested
        // arrays, and with the same reason as broken syntax.
        QTest::newRow("nesting beyond any record")
            << "{\"deep\":" + QByteArray(600, '[') + QByteArray(600, ']') + ",\"url\":\"a\"" + tail;
    }

    // The reason matters as much as the refusal: NotJson keeps a broken text apart from a readable
    // document whose members are missing or of the wrong type.
    void malformedText()
    {
        QFETCH(QByteArray, document);
        try {
            Json::decode<Discovery>(document);
            QFAIL("malformed JSON was read");
        } catch (const DecodingError &error) {
            QCOMPARE(error.reason(), DecodingError::Reason::NotJson);
        }
    }

    void textSurvivesTheRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes and backslashes") << u"他说：\"读\\书\""_s;
        QTest::newRow("control characters") << u"a\u0001b\bc\fd\ne\rf\tg\u001f"_s;
        QTest::newRow("line separators") << u"x\u2028y\u2029z"_s;
        // Each of these characters takes two UTF-16 units in a QString and four bytes in UTF-8, so
        // the units must be joined on writing and split again on reading.
        QTest::newRow("outside the basic plane") << u"\U00020BB7野家 \U0001F600"_s;
        // The letter and its accent are two code points. They must come back as two, since merging
        // them would change the text.
        QTest::newRow("combining mark") << u"cafe\u0301"_s;
        QTest::newRow("empty") << QString();
    }

    // The text goes into all three members. Reading it back with the same module would not reveal
    // a mistake that reader and writer share, hence the second check with another parser.
    void textSurvivesTheRoundTrip()
    {
        QFETCH(QString, text);
        const Discovery discovery {text, text, text};
        const QByteArray written = Json::encode(discovery);
        QCOMPARE(Json::decode<Discovery>(written), discovery);
        // Qt's own parser reads what the writer wrote.
        QCOMPARE(QJsonDocument::fromJson(written).object().value("url"_L1).toString(), text);
    }

    void escapesInInput()
    {
        const Discovery read = Json::decode<Discovery>(
            "{\"u\\u0072l\":\"\\ud83d\\ude00\\u00e9\\/\",\"author\":\"\",\"commentary\":\"\"}"_ba);
        QCOMPARE(read.url, u"\U0001F600\u00E9/"_s);
        // A lone surrogate has no UTF-8 form: it is written as U+FFFD.
        const QString lone = QString(QChar(0xD800));
        // Writing such a text does not fail, whereas reading an escaped lone surrogate does. The
        // round trip therefore changes the text, the one such loss these tests accept.
        QCOMPARE(Json::decode<Discovery>(Json::encode(Discovery {lone, {}, {}})).url, u"\uFFFD"_s);
    }

    // U+FEFF is an ordinary character inside a text, wherever it stands.
    void byteOrderMarksInTextAreKept_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("text");
        // The UTF-8 bytes of U+FEFF. A conversion that strips a leading mark would lose it at the
        // start of a text, and also after an escape if the text is converted piece by piece.
        const QByteArray mark = "\xef\xbb\xbf";
        QTest::newRow("at the start") << mark + "x" << u"\uFEFFx"_s;
        QTest::newRow("alone") << mark << u"\uFEFF"_s;
        QTest::newRow("after an escape") << "a\\n" + mark + "b" << u"a\n\uFEFFb"_s;
        QTest::newRow("twice") << mark + mark << u"\uFEFF\uFEFF"_s;
        QTest::newRow("escaped") << "\\ufeffx"_ba << u"\uFEFFx"_s;
    }

    // The bytes are placed in the document unchanged, and the record is then written and read once
    // more, so both directions must keep the mark.
    void byteOrderMarksInTextAreKept()
    {
        QFETCH(QByteArray, written);
        QFETCH(QString, text);
        const Discovery read
            = Json::decode<Discovery>("{\"url\":\"" + written + "\",\"author\":\"\",\"commentary\":\"\"}");
        QCOMPARE(read.url, text);
        QCOMPARE(Json::decode<Discovery>(Json::encode(read)), read);
    }

    // Which of two values of one name counts would be a guess, and another reader could guess
    // otherwise: a document that names a member twice is refused.
    void membersNamedTwice_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("path");
        const QByteArray rest = "\"author\":\"\",\"commentary\":\"\"";
        QTest::newRow("record member") << u"Discovery"_s << "{\"url\":\"a\",\"url\":\"b\"," + rest + "}" << u"url"_s;
        QTest::newRow("record member, once escaped")
            << u"Discovery"_s << "{\"url\":\"a\"," + rest + ",\"u\\u0072l\":\"b\"}" << u"url"_s;
        QTest::newRow("unknown member") << u"Discovery"_s << "{\"x\":1,\"url\":\"a\",\"x\":2," + rest + "}" << u"x"_s;
        // The path is just y, without the unknown member x around it: inside a skipped value the
        // error names only the repeated member.
        QTest::newRow("inside an unknown member")
            << u"Discovery"_s << "{\"x\":{\"y\":1,\"y\":2},\"url\":\"a\"," + rest + "}" << u"y"_s;
        // The compact pending document contains blockId once, inside progress, so the replacement
        // yields exactly one repeated name.
        QTest::newRow("nested record")
            << u"Pending"_s
            << bytes(pendingJson()).replace("\"blockId\":\"b1\"", "\"blockId\":\"b1\",\"blockId\":\"b2\"")
            << u"progress.blockId"_s;
        // The name captures stands for a map from text to text, which the decoder table does not
        // contain; the test handles it in a branch of its own. In a map the repeated name is a key
        // and not a member of a record.
        QTest::newRow("captured link") << u"captures"_s
                                       << "{\"https://a.example/\":\"A\",\"https://a.example/\":\"B\"}"_ba
                                       << u"https://a.example/"_s;
    }

    void membersNamedTwice()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, document);
        QFETCH(QString, path);
        // Qt's parser accepts the document, so the refusal below must come from the rule about
        // repeated names and not from a slip in the hand-written JSON.
        QVERIFY(QJsonDocument::fromJson(document).isObject());
        try {
            if (record == "captures"_L1)
                Json::decode<QMap<QString, QString>>(document);
            else
                decoderFor(record)(document);
            QFAIL("a member named twice was read");
        } catch (const DecodingError &error) {
            // Invalid, not NotJson: the syntax is fine and the content is what is refused.
            QCOMPARE(error.reason(), DecodingError::Reason::Invalid);
            QCOMPARE(error.path(), path);
            QCOMPARE(error.text(), u"数据无法读取：字段“%1”出现了不止一次"_s.arg(path));
        }
    }

    // Past a few names an object's names are looked up in an index instead of one by one; a name
    // repeated anywhere in a large object, however it is spelt, is still refused, and only then.
    void membersNamedTwiceInLargeObjects_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("repeated");
        // Writes members from x up to but not including the end number, each followed by a comma:
        // names(0, 2) gives "x0":0,"x1":1, and so can be joined with more members. Users that need
        // no trailing comma cut it off.
        const auto names = [](int from, int to) {
            QByteArray written;
            for (int i = from; i < to; ++i)
                written += "\"x" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ',';
            return written;
        };
        // A null text in the second column means that no name is repeated and the document must be
        // read.
        QTest::newRow("nine names") << names(0, 9) << QString();
        // Eight names, x0 to x7, come first, so the repetition is the ninth. This row and the next
        // put the match at the first and at the last of the earlier names.
        QTest::newRow("the ninth repeats the first") << names(0, 8) + "\"x0\":0," << u"x0"_s;
        QTest::newRow("the ninth repeats the eighth") << names(0, 8) + "\"x7\":0," << u"x7"_s;
        QTest::newRow("ten thousand names") << names(0, 10000) << QString();
        QTest::newRow("the last of ten thousand repeats one in the middle")
            << names(0, 10000) + "\"x5000\":0," << u"x5000"_s;
        QTest::newRow("names that share all but their last character")
            << names(0, 100) + "\"x1\":0," + names(100, 200) << u"x1"_s;
        // The three escapes spell x50, which the plain names already contain. An index built from
        // the bytes as written would miss this, and likewise the reversed order in the next row.
        QTest::newRow("escaped spelling after the plain one")
            << names(0, 100) + "\"\\u0078\\u0035\\u0030\":0," << u"x50"_s;
        QTest::newRow("plain spelling after the escaped one")
            << "\"\\u0078\\u0030\":0," + names(1, 100) + "\"x0\":0," << u"x0"_s;
        // The two escaped names differ only after unescaping into a quote and a backslash. The
        // first returns at the end and must be found, while its neighbour must not be mistaken for
        // it.
        QTest::newRow("escaped names, one of them twice")
            << names(0, 50) + "\"a\\\"b\":1,\"a\\\\b\":2," + names(50, 100) + "\"a\\\"b\":3," << u"a\"b"_s;
        QTest::newRow("escaped names, all different")
            << names(0, 50) + "\"a\\\"b\":1,\"a\\\\b\":2,\"a\\/b\":3," + names(50, 100) << QString();
        QTest::newRow("characters beyond ASCII")
            << names(0, 20) + "\"读书\":1," + names(20, 40) + "\"\\u8bfb\\u4e66\":2," << u"读书"_s;
    }

    // The same members are tried at three depths of a Discovery document and then as a map of
    // their own. In each place a repeated name must be noticed, and large objects without one must
    // be read.
    void membersNamedTwiceInLargeObjects()
    {
        QFETCH(QByteArray, members);
        QFETCH(QString, repeated);
        const QByteArray rest = "\"url\":\"a\",\"author\":\"\",\"commentary\":\"\"";
        // Where the record skips members it does not know, inside a value it skips, and in an object
        // read member by member.
        const QList<QByteArray> documents = {"{" + members + rest + "}",
            "{\"x\":{" + members.chopped(1) + "}," + rest + "}",
            "{\"r\":{\"x\":{" + members.chopped(1) + "}}," + rest + "}"};
        for (const QByteArray &document : documents) {
            QVERIFY(QJsonDocument::fromJson(document).isObject());
            if (repeated.isNull()) {
                QCOMPARE(Json::decode<Discovery>(document).url, u"a"_s);
                continue;
            }
            try {
                Json::decode<Discovery>(document);
                QFAIL("a member named twice was read");
            } catch (const DecodingError &error) {
                QCOMPARE(error.reason(), DecodingError::Reason::Invalid);
                // The message contains the bare name in all three documents, whether the
                // repetition is at the top or inside the skipped objects.
                QCOMPARE(error.text(), u"数据无法读取：字段“%1”出现了不止一次"_s.arg(repeated));
            }
        }
        // A queue read member by member loses every member of a repeated name, and only those.
        const Json::Members<qint64> queue = Json::decodeMembers<qint64>("{" + members.chopped(1) + "}");
        // Each member contributes one closing quote followed by a colon, so this counts the
        // members as written, repeated ones included.
        const qsizetype written = members.count("\":");
        if (repeated.isNull()) {
            QCOMPARE(queue.readable.size(), written);
            QCOMPARE(queue.unreadable, 0);
        } else {
            QVERIFY(!queue.readable.contains(repeated));
            // Both occurrences are lost, not just the later one. Of the nine members in the row
            // "the ninth repeats the first", seven stay readable and two are counted as
            // unreadable.
            QCOMPARE(queue.readable.size(), written - 2);
            QCOMPARE(queue.unreadable, 2);
        }
    }

    // Texts are scanned and copied up to eight bytes at a time. Each case stands at every position
    // against those steps, with plain text before and after it, as a value that is read, as a
    // value that is skipped, and as a member name (a null text: refused as no JSON).
    void textsAtEveryPosition_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("text");
        QTest::newRow("two-byte character") << "\xc3\xa9"_ba << u"\u00e9"_s;
        QTest::newRow("three-byte characters") << "读书笔记"_ba << u"读书笔记"_s;
        QTest::newRow("four-byte character") << "\xf0\x9f\x98\x80"_ba << u"\U0001F600"_s;
        // The literal is split before the b because b is a hexadecimal digit: in one piece the
        // compiler would read \x80b as a single escape.
        QTest::newRow("mixed widths") << "a读\xc3\xa9\xf0\x9f\x98\x80" "b"_ba << u"a读\u00e9\U0001F600b"_s;
        QTest::newRow("escaped surrogate pair") << "\\ud83d\\ude00"_ba << u"\U0001F600"_s;
        QTest::newRow("escapes among characters") << "读\\n书\\\"\\\\\\/"_ba << u"读\n书\"\\/"_s;
        QTest::newRow("byte order mark") << "\xef\xbb\xbf"_ba << u"\uFEFF"_s;
        // With the next two rows this marks the edges of the allowed three-byte range: its lowest
        // character, and the neighbours on both sides of the surrogates, which have no UTF-8 form.
        QTest::newRow("lowest three-byte character") << "\xe0\xa0\x80"_ba << u"\u0800"_s;
        QTest::newRow("last character before the surrogates") << "\xed\x9f\xbf"_ba << u"\uD7FF"_s;
        QTest::newRow("first character after the surrogates") << "\xee\x80\x80"_ba << u"\uE000"_s;
        QTest::newRow("noncharacter") << "\xef\xbf\xbf"_ba << u"\uFFFF"_s;
        QTest::newRow("largest scalar") << "\xf4\x8f\xbf\xbf"_ba << u"\U0010FFFF"_s;
        QTest::newRow("delete") << "\x7f"_ba << u"\x7f"_s;
        QTest::newRow("lone high surrogate") << "\\ud83d"_ba << QString();
        QTest::newRow("high surrogate before a letter") << "\\ud83dz"_ba << QString();
        QTest::newRow("high surrogate before another escape") << "\\ud83d\\n"_ba << QString();
        QTest::newRow("two high surrogates") << "\\ud83d\\ud83d"_ba << QString();
        QTest::newRow("lone low surrogate") << "\\ude00"_ba << QString();
        QTest::newRow("pair in the wrong order") << "\\ude00\\ud83d"_ba << QString();
        QTest::newRow("short unicode escape") << "\\u12"_ba << QString();
        QTest::newRow("unknown escape") << "\\x"_ba << QString();
        QTest::newRow("three-byte character cut short") << "\xe8\xaf"_ba << QString();
        QTest::newRow("four-byte character cut short") << "\xf0\x9f\x98"_ba << QString();
        QTest::newRow("lead byte before a letter") << "\xe8z\x80"_ba << QString();
        QTest::newRow("stray continuation byte") << "\x80"_ba << QString();
        // An overlong form spends more bytes than the character needs. These two would give
        // U+007F, which fits into one byte; the next two rows do the same with three and four
        // bytes.
        QTest::newRow("overlong two-byte form") << "\xc1\xbf"_ba << QString();
        QTest::newRow("overlong three-byte form") << "\xe0\x9f\xbf"_ba << QString();
        QTest::newRow("overlong four-byte form") << "\xf0\x8f\xbf\xbf"_ba << QString();
        QTest::newRow("encoded surrogate") << "\xed\xa0\x80"_ba << QString();
        // These bytes would stand for U+110000, one past the largest scalar, which the row
        // "largest scalar" accepts.
        QTest::newRow("beyond the largest scalar") << "\xf4\x90\x80\x80"_ba << QString();
        QTest::newRow("byte that starts nothing") << "\xf8\x88\x80\x80\x80"_ba << QString();
        QTest::newRow("control character") << "\x1f"_ba << QString();
    }

    // Runs 270 documents per row: 18 lengths of text before, 5 after, and 3 places for the text.
    void textsAtEveryPosition()
    {
        QFETCH(QByteArray, written);
        QFETCH(QString, text);
        const QByteArray rest = "\"author\":\"\",\"commentary\":\"\"}";
        // Going from 0 to 17 moves the case through every offset of an eight-byte step at least
        // twice, so that it also straddles the border between two steps.
        for (int before = 0; before <= 17; ++before) {
            // The lengths after it lie around one step of eight bytes: nothing, one byte, just
            // short of a step, a full step, and one more.
            for (const int after : {0, 1, 7, 8, 9}) {
                const QByteArray padded = QByteArray(before, 'z') + written + QByteArray(after, 'z');
                const QString expected = QString(before, u'z') + text + QString(after, u'z');
                const QList<QByteArray> documents = {"{\"url\":\"" + padded + "\"," + rest,
                    "{\"x\":[\"" + padded + "\"],\"url\":\"a\"," + rest,
                    "{\"" + padded + "\":1,\"url\":\"a\"," + rest};
                for (const QByteArray &document : documents) {
                    if (text.isNull()) {
                        try {
                            Json::decode<Discovery>(document);
                            QFAIL(qPrintable(u"read with %1 bytes before, %2 after"_s.arg(before).arg(after)));
                        } catch (const DecodingError &error) {
                            QCOMPARE(error.reason(), DecodingError::Reason::NotJson);
                        }
                    } else {
                        // Only the first document has the text in url. In the other two it sits in
                        // a skipped value or an unknown name, and url must still come out as a,
                        // which shows that skipping ended at the right quote.
                        QCOMPARE(Json::decode<Discovery>(document).url,
                            document == documents.first() ? expected : u"a"_s);
                    }
                }
            }
        }
    }

    // Short texts that recur are handed out shared; every one still reads as itself, also where
    // many different ones compete for the same places and where escapes or length keep them apart.
    void recurringShortTexts()
    {
        QList<QString> texts;
        for (int i = 0; i < 3000; ++i) {
            // 7919 and 1200 have no common factor, so 1200 consecutive steps visit every number
            // below 1200 once, in scattered order. Over 3000 steps each id recurs two or three
            // times, with many others in between.
            const QString id = QString::number((i * 7919) % 1200);
            texts.append(u"b"_s + id);
            texts.append(id.repeated(1 + i % 9).left(47 + i % 3));
            texts.append(u"状态"_s + id);
            // The first text contains a line break, the second a backslash and the letter n.
            // Written as JSON they differ by a single backslash, so a mix-up between written and
            // decoded form would show here.
            texts.append(i % 2 ? u"a\nb"_s : u"a\\nb"_s);
        }
        texts.append(QString());
        const QList<QString> read = Json::decode<QList<QString>>(Json::encode(texts));
        // Compares the whole list in order, so one text handed out in place of another fails the
        // test.
        QCOMPARE(read, texts);
    }

    // A double holds whole numbers exactly only up to 2^53. Revisions must therefore be read and
    // written without passing through one, right to both ends of the 64-bit range.
    void sixtyFourBitIntegersStayExact()
    {
        const qint64 beyondDouble = (qint64(1) << 53) + 1;
        QJsonObject object = snapshotJson();
        // The larger number is put in by text replacement, which depends on the default snapshot
        // holding "revision":7 once.
        const QByteArray document
            = bytes(object).replace("\"revision\":7", "\"revision\":" + QByteArray::number(beyondDouble));
        const Snapshot snapshot = Json::decode<Snapshot>(document);
        QCOMPARE(snapshot.revision, beyondDouble);
        QVERIFY(Json::encode(snapshot).contains("\"revision\":9007199254740993"));

        // Uses one field of the snapshot and one of a nested record, so both limits travel through
        // the writer and the reader in a single pass.
        Snapshot extreme = snapshot;
        extreme.revision = std::numeric_limits<qint64>::max();
        extreme.progress.first().revision = std::numeric_limits<qint64>::min();
        const Snapshot back = Json::decode<Snapshot>(Json::encode(extreme));
        QCOMPARE(back.revision, std::numeric_limits<qint64>::max());
        QCOMPARE(back.progress.first().revision, std::numeric_limits<qint64>::min());
    }

    // Compares part by part first, so a failure points to the list concerned. The last check asks
    // that writing the decoded snapshot gives the same bytes as writing the original.
    void generatedLibraryRoundTrips()
    {
        const Snapshot original = LibraryGenerator().snapshot(40);
        const Snapshot back = Json::decode<Snapshot>(Json::encode(original));
        QCOMPARE(back.revision, original.revision);
        QCOMPARE(back.articles, original.articles);
        QCOMPARE(back.topics, original.topics);
        QCOMPARE(back.progress, original.progress);
        QCOMPARE(Json::encode(back), Json::encode(original));
    }

    // Covers two maps: one from text to pending entries, whose progress must be written as a
    // nested object, and one from text to text.
    void pendingQueueAndCaptureMapForms()
    {
        const QMap<QString, Pending> queue = {{u"a1"_s, Json::decode<Pending>(bytes(pendingJson()))}};
        const QByteArray written = Json::encode(queue);
        QVERIFY(written.contains("\"progress\":{"));
        // The extra parentheses are needed because the comma between the template arguments would
        // otherwise split the macro's argument in two.
        QCOMPARE((Json::decode<QMap<QString, Pending>>(written)), queue);

        const QMap<QString, QString> captures = {{u"https://example.org/a?x=1"_s, u"A0B1"_s}};
        QCOMPARE((Json::decode<QMap<QString, QString>>(Json::encode(captures))), captures);
        // The key may be any text, but the value is as strict as a record's member: a number is
        // not converted to a text.
        QVERIFY_THROWS_EXCEPTION(DecodingError, (Json::decode<QMap<QString, QString>>("{\"k\":1}"_ba)));
    }

    // One row for every member the record writes, so a member added to the record and its JSON
    // table but left out of == or qHash fails here.
    void equalityAndHashFollowEveryMember_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("member");
        const QStringList records = {u"Article"_s, u"ArticleBlock"_s, u"Personal"_s, u"Highlight"_s, u"Evidence"_s,
            u"Claim"_s, u"Topic"_s, u"ReadingProgress"_s, u"Discovery"_s};
        for (const QString &record : records) {
            const QByteArray written = comparerFor(record).rewritten(bytes(fullFor(record)));
            const QJsonObject members = QJsonDocument::fromJson(written).object();
            // Guards the source of the rows: if the full form and the written form differ, a
            // member was dropped, added or altered on the way, and the rows would not match the
            // record.
            QVERIFY2(members == fullFor(record), qPrintable(record + u": the full form is not the written form"_s));
            for (const QString &member : members.keys())
                QTest::addRow("%s.%s", qPrintable(record), qPrintable(member)) << record << member;
        }
    }

    void equalityAndHashFollowEveryMember()
    {
        QFETCH(QString, record);
        QFETCH(QString, member);
        const Comparer comparer = comparerFor(record);
        const QJsonObject base = fullFor(record);
        QJsonObject other = base;
        other.insert(member, changed(base.value(member)));
        // Shows that changed() really altered the value; otherwise the inequality checks below
        // would blame the record for an alteration that did not happen.
        QVERIFY(other != base);
        QVERIFY(comparer.equal(bytes(base), bytes(base)));
        QVERIFY(!comparer.equal(bytes(base), bytes(other)));
        // Each call decodes the document anew, so two separate but equal records must have the
        // same hash.
        QCOMPARE(comparer.hash(bytes(base)), comparer.hash(bytes(base)));
        // Different records may share a hash in general, so this asks for more than a hash must
        // promise. With fixed values and the fixed seed, an equal result points to a member left
        // out of the hash.
        QVERIFY(comparer.hash(bytes(base)) != comparer.hash(bytes(other)));
    }

    // Works on records altered in code, without a document for each change. Three of the changes
    // turn an absent optional into a present zero, default or empty value, which must count as a
    // difference.
    void equalityAndHashCoverEveryField()
    {
        const Article base = Json::decode<Article>(bytes(articleJson()));
        const QList<std::function<void(Article &)>> changes = {
            [](Article &a) { a.coverURL = u"/v1/assets/x"_s; },
            [](Article &a) { a.blocks.first().height = 9; },
            [](Article &a) { a.points.append(u"又一点"_s); },
            [](Article &a) { a.missingImages = 0; },
            [](Article &a) { a.personal = Personal {}; },
            [](Article &a) { a.discoveries = QList<Discovery> {}; },
        };
        // The set uses hash and equality together, so the base and its six altered copies must end
        // up as seven separate entries.
        QSet<Article> distinct {base};
        for (const auto &change : changes) {
            Article changed = base;
            change(changed);
            QVERIFY(changed != base);
            distinct.insert(changed);
        }
        QCOMPARE(distinct.size(), changes.size() + 1);
        Article copy = base;
        QCOMPARE(qHash(copy, 7), qHash(base, 7));
        // A copy that was not inserted itself must be found, which needs both an equal hash and a
        // positive comparison.
        QVERIFY(distinct.contains(copy));

        // A personal layer made in code starts empty, unlike one read from JSON.
        const Personal fresh;
        // The defaults apply only to construction in code. A document that leaves out one of these
        // members is refused, as the rows for Personal in the first test require.
        QCOMPARE(fresh.revision, qint64(0));
        QVERIFY(fresh.folder.isEmpty() && !fresh.archived && !fresh.trashed && fresh.highlights.isEmpty());
        // The note may be left out when a highlight is built in code and is then empty, while
        // reading one from JSON without a note fails.
        QCOMPARE((Highlight {u"b"_s, 1, u"q"_s}).note, QString());
    }
};

// The guiless form creates a QCoreApplication, so the tests run without a display. The moc output
// is included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
