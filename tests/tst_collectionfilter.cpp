/*
 * Checks which articles a CollectionFilter includes, when two filters mean the same folder, which
 * folder names a list of articles offers, and which filters outlive a change of that list. Two
 * helpers build articles that differ only in their personal layer, and the tests hand them
 * straight to the filter, with no store or window between. Table-driven tests take their rows from
 * the _data function of the same name, so each QFETCH must repeat a column's name and type
 * exactly.
 */
#include "Library/CollectionFilter.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(CollectionFilter)
Q_DECLARE_METATYPE(std::optional<Personal>)

namespace {
// The id is the same for each article built here, so lists of them differ only in the personal
// layer.
Article articleWith(std::optional<Personal> personal)
{
    Article article;
    article.id = u"a"_s;
    article.personal = std::move(personal);
    return article;
}

// Highlights are numbered 0 to highlights - 1 within one block, so that they differ from each
// other. The default of 0 leaves the list empty.
Personal layer(const QString &folder, bool archived, bool trashed, const QString &note = {}, int highlights = 0)
{
    Personal personal;
    personal.folder = folder;
    personal.archived = archived;
    personal.trashed = trashed;
    personal.note = note;
    for (int i = 0; i < highlights; ++i)
        personal.highlights.append(Highlight {u"b1"_s, i, u"引文"_s});
    return personal;
}
} // namespace

class TestCollectionFilter : public QObject
{
    Q_OBJECT

private slots:
    void includes_data()
    {
        QTest::addColumn<std::optional<Personal>>("personal");
        // Membership in folder("研究"), active, notes, archived, trash, and isActive.
        QTest::addColumn<QList<bool>>("expected");
        QTest::newRow("no personal layer")
            << std::optional<Personal>() << QList<bool> {false, true, false, false, false, true};
        // Trash wins over the rest: the layer is also archived, filed and annotated, yet only the
        // trash filter may take it.
        QTest::newRow("trashed, archived and filed") << std::optional(layer(u"研究"_s, true, true, u"笔记"_s, 1))
                                                     << QList<bool> {false, false, false, false, true, false};
        // Folder and archive overlap: an archived article stays in its folder's collection while
        // it leaves the active one.
        QTest::newRow("archived in a folder")
            << std::optional(layer(u"研究"_s, true, false)) << QList<bool> {true, false, false, true, false, false};
        // A single highlight is enough for the notes collection; the next row shows the same for a
        // note without highlights.
        QTest::newRow("one highlight, empty note") << std::optional(layer(QString(), false, false, QString(), 1))
                                                   << QList<bool> {false, true, true, false, false, true};
        QTest::newRow("note only") << std::optional(layer(QString(), false, false, u"想法"_s))
                                   << QList<bool> {false, true, true, false, false, true};
        // A layer with nothing set must give the same answers as no layer at all, so this row
        // repeats the first one's expectations.
        QTest::newRow("empty layer") << std::optional(Personal {})
                                     << QList<bool> {false, true, false, false, false, true};
    }

    void includes()
    {
        QFETCH(std::optional<Personal>, personal);
        QFETCH(QList<bool>, expected);
        const Article article = articleWith(personal);
        // The order must follow the first five entries of `expected`, which the loop reads by the
        // same index; the sixth entry belongs to isActive.
        const QList<CollectionFilter> filters = {CollectionFilter::folder(u"研究"_s), CollectionFilter::active(),
            CollectionFilter::notes(), CollectionFilter::archived(), CollectionFilter::trash()};
        for (int i = 0; i < filters.size(); ++i)
            QVERIFY2(filters[i].includes(article) == expected[i], qPrintable(filters[i].title()));
        QCOMPARE(article.isActive(), expected[5]);
        QCOMPARE(article.folderName(), personal ? personal->folder : QString());
    }

    void folderMatchesCanonicallyEquivalentNames()
    {
        const Article article = articleWith(layer(u"caf\u00E9"_s, false, false));
        // The article's name holds é as one code point, the filter's as e plus a combining accent.
        // The next check shows that the accent itself still counts.
        QVERIFY(CollectionFilter::folder(u"cafe\u0301"_s).includes(article));
        QVERIFY(!CollectionFilter::folder(u"cafe"_s).includes(article));
    }

    // The same collection as the user means it: a folder named in another normal form is the same
    // folder; case and spelling otherwise count, and a folder is never a fixed collection.
    void equivalence_data()
    {
        QTest::addColumn<CollectionFilter>("a");
        QTest::addColumn<CollectionFilter>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("NFD and NFC") << CollectionFilter::folder(u"Cafe\u0301"_s)
                                     << CollectionFilter::folder(u"Caf\u00e9"_s) << true;
        QTest::newRow("letter case") << CollectionFilter::folder(u"R&D"_s) << CollectionFilter::folder(u"r&d"_s) << false;
        QTest::newRow("fixed") << CollectionFilter::archived() << CollectionFilter::archived() << true;
        QTest::newRow("folder named as a fixed one")
            << CollectionFilter::folder(u"已归档"_s) << CollectionFilter::archived() << false;
    }

    void equivalence()
    {
        QFETCH(CollectionFilter, a);
        QFETCH(CollectionFilter, b);
        QFETCH(bool, same);
        QCOMPARE(a.isEquivalent(b), same);
        // Asked both ways round, since an equivalence must be symmetric.
        QCOMPARE(b.isEquivalent(a), same);
    }

    void folders()
    {
        QList<Article> articles;
        // Four filed articles give two names: the repeated b is merged, the empty name is dropped
        // and the rest is sorted. The two articles added below, one without a layer and one in the
        // trash, must add nothing.
        for (const QString &folder : {u"b"_s, QString(), u"a"_s, u"b"_s})
            articles.append(articleWith(layer(folder, false, false)));
        articles.append(articleWith(std::nullopt));
        articles.append(articleWith(layer(u"only-trashed"_s, false, true)));
        QCOMPARE(CollectionFilter::folders(articles), (QList<QString> {u"a"_s, u"b"_s}));

        // A trashed article's folder is offered when an article outside the trash uses it too.
        articles.append(articleWith(layer(u"only-trashed"_s, true, false)));
        QCOMPARE(CollectionFilter::folders(articles), (QList<QString> {u"a"_s, u"b"_s, u"only-trashed"_s}));
    }

    void foldersSortByCodePointAndMergeEquivalentNames()
    {
        QList<Article> articles;
        // U+1F4DA is stored in UTF-16 as a surrogate pair starting with D83D, which is below FF5E.
        // Comparing code units would put it before U+FF5E; comparing code points puts it last, as
        // expected here. Of the two equivalent café names the one met first, the decomposed one,
        // is kept.
        for (const QString &folder : {u"\U0001F4DA书单"_s, u"\uFF5E随笔"_s, u"cafe\u0301"_s, u"caf\u00E9"_s})
            articles.append(articleWith(layer(folder, false, false)));
        QCOMPARE(CollectionFilter::folders(articles),
            (QList<QString> {u"cafe\u0301"_s, u"\uFF5E随笔"_s, u"\U0001F4DA书单"_s}));
    }

    void validated()
    {
        const QList<QString> folders = {u"a"_s};
        // A folder filter survives only while its name is in the list; a fixed one passes whatever
        // the list holds, even an empty one.
        QCOMPARE(CollectionFilter::folder(u"a"_s).validated(folders), std::optional(CollectionFilter::folder(u"a"_s)));
        QCOMPARE(CollectionFilter::folder(u"b"_s).validated(folders), std::nullopt);
        for (const CollectionFilter &fixed : {CollectionFilter::active(), CollectionFilter::notes(),
                 CollectionFilter::archived(), CollectionFilter::trash()})
            QCOMPARE(fixed.validated(folders), std::optional(fixed));
        QCOMPARE(CollectionFilter::trash().validated({}), std::optional(CollectionFilter::trash()));
    }

    void titlesAndIdentity()
    {
        QCOMPARE(CollectionFilter::active().title(), u"未归档"_s);
        QCOMPARE(CollectionFilter::notes().title(), u"划线与笔记"_s);
        QCOMPARE(CollectionFilter::archived().title(), u"已归档"_s);
        QCOMPARE(CollectionFilter::trash().title(), u"回收站"_s);
        QCOMPARE(CollectionFilter::folder(u"研究"_s).title(), u"研究"_s);
        QVERIFY(CollectionFilter::folder(u"a"_s) != CollectionFilter::folder(u"b"_s));
        // A folder filter with an empty name must not pass for the active collection.
        QVERIFY(CollectionFilter::folder(QString()) != CollectionFilter::active());
        // Equal filters must hash alike, or lookups in a QHash or QSet would miss them.
        QCOMPARE(qHash(CollectionFilter::folder(u"a"_s)), qHash(CollectionFilter::folder(u"a"_s)));
    }
};

QTEST_GUILESS_MAIN(TestCollectionFilter)
#include "tst_collectionfilter.moc"
