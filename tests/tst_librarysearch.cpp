/*
 * Checks how a search over articles and topics credits, orders, cuts and folds its hits. Small
 * builders make articles and topics without the search term, and each test then puts the term in
 * one chosen place, so a hit can only come from there. Most tests call LibrarySearch::search
 * directly, with a BodySearchCache where the cache matters and a null pointer where it does not.
 * The last two tests run searches on other threads and compare them with a plain search made first
 * on the test's own thread.
 */
#include "Core/FoldedTerm.h"
#include "Library/BodySearchCache.h"
#include "Library/LibrarySearch.h"
#include "LibraryGenerator.h"
#include "TaskWaiter.h"
#include "TestArticle.h"

#include <QFuture>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// The default texts of the builders below must stay free of this term, or the tests would find
// hits that they did not plant.
const QString term = u"湿地"_s;

ArticleBlock block(const QString &id, const QString &text, const QString &kind = u"paragraph"_s)
{
    ArticleBlock result;
    result.id = id;
    result.kind = kind;
    result.text = text;
    return result;
}

// An article that matches nothing until a test puts the term somewhere.
Article article(const QString &id, int blocks = 2)
{
    // Block ids are b0, b1 and so on, and the version is "v-" followed by the id. The passage
    // tests rely on both when they spell out the evidence they expect. The default count of two
    // blocks also keeps these articles below the size at which the cache is used.
    QList<ArticleBlock> paragraphs;
    for (int i = 0; i < blocks; ++i)
        paragraphs.append(block(u"b"_s + QString::number(i), u"这一段讲的是公共交通的夜班车。"_s));
    return TestArticle(id)
        .version(u"v-"_s + id)
        .title(u"城市噪声笔记 "_s + id)
        .source(u"https://example.org/"_s + id)
        .blocks(std::move(paragraphs));
}

Topic topic(const QString &id, const QString &kind = u"concept"_s)
{
    Topic result;
    result.id = id;
    result.name = u"远程办公"_s;
    result.kind = kind;
    result.synthesis = u"一个常被讨论的话题。"_s;
    return result;
}

// Always a weak hit: the yardstick that tells strong hits (before it) from weak ones (after it).
Article weakAnchor()
{
    // Only the summary holds the term, and a summary hit is weak. With the anchor first in the
    // input, a strong hit has to overtake it, and a weak one stays behind it.
    Article result = article(u"anchor"_s);
    result.summary = u"关于湿地的摘要"_s;
    return result;
}

QStringList idsOf(const QList<LibraryHit> &hits)
{
    QStringList ids;
    for (const LibraryHit &hit : hits)
        ids.append(hit.id);
    return ids;
}

// `count` grapheme clusters cycling through a CJK character, a decomposed letter, an emoji with a
// skin tone, a flag and a Latin letter.
QString clusters(int count)
{
    // The pieces differ in length, so counting UTF-16 units or code points gives other numbers
    // than counting clusters: one round of five clusters has 8 code points and 12 UTF-16 units. A
    // snippet cut by either of those would come out at the wrong place.
    const QStringList pieces {u"字"_s, u"e\u0301"_s, u"👍🏽"_s, u"🇨🇳"_s, u"a"_s};
    QString text;
    for (int i = 0; i < count; ++i)
        text += pieces[i % pieces.size()];
    return text;
}

} // namespace

// The library search on small hand-made libraries. It is synchronous and pure: no event loop runs
// except where the asynchronous wrapper is tested.
class TestLibrarySearch : public QObject
{
    Q_OBJECT

private slots:
    void whereHitsLand_data()
    {
        // The place is more than a label: the test picks it apart with startsWith and contains to
        // decide where the term goes. "title+body" sets the title and a block, "body+author" a
        // block and the author. A new place name must not contain one of these words by accident.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("snippet");
        const int articleKind = int(LibraryHit::Target::Kind::Article);
        const int passage = int(LibraryHit::Target::Kind::Passage);
        const int topicKind = int(LibraryHit::Target::Kind::Topic);
        QTest::newRow("title") << u"title"_s << u"标题"_s << true << articleKind << false;
        QTest::newRow("source address") << u"address"_s << u"标题"_s << true << articleKind << false;
        // When both title and body match, the hit is credited to the title: it points at the
        // article, not at a passage, and has no snippet.
        QTest::newRow("title and body") << u"title+body"_s << u"标题"_s << true << articleKind << false;
        QTest::newRow("body") << u"body"_s << u"正文 · 林原"_s << false << passage << true;
        QTest::newRow("body without author") << u"body-anonymous"_s << u"正文"_s << false << passage << true;
        // The author also matches, which makes the hit a strong one, yet it still leads to the
        // passage in the body.
        QTest::newRow("body and author") << u"body+author"_s << u"正文 · 湿地研究组"_s << true << passage << true;
        QTest::newRow("author") << u"author"_s << u"作者"_s << true << articleKind << true;
        QTest::newRow("summary") << u"summary"_s << u"摘要"_s << false << articleKind << true;
        QTest::newRow("point") << u"point"_s << u"观点"_s << false << articleKind << true;
        QTest::newRow("personal note") << u"note"_s << u"个人笔记"_s << false << articleKind << true;
        QTest::newRow("highlight note") << u"highlight"_s << u"批注"_s << false << articleKind << true;
        QTest::newRow("topic name") << u"topic-name"_s << u"知识 · 概念"_s << true << topicKind << false;
        QTest::newRow("topic synthesis") << u"topic-synthesis"_s << u"知识 · 人物"_s << false << topicKind << true;
        // The kinds "concept" and "person" are shown under a Chinese label, while a kind that is
        // none of the known ones appears as it was written.
        QTest::newRow("claim of another kind") << u"topic-claim"_s << u"知识 · 事件"_s << false << topicKind << true;
    }

    void whereHitsLand()
    {
        QFETCH(QString, place);
        QFETCH(QString, field);
        QFETCH(bool, primary);
        QFETCH(int, kind);
        QFETCH(bool, snippet);

        Article subject = article(u"subject"_s);
        // An author without the term, so that the plain body row can check that the name is added
        // to the field label.
        subject.author = u"林原"_s;
        QList<Topic> topics;
        if (place.startsWith(u"title"_s))
            subject.title = u"湿地的四季"_s;
        // With the title cleared, the article is shown under its address, and a match in the
        // address counts as one in the title.
        if (place == u"address"_s) {
            subject.title.clear();
            subject.sourceURL = u"https://example.org/湿地"_s;
        }
        // Six characters stand before the term, the comma included, which gives the offset 6 in
        // the evidence below. It goes into the second block, so the block id has to be right as
        // well.
        if (place.contains(u"body"_s))
            subject.blocks[1].text = u"春天的时候，湿地里的芦苇开始返青。"_s;
        if (place == u"body-anonymous"_s)
            subject.author.clear();
        if (place.contains(u"author"_s))
            subject.author = u"湿地研究组"_s;
        if (place == u"summary"_s)
            subject.summary = u"一篇关于湿地的长文"_s;
        if (place == u"point"_s)
            subject.points = {u"交通改变城市"_s, u"湿地需要保护"_s};
        if (place == u"note"_s)
            subject.personal = Personal {1, {}, false, false, u"想去看看湿地"_s, {}};
        // The personal note is there but lacks the term, so the search must go on to the notes of
        // the highlights.
        if (place == u"highlight"_s)
            subject.personal = Personal {1, {}, false, false, u"无关的笔记"_s, {Highlight {u"b0"_s, 0, u"这一段"_s, u"湿地"_s}}};
        QList<Article> articles {weakAnchor()};
        // For a topic row the subject article is left out, and the anchor is the only article
        // searched.
        if (place.startsWith(u"topic"_s)) {
            Topic found = topic(u"t1"_s, place == u"topic-name"_s ? u"concept"_s : u"person"_s);
            if (place == u"topic-name"_s)
                found.name = u"湿地保护"_s;
            if (place == u"topic-synthesis"_s)
                found.synthesis = u"候鸟依赖湿地越冬。"_s;
            if (place == u"topic-claim"_s) {
                found.kind = u"事件"_s;
                found.claims = {Claim {std::nullopt, u"湿地面积在减少"_s, {}}};
            }
            topics.append(found);
        } else {
            articles.append(subject);
        }

        BodySearchCache cache;
        const QList<LibraryHit> hits = LibrarySearch::search(term, articles, topics, &cache);
        // Exactly the anchor and the planted hit. A third one would mean that a builder's default
        // text matched, or that one article was reported twice.
        QCOMPARE(hits.size(), 2);
        // The position is the test of strength: strong hits come before the anchor, weak ones
        // after it.
        const LibraryHit &hit = primary ? hits[0] : hits[1];
        QCOMPARE(primary ? hits[1].id : hits[0].id, u"article-anchor"_s);
        QCOMPARE(hit.field, field);
        QCOMPARE(int(hit.target.kind()), kind);
        QCOMPARE(hit.snippet.isEmpty(), !snippet);
        QCOMPARE(hit.match, term);
        if (kind == int(LibraryHit::Target::Kind::Topic)) {
            QCOMPARE(hit.id, u"topic-t1"_s);
            QCOMPARE(hit.target.id(), u"t1"_s);
            QCOMPARE(hit.title, topics[0].name);
        } else {
            QCOMPARE(hit.id, u"article-subject"_s);
            QCOMPARE(hit.target.id(), u"subject"_s);
            // An article without a title goes by its source address.
            QCOMPARE(hit.title, subject.title.isEmpty() ? subject.sourceURL : subject.title);
        }
        if (kind == int(LibraryHit::Target::Kind::Passage)) {
            const Evidence expected {u"subject"_s, u"v-subject"_s, u"b1"_s, 6, term};
            QCOMPARE(hit.target.evidence(), expected);
        }
    }

    // Strong hits of articles, then of topics, then weak hits of articles, then of topics, each in
    // input order.
    void primaryBeforeSecondary()
    {
        // The input mixes weak and strong on purpose, and the weak topic comes before the strong
        // one. Sorting by strength alone would not do: within each group the order of the input
        // has to hold too.
        Article weakSummary = article(u"w1"_s);
        weakSummary.summary = u"湿地"_s;
        Article strongTitle = article(u"s1"_s);
        strongTitle.title = u"湿地"_s;
        Article weakBody = article(u"w2"_s);
        weakBody.blocks[0].text = u"湿地"_s;
        Article strongAuthor = article(u"s2"_s);
        strongAuthor.author = u"湿地观察"_s;
        Article nothing = article(u"n"_s);
        Topic weakTopic = topic(u"tw"_s);
        weakTopic.synthesis = u"湿地"_s;
        Topic strongTopic = topic(u"ts"_s);
        strongTopic.name = u"湿地"_s;
        const QList<LibraryHit> hits = LibrarySearch::search(term,
            {weakSummary, strongTitle, nothing, weakBody, strongAuthor}, {weakTopic, strongTopic}, nullptr);
        QCOMPARE(idsOf(hits),
            QStringList({u"article-s1"_s, u"article-s2"_s, u"topic-ts"_s, u"article-w1"_s, u"article-w2"_s,
                u"topic-tw"_s}));
    }

    void emptyVersionSkipsTheBody()
    {
        // A passage hit names the version it was found in, as the evidence in whereHitsLand shows.
        // Without a version the body is passed over, while the other fields, here a point, are
        // still searched.
        Article unversioned = article(u"a"_s);
        unversioned.versionId.clear();
        unversioned.blocks[0].text = u"湿地"_s;
        QVERIFY(LibrarySearch::search(term, {unversioned}, {}, nullptr).isEmpty());
        unversioned.points = {u"保护湿地"_s};
        const QList<LibraryHit> hits = LibrarySearch::search(term, {unversioned}, {}, nullptr);
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].field, u"观点"_s);
    }

    // A picture's caption is never a passage hit, but it is part of the joined body the cache tests.
    void imageCaptionCountsOnlyInTheCache()
    {
        // Five blocks, because shorter articles are searched without asking the cache. The cache
        // says yes on account of the caption, the search then finds no passage, and the hit falls
        // to the author.
        Article pictured = article(u"p"_s, 5);
        pictured.blocks[2] = block(u"img"_s, u"湿地航拍"_s, u"image"_s);
        pictured.author = u"湿地研究组"_s;
        BodySearchCache cache;
        QVERIFY(cache.mayContain(term, pictured));
        const QList<LibraryHit> hits = LibrarySearch::search(term, {pictured}, {}, &cache);
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].field, u"作者"_s);
        QCOMPARE(int(hits[0].target.kind()), int(LibraryHit::Target::Kind::Article));
        // Five blocks are joined by four line breaks, so the picture keeps its line in the joined
        // body.
        QCOMPARE(BodySearchCache::joinedBody(pictured).count(u'\n'), 4);
    }

    void shortArticlesBypassTheCache()
    {
        // The limit lies between four and five blocks: the body of the first article is searched
        // directly and leaves no entry, that of the second is joined and kept.
        Article four = article(u"four"_s, 4);
        four.blocks[3].text = u"湿地"_s;
        Article five = article(u"five"_s, 5);
        five.author = u"湿地研究组"_s;
        BodySearchCache cache;
        const QList<LibraryHit> hits = LibrarySearch::search(term, {four, five}, {}, &cache);
        // The article named five comes second in the input but leads here, since an author hit is
        // strong and a body hit weak.
        QCOMPARE(idsOf(hits), QStringList({u"article-five"_s, u"article-four"_s}));
        // The five-block body lacks the term: straight to the author.
        QCOMPARE(hits[0].field, u"作者"_s);
        QCOMPARE(int(hits[1].target.kind()), int(LibraryHit::Target::Kind::Passage));
        QVERIFY(!cache.holds(four));
        QVERIFY(cache.holds(five));
    }

    // The cache fails nothing when an entry is too large to keep.
    void oversizedBodyIsStillTested()
    {
        Article huge = article(u"huge"_s, 5);
        // Half the limit in characters of two bytes each already fills the limit, and the term
        // takes the text beyond it.
        huge.blocks[4].text = QString(BodySearchCache::totalCostLimit / 2, u'字') + u"湿地"_s;
        BodySearchCache cache;
        QVERIFY(cache.mayContain(term, huge));
        QVERIFY(!cache.holds(huge));
        // The answer has to be exact even when nothing is kept. A cache that simply said "maybe"
        // for such a body would pass the first check and fail this one.
        QVERIFY(!cache.mayContain(u"火星"_s, huge));
    }

    void snippetEllipses_data()
    {
        // The snippet keeps up to 20 clusters before the match and 42 after it. The rows sit on
        // both limits and one past each, alone and together, so that an ellipsis shows up exactly
        // where something was cut off.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("20 and 42: none") << 20 << 42;
        QTest::newRow("21 and 43: both") << 21 << 43;
        QTest::newRow("21 and 42") << 21 << 42;
        QTest::newRow("20 and 43") << 20 << 43;
        QTest::newRow("30 and 68") << 30 << 68;
        QTest::newRow("nothing around") << 0 << 0;
    }

    void snippetEllipses()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        const QString head = clusters(before);
        // One cluster too many is made and the first, a plain character, cut off again. The text
        // after the match thus starts with a decomposed letter, and its count is still exactly
        // `after`; for 0 it is empty.
        const QString tail = clusters(after + 1).sliced(clusters(1).size()); // starts on another piece
        const QString text = head + term + tail;
        const std::optional<LibrarySearch::Match> found = LibrarySearch::lookup(FoldedTerm(term), text);
        QVERIFY(found);
        // With 21 clusters before the term, the first is dropped and an ellipsis takes its place;
        // with 20, all are kept and there is none. The same goes for 42 and 43 behind it.
        const QString expected = (before > 20 ? u"…"_s : QString()) + UnicodeText::graphemeSuffix(head, 20) + term
            + UnicodeText::graphemePrefix(tail, 42) + (after > 42 ? u"…"_s : QString());
        QCOMPARE(found->snippet, expected);
        QCOMPARE(found->match, term);
        // The offset counts from the start of the text, not of the snippet, in Unicode scalars
        // after NFC. Twenty clusters of head are 28 scalars, since the decomposed letter shrinks
        // to one while the emoji and the flag keep two each.
        QCOMPARE(found->offset, qint64(UnicodeText::scalarCount(UnicodeText::nfc(head))));
    }

    void offsetCountsNfcScalars_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("offset");
        // Stored as e and a combining accent, the word has five code points and the space makes
        // six, but NFC joins the accent to its letter and gives 5. The composed spelling in the
        // next row must give the same number.
        QTest::newRow("decomposed letter") << u"Cafe\u0301 湿地"_s << qint64(5);
        QTest::newRow("composed letter") << u"Café 湿地"_s << qint64(5);
        // The three jamo compose to one syllable, which with the space makes 2.
        QTest::newRow("conjoining jamo") << u"\u1100\u1161\u11A8 湿地"_s << qint64(2);
        // One scalar, though it takes two UTF-16 units in a QString.
        QTest::newRow("emoji") << u"😀湿地"_s << qint64(1);
        QTest::newRow("start") << u"湿地"_s << qint64(0);
    }

    void offsetCountsNfcScalars()
    {
        QFETCH(QString, text);
        QFETCH(qint64, offset);
        Article subject = article(u"a"_s);
        subject.blocks[1].text = text;
        const QList<LibraryHit> hits = LibrarySearch::search(term, {subject}, {}, nullptr);
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].target.evidence().offset, offset);
        QCOMPARE(hits[0].target.evidence().blockId, u"b1"_s);
    }

    void folding_data()
    {
        // The match column holds the spelling found in the title, not that of the term: the hit
        // must quote the text as it stands, with its width, case and accents.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("match"); // empty: no hit
        QTest::newRow("full-width term") << u"ai 写作"_s << u"ＡＩ"_s << u"ai"_s;
        QTest::newRow("full-width text") << u"ＡＩ 写作"_s << u"ai"_s << u"ＡＩ"_s;
        QTest::newRow("composed café") << u"Café 地图"_s << u"cafe"_s << u"Café"_s;
        QTest::newRow("decomposed café") << u"Cafe\u0301 地图"_s << u"cafe"_s << u"Cafe\u0301"_s;
        QTest::newRow("accented term") << u"CAFE 地图"_s << u"Café"_s << u"CAFE"_s;
        QTest::newRow("half-width katakana") << u"テスト入门"_s << u"ﾃｽﾄ"_s << u"テスト"_s;
        // Folding does not turn the sharp s into a double s, so these two spellings do not meet.
        QTest::newRow("sharp s stays apart") << u"straße"_s << u"STRASSE"_s << QString();
        QTest::newRow("trimmed term") << u"城市湿地"_s << u"  湿地\n"_s << u"湿地"_s;
        QTest::newRow("ideographic spaces trimmed") << u"城市湿地"_s << u"　湿地　"_s << u"湿地"_s;
        QTest::newRow("syllable finds conjoining jamo") << u"\u1100\u1161\u1107\u1161\u11BC 수선"_s << u"가방"_s
                                                         << u"\u1100\u1161\u1107\u1161\u11BC"_s;
        // The other way round: two jamo in the term compose to the first syllable of the title,
        // and the match is that syllable alone.
        QTest::newRow("conjoining jamo find the syllable") << u"가방 수선"_s << u"\u1100\u1161"_s << u"가"_s;
    }

    void folding()
    {
        // The fetched term hides the constant of the same name at the top.
        QFETCH(QString, title);
        QFETCH(QString, term);
        QFETCH(QString, match);
        Article subject = article(u"a"_s);
        subject.title = title;
        const QList<LibraryHit> hits = LibrarySearch::search(term, {subject}, {}, nullptr);
        QCOMPARE(hits.size(), match.isEmpty() ? 0 : 1);
        if (!match.isEmpty())
            QCOMPARE(hits[0].match, match);
    }

    void termsThatFindNothing_data()
    {
        QTest::addColumn<QString>("term");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces and line breaks") << u" \n\t \r\n"_s;
        QTest::newRow("ideographic spaces") << u"\u3000\u3000"_s;
        // Accents are dropped in folding, so a term that is nothing but an accent folds to an
        // empty one. It must not match everywhere.
        QTest::newRow("lone combining mark") << u"\u0301"_s;
    }

    void termsThatFindNothing()
    {
        QFETCH(QString, term);
        // Every text holds spaces and accents.
        Article subject = article(u"a"_s);
        // The title has a combining accent, a plain space and an ideographic one, so a term used
        // without trimming and folding would be found in it.
        subject.title = u"Cafe\u0301 和 湿地　笔记"_s;
        Topic any = topic(u"t"_s);
        any.name = u"e\u0301 \u3000"_s;
        QVERIFY(LibrarySearch::search(term, {subject}, {any}, nullptr).isEmpty());
    }

    void cancellingPartWayGivesNothing()
    {
        // All six articles match, so hits have already been collected when the search is stopped,
        // and they have to be thrown away.
        QList<Article> articles;
        for (int i = 0; i < 6; ++i) {
            Article each = article(QString::number(i), 3);
            each.title = u"湿地 "_s + QString::number(i);
            articles.append(each);
        }
        int polls = 0;
        // The first three polls answer no and the fourth yes. The count of 4 below shows that the
        // search does not ask again after a yes.
        const QList<LibraryHit> hits
            = LibrarySearch::search(term, articles, {}, nullptr, [&polls] { return ++polls > 3; });
        QVERIFY(hits.isEmpty());
        QCOMPARE(polls, 4);
        // The control: the same search finds all six when it is never cancelled, so the empty list
        // above is due to the cancelling.
        QCOMPARE(LibrarySearch::search(term, articles, {}, nullptr, [] { return false; }).size(), 6);
    }

    // Two searches racing on one cold cache both find what one search alone finds.
    void concurrentSearchesShareOneCache()
    {
        const Snapshot library = LibraryGenerator().snapshot(400, 12, 40);
        // Searched without a cache, so the expected hits cannot be coloured by the thing under
        // test. The check for more than ten keeps the comparison from passing on a nearly empty
        // list.
        const QList<LibraryHit> alone = LibrarySearch::search(u"真实价格"_s, library.articles, library.topics, nullptr);
        QVERIFY(alone.size() > 10);
        auto cache = std::make_shared<BodySearchCache>();
        // A pool of its own with two threads. The race needs both at once: with a single thread
        // the first search would spin for ever, waiting for a second that never starts.
        QThreadPool pool;
        pool.setMaxThreadCount(2);
        std::atomic<int> ready {0};
        // Each search reports itself and then spins until the other has done so, which makes both
        // meet the cache while it is still empty. The library and the cache are declared before
        // the pool, whose destructor waits for its threads, so the references outlive the
        // searches.
        auto race = [&] {
            ++ready;
            while (ready.load() < 2) { }
            return LibrarySearch::search(u"真实价格"_s, library.articles, library.topics, cache.get());
        };
        QFuture<QList<LibraryHit>> first = QtConcurrent::run(&pool, race);
        QFuture<QList<LibraryHit>> second = QtConcurrent::run(&pool, race);
        QCOMPARE(first.result(), alone);
        QCOMPARE(second.result(), alone);
        // Shows that the searches really went through the cache and did not pass it by.
        QVERIFY(cache->holds(library.articles.first()));
    }

    // The asynchronous form: the same hits off the main thread, nothing once cancelled.
    void findRunsTheSearchAndHonoursCancel()
    {
        const Snapshot library = LibraryGenerator().snapshot(50, 8, 10);
        auto cache = std::make_shared<BodySearchCache>();
        // Must not be empty, or the cancelled search below would prove nothing by finding nothing.
        const QList<LibraryHit> expected = LibrarySearch::search(term, library.articles, library.topics, nullptr);
        QVERIFY(!expected.isEmpty());
        CancelToken open;
        QCOMPARE(TaskWaiter::wait(LibrarySearch::find(term, library.articles, library.topics, cache, open)), expected);
        CancelToken cancelled;
        // Cancelled before the search is even started. All other arguments are the same as above,
        // so only the token can explain the empty result.
        cancelled.cancel();
        QVERIFY(TaskWaiter::wait(LibrarySearch::find(term, library.articles, library.topics, cache, cancelled)).isEmpty());
    }
};

// The QCoreApplication made here gives the waits in findRunsTheSearchAndHonoursCancel an event
// loop to run on.
QTEST_GUILESS_MAIN(TestLibrarySearch)
#include "tst_librarysearch.moc"
