/*
 * Reads the library bundled as the resource :/sample.json and checks its content. Each test
 * decodes its own Snapshot and walks it, so the tests share no state and can run in any order. Ids
 * are gathered into sets to catch duplicates, and references are followed back to the article,
 * block or topic they name. Quotes are checked through a data-driven pair: one function turns each
 * anchor into a table row, and the other looks up that row's block and compares the text at its
 * offset.
 */
#include "Core/Json.h"
#include "Library/Snapshot.h"
#include "Core/UnicodeText.h"

#include <QFile>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

// The sample library is the first thing a new user reads, so every quote it anchors must stand in
// its block exactly where it claims to, and every reference must lead somewhere.
class TestSampleLibrary : public QObject
{
    Q_OBJECT

private:
    // A missing resource aborts the whole run, because QVERIFY expands to a plain return and
    // cannot be used in a function that returns a value.
    static Snapshot load()
    {
        QFile file(u":/sample.json"_s);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("the sample library resource is missing");
        return Json::decode<Snapshot>(file.readAll());
    }

    // The result points into the snapshot passed in, so the caller keeps that snapshot in a
    // variable for as long as it uses the pointer. An unknown id gives null.
    static const Article *findArticle(const Snapshot &snapshot, const QString &id)
    {
        for (const Article &article : snapshot.articles)
            if (article.id == id)
                return &article;
        return nullptr;
    }

    // Block ids are looked up within one article, since they are only required to be unique there.
    // The pointer lives as long as the article does.
    static const ArticleBlock *findBlock(const Article &article, const QString &id)
    {
        for (const ArticleBlock &block : article.blocks)
            if (block.id == id)
                return &block;
        return nullptr;
    }

private Q_SLOTS:
    void decodesStrictly()
    {
        // Opened here rather than through load(), so that a missing resource fails this one test
        // instead of aborting.
        QFile file(u":/sample.json"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Snapshot snapshot = Json::decode<Snapshot>(file.readAll());
        QVERIFY(snapshot.articles.size() >= 6);
        QVERIFY(!snapshot.topics.isEmpty());
        QVERIFY(!snapshot.progress.isEmpty());
    }

    void articlesAreCompleteAndLocal()
    {
        const Snapshot snapshot = load();
        QSet<QString> ids;
        QSet<QString> kinds;
        // Dates are compared as text, which gives time order only while they share one format. The
        // comparison is strict, so two articles with the same createdAt fail.
        QString previousCreatedAt;
        for (const Article &article : snapshot.articles) {
            QVERIFY2(!ids.contains(article.id), qPrintable(article.id));
            ids.insert(article.id);
            QCOMPARE(article.status.text(), u"ready"_s);
            QVERIFY(!article.title.isEmpty());
            QVERIFY(!article.versionId.isEmpty());
            QVERIFY(!article.summary.isEmpty());
            // Nothing in the sample needs a download.
            QCOMPARE(article.coverURL, QString());
            // Newest first, as the lists show them.
            if (!previousCreatedAt.isEmpty())
                QVERIFY(article.createdAt < previousCreatedAt);
            previousCreatedAt = article.createdAt;

            // Renewed for each article, whereas kinds above collects over the whole library.
            QSet<QString> blockIds;
            qsizetype scalars = 0;
            for (const ArticleBlock &block : article.blocks) {
                QVERIFY2(!blockIds.contains(block.id), qPrintable(article.id + u' ' + block.id));
                blockIds.insert(block.id);
                QVERIFY(block.kind != "image"_L1);
                QCOMPARE(block.assetURL, QString());
                QVERIFY(!block.text.isEmpty());
                // The stored text must already be in NFC, so that an offset counted in the
                // normalized text also fits the text as stored.
                QCOMPARE(UnicodeText::nfc(block.text), block.text);
                kinds.insert(block.kind);
                scalars += UnicodeText::scalarCount(block.text);
            }
            QVERIFY2(scalars >= 500, qPrintable(article.id));
        }
        // The kinds may be spread over several articles; no single article has to hold all six.
        for (const auto kind : {"heading"_L1, "paragraph"_L1, "quote"_L1, "code"_L1, "list"_L1, "ordered-list"_L1})
            QVERIFY2(kinds.contains(kind), qPrintable(QString(kind)));
    }

    void topicsAreOfBothKinds()
    {
        const Snapshot snapshot = load();
        QSet<QString> ids;
        QSet<QString> kinds;
        int mentions = 0;
        for (const Topic &topic : snapshot.topics) {
            QVERIFY(!ids.contains(topic.id));
            ids.insert(topic.id);
            kinds.insert(topic.kind);
            QVERIFY(!topic.name.isEmpty());
            QVERIFY(!topic.synthesis.isEmpty());
            QVERIFY(!topic.claims.isEmpty());
            mentions += int(topic.mentions.size());
        }
        QVERIFY(kinds.contains(u"person"_s));
        QVERIFY(kinds.contains(u"concept"_s));
        QVERIFY(mentions > 0);
        // This needs a second pass: a claim may name a topic that comes later in the list, and ids
        // is complete only after the first loop. A claim without related topics counts as an empty
        // list.
        for (const Topic &topic : snapshot.topics)
            for (const Claim &claim : topic.claims)
                for (const QString &related : claim.relatedTopicIDs.value_or(QList<QString>()))
                    QVERIFY2(ids.contains(related), qPrintable(topic.id + u" -> "_s + related));
    }

    // Makes one row per anchor, so a failure names the very quote that moved, for example "<topic
    // id> claim 0 evidence 1".
    void quotesStandAtTheirOffsets_data()
    {
        QTest::addColumn<QString>("articleId");
        QTest::addColumn<QString>("versionId");
        QTest::addColumn<QString>("blockId");
        // QTest does not convert between column types, so this has to be the exact type of the
        // offset streamed in below.
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("quote");

        const Snapshot snapshot = load();
        auto add = [](const QString &name, const Evidence &e) {
            QTest::newRow(qPrintable(name)) << e.articleId << e.versionId << e.blockId << e.offset << e.quote;
        };
        for (const Topic &topic : snapshot.topics) {
            for (int i = 0; i < topic.evidence.size(); ++i)
                add(u"%1 evidence %2"_s.arg(topic.id).arg(i), topic.evidence.at(i));
            for (int i = 0; i < topic.mentions.size(); ++i)
                add(u"%1 mention %2"_s.arg(topic.id).arg(i), topic.mentions.at(i));
            for (int c = 0; c < topic.claims.size(); ++c) {
                QVERIFY(!topic.claims.at(c).evidence.isEmpty());
                for (int i = 0; i < topic.claims.at(c).evidence.size(); ++i)
                    add(u"%1 claim %2 evidence %3"_s.arg(topic.id).arg(c).arg(i), topic.claims.at(c).evidence.at(i));
            }
        }
        int highlights = 0;
        int notes = 0;
        for (const Article &article : snapshot.articles) {
            if (!article.personal)
                continue;
            // Notes on articles and on highlights go into one count: an article with its own note
            // and two annotated highlights adds 3.
            notes += !article.personal->note.isEmpty();
            for (int i = 0; i < article.personal->highlights.size(); ++i) {
                const Highlight &h = article.personal->highlights.at(i);
                ++highlights;
                notes += !h.note.isEmpty();
                // A highlight is stored under its article, so the row takes the article and
                // version ids from there.
                add(u"%1 highlight %2"_s.arg(article.id).arg(i),
                    Evidence {article.id, article.versionId, h.blockId, h.offset, h.quote});
            }
        }
        QVERIFY(highlights >= 3);
        QVERIFY(notes >= 3);
    }

    void quotesStandAtTheirOffsets()
    {
        QFETCH(QString, articleId);
        QFETCH(QString, versionId);
        QFETCH(QString, blockId);
        QFETCH(qint64, offset);
        QFETCH(QString, quote);

        const Snapshot snapshot = load();
        const Article *article = findArticle(snapshot, articleId);
        QVERIFY2(article, qPrintable(articleId));
        QCOMPARE(article->versionId, versionId);
        const ArticleBlock *block = findBlock(*article, blockId);
        QVERIFY2(block, qPrintable(blockId));
        // An empty quote would match at any offset, so it is ruled out before the comparison.
        QVERIFY(!quote.isEmpty());
        const QString text = UnicodeText::nfc(block->text);
        const QString nfcQuote = UnicodeText::nfc(quote);
        QVERIFY(offset >= 0);
        // Offset and length count Unicode scalars, not QString's UTF-16 units. A quote of 4
        // scalars at offset 10 must equal scalars 10 to 13 of the block.
        QCOMPARE(UnicodeText::scalarSlice(text, offset, UnicodeText::scalarCount(nfcQuote)), nfcQuote);
    }

    void progressPointsIntoItsArticle()
    {
        const Snapshot snapshot = load();
        // An article may have at most one reading position.
        QSet<QString> seen;
        for (const ReadingProgress &progress : snapshot.progress) {
            QVERIFY(!seen.contains(progress.articleId));
            seen.insert(progress.articleId);
            const Article *article = findArticle(snapshot, progress.articleId);
            QVERIFY2(article, qPrintable(progress.articleId));
            QCOMPARE(progress.versionId, article->versionId);
            const ArticleBlock *block = findBlock(*article, progress.blockId);
            QVERIFY(block);
            QVERIFY(progress.offset >= 0);
            // The end of the block is a valid position: in a block of 20 scalars, offsets 0 to 20
            // pass.
            QVERIFY(progress.offset <= UnicodeText::scalarCount(UnicodeText::nfc(block->text)));
        }
    }
};

// No widgets are used, so a QCoreApplication is enough and no display is needed. The moc file is
// included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSampleLibrary)
#include "tst_samplelibrary.moc"
