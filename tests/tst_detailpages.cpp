// The topic page and the capture status page, on their shared frame, with the real store against
// the fake reading service where the store takes part; the three empty states.
#include "ContrastRatio.h"
#include "Detail/ArticleStatusView.h"
#include "Detail/EmptyStateView.h"
#include "Detail/EvidenceLinkButton.h"
#include "Detail/QuoteRow.h"
#include "Detail/RowOrColumn.h"
#include "Detail/SelectableText.h"
#include "Detail/SymbolLabel.h"
#include "Detail/TopicDetail.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "PaintedText.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Views/Article/ArticlePresentation.h"
#include "Views/Controls/TrailingIconButton.h"
#include "Views/Theme/Appearance.h"
#include "WidgetGrabs.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
// The fixture below is built with this one value, so every test that starts the service runs under
// the same token.
const QString token = u"test-token"_s;

// The aggregate is filled by position, so the order of the members matters. The article and block
// ids come back in the object names of the quote rows: the mention of a2 in block b1 is looked up
// as "evidence-a2-b1".
Evidence quote(const QString &articleId, const QString &blockId, const QString &text)
{
    return Evidence {articleId, u"v1"_s, blockId, 0, text};
}

// The id also goes into the source address, so two articles made here differ in their address even
// under one title. Author and title matter to the tests that compare a label with
// ArticlePresentation::shortSource.
Article article(const QString &id, const QString &title, const QString &status = u"ready"_s)
{
    return TestArticle(id)
        .title(title)
        .author(u"林溪"_s)
        .source(u"https://example.org/"_s + id)
        .status(status)
        .createdAt(u"2026-12-01T08:00:00Z"_s)
        .paragraphs({u"第一段正文。"_s});
}

// Claims, synthesis, evidence and mentions stay empty, which makes this the starting point for
// tests that need a page with one part and nothing else.
Topic topic(const QString &id, const QString &name)
{
    Topic value;
    value.id = id;
    value.name = name;
    value.kind = u"concept"_s;
    return value;
}

// A topic of every part: two claims (the first with three evidence buttons and related topics),
// a synthesis the claims hide, quotes and mentions.
Topic fullTopic()
{
    Topic value = topic(u"t1"_s, u"城市更新"_s);
    value.synthesis = u"这段综合不应出现在页面上。"_s;
    Claim first;
    first.text = u"旧城改造要先留住居民，再谈建筑。"_s;
    // Article a1 is in libraryArticles and "gone" is not. The first button therefore takes its
    // label from the article, while the second and third fall back to the numbered labels 1.2 and
    // 1.3.
    first.evidence = {quote(u"a1"_s, u"b1"_s, u"留住居民"_s), quote(u"gone"_s, u"b2"_s, u"先谈人"_s),
        quote(u"gone"_s, u"b3"_s, u"再谈楼"_s)};
    // The list mixes the topic's own id, an id no topic has, a duplicate t3, and t3 ahead of t2.
    // relatedTopics expects t2 and then t3 from it, which neither the claim's order nor a plain
    // copy would give.
    first.relatedTopicIDs = QList<QString> {u"t1"_s, u"unknown"_s, u"t3"_s, u"t2"_s, u"t3"_s};
    Claim second;
    second.text = u"<b>粗</b>的说法也照原样显示。"_s;
    second.evidence = {quote(u"gone"_s, u"b4"_s, u"<b>粗</b>"_s)};
    value.claims = {first, second};
    // The second quote is both from an absent article and full of markup, so one row serves the
    // generic source text and the literal display of tags.
    value.evidence = {quote(u"a1"_s, u"b1"_s, u"留住居民，是更新的第一步。"_s), quote(u"gone"_s, u"b9"_s, u"<b>粗</b>"_s)};
    value.mentions = {quote(u"a2"_s, u"b1"_s, u"顺带提到了城市更新。"_s)};
    return value;
}

// The page's own topic t1 stands between its two neighbours, and t2 comes before t3, the reverse
// of the order in the claim's ids. That difference is what lets a test tell library order from
// claim order.
QList<Topic> libraryTopics()
{
    Topic self = fullTopic();
    return {topic(u"t2"_s, u"社区营造"_s), self, topic(u"t3"_s, u"公共空间"_s)};
}

// The order is relied on by index: at(1) is a2, the source of the mention, and the entry at 2 is
// a3, which fullTopic never quotes and rebuildsOnlyOnChange quotes itself.
QList<Article> libraryArticles()
{
    return {article(u"a1"_s, u"老城区的更新之路"_s), article(u"a2"_s, u"街道与人"_s), article(u"a3"_s, u"无关的文章"_s)};
}

template<class T>
QList<T *> visibleChildren(QWidget &page)
{
    QList<T *> result;
    for (T *child : page.findChildren<T *>())
        if (child->isVisibleTo(&page))
            result.append(child);
    return result;
}

// Tool tips are read the way a rich text tip would be displayed. A quote "<b>粗</b>" that was
// escaped comes back with its tags, while an unescaped one would come back as "粗", so comparing
// the result with the quote proves the escaping.
QString plainToolTip(const QWidget &widget)
{
    return QTextDocumentFragment::fromHtml(widget.toolTip()).toPlainText();
}
} // namespace

// The topic tests build a page from plain values, find its parts by object name and compare texts,
// geometry and emitted signals. The status tests do the same with a null store, or with the
// fixture's store and service where messages and retries take part. Pages that use the store are
// declared after startService and are gone before cleanup stops the fixture. The appearance is
// shared by the whole process, so a test that switches it affects those that follow.
class TestDetailPages : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture {token};
    // These two are references to the fixture's pointers, not to the objects they hold, so they
    // follow whatever the fixture puts there on each start. They must stay below m_fixture, since
    // members are initialised in order of declaration.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;

    // Returns a shown page that the caller owns. Activated evidence and topic ids are appended to
    // the given lists; a null list drops them. The handlers keep the bare pointers, so a list has
    // to outlive the page's last signal, which the tests ensure by declaring it first.
    std::unique_ptr<TopicDetail> topicPage(const Topic &shown, QList<Evidence> *evidence = nullptr,
        QList<QString> *topics = nullptr, int width = 800)
    {
        auto page = std::make_unique<TopicDetail>(shown, libraryArticles(), libraryTopics());
        connect(page.get(), &TopicDetail::evidenceActivated, this, [evidence](const Evidence &entry) {
            if (evidence)
                evidence->append(entry);
        });
        connect(page.get(), &TopicDetail::topicActivated, this, [topics](const QString &id) {
            if (topics)
                topics->append(id);
        });
        page->resize(width, 900);
        page->show();
        // Showing the page leaves layout work in the event queue. Handling it here lets callers
        // read geometry and scroll ranges straight away.
        QCoreApplication::processEvents();
        return page;
    }

    // Makes the service keep back its answer to a retry until release() is called. It has to be
    // set before the click that sends the retry, and the path is fixed to a1, so the failing
    // article must carry that id.
    void holdRetry()
    {
        FakeReadingService::Knob knob;
        knob.method = "POST";
        knob.path = "/v1/captures/a1/retry";
        knob.hold = true;
        m_service->addKnob(knob);
    }

    // The store has the articles only after a refresh from the service, so the refresh is waited
    // for and the count compared. After that, tests can take articles from the store by index.
    void startService(const QList<Article> &articles)
    {
        QVERIFY(m_fixture.start(Snapshot {1, articles, {}, {}}));
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->articles().size(), articles.size());
    }

private slots:
    // Test mode comes first so that standard paths point to the test locations before anything
    // asks for them. The light mode is set before install, which gives all tests the same starting
    // appearance whatever the system uses.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.caches.isValid());
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().install();
    }

    // Qt Test runs this after each test function and each data row, also when a check ended the
    // test early. It runs after tests that never started the service as well, so stop() has to
    // cope with a fixture at rest.
    void cleanup() { m_fixture.stop(); }

    // --- Topic page ---

    void synthesisForms_data()
    {
        // The button names are listed in sorted order because the test sorts what it finds before
        // comparing. A new row must keep to that.
        QTest::addColumn<bool>("claims");
        QTest::addColumn<QString>("synthesis");
        QTest::addColumn<bool>("heading");
        QTest::addColumn<bool>("synthesisShown");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("claims hide the synthesis") << true << u"综合文字"_s << true << false
                                                   << QStringList {u"claim-0-evidence-0"_s, u"claim-0-evidence-1"_s,
                                                          u"claim-0-evidence-2"_s, u"claim-1-evidence-0"_s};
        // The two buttons stand for the two entries in the topic's own evidence, numbered as if
        // they belonged to a first claim.
        QTest::newRow("synthesis with the topic's evidence as buttons")
            << false << u"综合文字"_s << true << true
            << QStringList {u"claim-0-evidence-0"_s, u"claim-0-evidence-1"_s};
        // The topic still has its evidence in this row. Without a synthesis it yields no buttons,
        // only the quote rows that other tests look at.
        QTest::newRow("neither: no heading") << false << QString() << false << false << QStringList();
    }

    // Claims or synthesis under "综合"; the topic's evidence shows twice without claims, as buttons
    // numbered under claim 0 and as quotes.
    void synthesisForms()
    {
        QFETCH(bool, claims);
        QFETCH(QString, synthesis);
        QFETCH(bool, heading);
        QFETCH(bool, synthesisShown);
        QFETCH(QStringList, buttons);
        Topic shown = fullTopic();
        shown.synthesis = synthesis;
        if (!claims)
            shown.claims.clear();
        auto page = topicPage(shown);
        QCOMPARE(bool(page->findChild<QLabel *>(u"topic-synthesis-heading"_s)), heading);
        QCOMPARE(bool(page->findChild<SelectableText *>(u"topic-synthesis"_s)), synthesisShown);
        for (SelectableText *text : page->findChildren<SelectableText *>())
            QVERIFY(text->toPlainText() != u"这段综合不应出现在页面上。"_s || !claims);
        QStringList found;
        for (EvidenceLinkButton *button : page->findChildren<EvidenceLinkButton *>())
            found << button->objectName();
        // Sorting makes the comparison independent of the order in which the page creates its
        // buttons.
        found.sort();
        QCOMPARE(found, buttons);
        // The second entry of the topic's evidence is from "gone", so index 0 for the claim and 1
        // for the evidence give "1.2", counted from one.
        if (!claims && !synthesis.isEmpty()) {
            // Not in the library: the numbered form after the prefix.
            QCOMPARE(page->findChild<EvidenceLinkButton *>(u"claim-0-evidence-1"_s)->label(),
                u"依据 1.2 · <b>粗</b>"_s);
        }
    }

    void sections_data()
    {
        QTest::addColumn<bool>("withEvidence");
        QTest::addColumn<bool>("withMentions");
        QTest::newRow("both") << true << true;
        QTest::newRow("no mentions: no section") << true << false;
        QTest::newRow("no evidence: the heading alone") << false << false;
    }

    void sections()
    {
        QFETCH(bool, withEvidence);
        QFETCH(bool, withMentions);
        Topic shown = fullTopic();
        if (!withEvidence)
            shown.evidence.clear();
        if (!withMentions)
            shown.mentions.clear();
        QList<Evidence> pressed;
        auto page = topicPage(shown, &pressed);
        // The section is required in every row, with or without quotes; an empty evidence list
        // leaves it with its heading and no QuoteRow.
        QWidget *evidence = page->findChild<QWidget *>(u"topic-evidence"_s);
        QVERIFY(evidence);
        QCOMPARE(evidence->findChildren<QuoteRow *>().size(), shown.evidence.size());
        QCOMPARE(evidence->findChildren<QLabel *>().constFirst()->text(), u"重点讨论"_s);
        // Unlike the evidence section, this one must not exist at all when there are no mentions,
        // so its absence is tested rather than its visibility.
        QWidget *mentions = page->findChild<QWidget *>(u"topic-mentions"_s);
        QCOMPARE(bool(mentions), withMentions);
        if (withMentions) {
            QuoteRow *row = mentions->findChild<QuoteRow *>(u"evidence-a2-b1"_s);
            QVERIFY(row);
            QCOMPARE(row->shownQuote(), u"“顺带提到了城市更新。”"_s);
            QCOMPARE(row->source(), ArticlePresentation::shortSource(libraryArticles().at(1)));
            QTest::mouseClick(row, Qt::LeftButton);
            // The click has to hand over the complete entry, compared by value with the mention
            // the page was given, and not just an article id.
            QCOMPARE(pressed, QList<Evidence> {shown.mentions.constFirst()});
        }
        if (withEvidence) {
            // A quote whose article is not in the library points to its source generically.
            QCOMPARE(page->findChild<QuoteRow *>(u"evidence-gone-b9"_s)->source(), u"查看原文"_s);
        }
    }

    void fallbackLabels_data()
    {
        QTest::addColumn<QString>("quote");
        QTest::addColumn<QString>("label");
        // 25 graphemes: a decomposed é, a family emoji of three people, then 23 more characters.
        const QString family = u"\U0001F469\u200D\U0001F469\u200D\U0001F467"_s;
        const QString longQuote = u"e\u0301"_s + family + u"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅"_s;
        // Two clusters, ten numerals and the six characters up to 己 make 18. Counting UTF-16 units
        // would go wrong: the decomposed é takes 2 and the family 8, so a cut at 18 units would
        // keep only eight of the plain characters, and other lengths could split the family apart.
        QTest::newRow("25 graphemes") << longQuote
                                      << u"依据 1.1 · e\u0301"_s + family + u"一二三四五六七八九十甲乙丙丁戊己"_s;
        // Short quotes are kept whole, and neither here nor in the longer row does the label gain
        // an ellipsis.
        QTest::newRow("5 graphemes") << u"a\u0301"_s + family + u"乙丙丁"_s << u"依据 1.1 · a\u0301"_s + family + u"乙丙丁"_s;
        // An empty quote leaves the number and the separator with its trailing blank, so the label
        // is never empty.
        QTest::newRow("empty") << QString() << u"依据 1.1 · "_s;
    }

    // The numbered label keeps the first 18 user-perceived characters; the tool tip the whole quote.
    void fallbackLabels()
    {
        QFETCH(QString, quote);
        QFETCH(QString, label);
        Topic shown = topic(u"t9"_s, u"标签"_s);
        Claim claim;
        claim.text = u"一条主张"_s;
        // The fetched variable hides the helper of the same name, hence the leading "::".
        claim.evidence = {::quote(u"gone"_s, u"b1"_s, quote)};
        shown.claims = {claim};
        auto page = topicPage(shown);
        EvidenceLinkButton *button = page->findChild<EvidenceLinkButton *>(u"claim-0-evidence-0"_s);
        QVERIFY(button);
        QCOMPARE(button->text(), label);
        // The function takes indices from zero and writes them from one: (0, 0) becomes "1.1".
        // Comparing it with the same text as the button ties the two together.
        QCOMPARE(TopicDetail::fallbackLabel(0, 0, quote), label);
        QCOMPARE(plainToolTip(*button), quote);
    }

    // An article in the library names the source; the tool tip still holds the whole quote, and
    // markup in a quote is shown as written everywhere.
    void sourcesAndLiteralQuotes()
    {
        QList<Evidence> pressed;
        auto page = topicPage(fullTopic(), &pressed);
        EvidenceLinkButton *inLibrary = page->findChild<EvidenceLinkButton *>(u"claim-0-evidence-0"_s);
        QCOMPARE(inLibrary->label(), ArticlePresentation::shortSource(libraryArticles().constFirst()));
        QCOMPARE(plainToolTip(*inLibrary), u"留住居民"_s);
        // Third piece of evidence of the first claim, from an absent article: indices 0 and 2 give
        // "1.3".
        QCOMPARE(page->findChild<EvidenceLinkButton *>(u"claim-0-evidence-2"_s)->label(), u"依据 1.3 · 再谈楼"_s);

        EvidenceLinkButton *bold = page->findChild<EvidenceLinkButton *>(u"claim-1-evidence-0"_s);
        QCOMPARE(bold->label(), u"依据 2.1 · <b>粗</b>"_s);
        QCOMPARE(plainToolTip(*bold), u"<b>粗</b>"_s);
        QCOMPARE(page->findChild<QuoteRow *>(u"evidence-gone-b9"_s)->shownQuote(), u"“<b>粗</b>”"_s);
        QCOMPARE(page->findChild<SelectableText *>(u"claim-1"_s)->toPlainText(), u"<b>粗</b>的说法也照原样显示。"_s);

        // The expected entry comes from a second call of fullTopic, so this compares contents and
        // not identity.
        QTest::mouseClick(bold, Qt::LeftButton);
        QCOMPARE(pressed, QList<Evidence> {fullTopic().claims.at(1).evidence.constFirst()});
    }

    // Related topics: the page's own id, an unknown id and a duplicate yield one button per
    // available topic, in the library's order; a claim without related ids shows no block.
    void relatedTopics()
    {
        QList<QString> pressed;
        auto page = topicPage(fullTopic(), nullptr, &pressed);
        QStringList buttons;
        for (TrailingIconButton *button : page->findChildren<TrailingIconButton *>())
            buttons << button->objectName();
        // From t1, unknown, t3, t2, t3 the page drops its own id and the unknown one, merges the
        // two t3 and follows the library, leaving t2 and t3.
        QCOMPARE(buttons, (QStringList {u"related-topic-t2"_s, u"related-topic-t3"_s}));
        // Each matching label adds one. Two claims are shown and only the first has related ids,
        // so a caption on every claim would give 2.
        int captions = 0;
        for (QLabel *label : page->findChildren<QLabel *>())
            captions += label->text() == u"关联知识"_s;
        QCOMPARE(captions, 1);
        QCOMPARE(page->findChild<TrailingIconButton *>(u"related-topic-t2"_s)->label(), u"社区营造"_s);
        QTest::mouseClick(page->findChild<TrailingIconButton *>(u"related-topic-t3"_s), Qt::LeftButton);
        QCOMPARE(pressed, QList<QString> {u"t3"_s});
    }

    // "&" in a topic's or a source's name is shown as written and binds no Alt shortcut.
    void ampersandsStayAsWritten()
    {
        // Qt buttons read "&" as the mark of a shortcut: "R&D" passed on unescaped would be drawn
        // as "RD" and bind Alt+D. Both a topic and an author carry the name here, so both kinds of
        // button are covered.
        Topic shown = topic(u"t1"_s, u"城市更新"_s);
        Claim claim;
        claim.text = u"研发先行。"_s;
        claim.evidence = {quote(u"rd"_s, u"b1"_s, u"研发"_s)};
        claim.relatedTopicIDs = QList<QString> {u"t2"_s};
        shown.claims = {claim};
        Article source = article(u"rd"_s, u"文章"_s);
        source.author = u"R&D"_s;
        QList<Evidence> pressed;
        QList<QString> opened;
        TopicDetail page(shown, {source}, {shown, topic(u"t2"_s, u"R&D"_s)});
        connect(&page, &TopicDetail::evidenceActivated, this, [&pressed](const Evidence &entry) { pressed.append(entry); });
        connect(&page, &TopicDetail::topicActivated, this, [&opened](const QString &id) { opened.append(id); });
        page.resize(800, 700);
        page.show();
        page.activateWindow();
        // Shortcuts are matched against the active window. Without this wait the key press further
        // down could do nothing for the wrong reason and the test would still pass.
        QVERIFY(QTest::qWaitForWindowActive(&page));

        auto *related = page.findChild<TrailingIconButton *>(u"related-topic-t2"_s);
        auto *evidence = page.findChild<EvidenceLinkButton *>(u"claim-0-evidence-0"_s);
        QCOMPARE(related->label(), u"R&D"_s);
        QCOMPARE(evidence->label(), u"R&D · 文章"_s);
        // The label alone proves little, since it can be right while the drawing swallows the "&".
        // The painted text and the name given to assistive tools are therefore checked too.
        for (QWidget *button : {static_cast<QWidget *>(related), static_cast<QWidget *>(evidence)}) {
            QVERIFY2(PaintedText::of(*button).join(QString()).contains(u"R&D"_s),
                qPrintable(PaintedText::of(*button).join(u'|')));
            QVERIFY(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).startsWith(u"R&D"_s));
        }
        // If both buttons bound Alt+D, the shortcut would be ambiguous, and Qt then moves the
        // focus instead of clicking. Comparing the focus before and after catches that case, which
        // the two empty lists would miss.
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(&page, Qt::Key_D, Qt::AltModifier);
        QVERIFY(pressed.isEmpty());
        QVERIFY(opened.isEmpty());
        QCOMPARE(QApplication::focusWidget(), focused);
    }

    // Only the exact lower-case words are translated. A kind that is already Chinese, has other
    // capitals or is unknown passes through unchanged, so "Person" stays "Person".
    void kindLabels_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("person") << u"person"_s << u"人物"_s;
        QTest::newRow("人物") << u"人物"_s << u"人物"_s;
        QTest::newRow("concept") << u"concept"_s << u"概念"_s;
        QTest::newRow("概念") << u"概念"_s << u"概念"_s;
        QTest::newRow("other capitals unchanged") << u"Person"_s << u"Person"_s;
        QTest::newRow("another kind") << u"事件"_s << u"事件"_s;
    }

    void kindLabels()
    {
        QFETCH(QString, kind);
        QFETCH(QString, label);
        Topic shown = topic(u"t9"_s, u"名字"_s);
        shown.kind = kind;
        auto page = topicPage(shown);
        QCOMPARE(page->findChild<QLabel *>(u"topic-kind"_s)->text(), label);
        QCOMPARE(page->findChild<QLabel *>(u"topic-name"_s)->text(), u"名字"_s);
        // An empty topic: kind, name and the empty quotes heading.
        QVERIFY(!page->findChild<QLabel *>(u"topic-synthesis-heading"_s));
        QVERIFY(page->findChild<QWidget *>(u"topic-evidence"_s));
    }

    // The two widths lie well to either side of the point where three buttons stop fitting in a
    // line, so the rows don't depend on exact font metrics.
    void buttonArrangement_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("row");
        QTest::newRow("1,200 px: one row") << 1200 << true;
        QTest::newRow("400 px: a column") << 400 << false;
    }

    void buttonArrangement()
    {
        QFETCH(int, width);
        QFETCH(bool, row);
        auto page = topicPage(fullTopic(), nullptr, nullptr, width);
        QVERIFY(page->columnGeometry().width() <= DetailPage::maximumColumnWidth);
        const QRect column = page->columnGeometry();
        // QRect::right() is the last pixel inside, hence the extra 1. With a viewport of 1000 and
        // a column of 800 starting at 100, right() is 899 and the right margin 1000 - 899 - 1 =
        // 100, equal to the left. One pixel of difference is allowed for an odd remainder.
        QVERIFY(qAbs(column.left() - (page->viewport()->width() - column.right() - 1)) <= 1);
        QList<QWidget *> buttons;
        for (int index = 0; index < 3; ++index)
            buttons << page->findChild<EvidenceLinkButton *>(u"claim-0-evidence-%1"_s.arg(index));
        for (int index = 1; index < 3; ++index) {
            const QRect before = buttons.at(index - 1)->geometry();
            const QRect here = buttons.at(index)->geometry();
            if (row) {
                // Centres are compared, not tops, so buttons of different heights still count as
                // one row.
                QCOMPARE(here.center().y(), before.center().y());
                QVERIFY(here.left() > before.right());
            } else {
                QCOMPARE(here.left(), before.left());
                // bottom() is also the last pixel inside: a button at 0 with height 30 has bottom
                // 29, so the next one starts at 30 plus the spacing.
                QCOMPARE(here.top(), before.bottom() + 1 + RowOrColumn::columnSpacing);
            }
        }
    }

    // A new copy of the library that changes nothing shown leaves the page as it is; one that
    // changes a quote's source rebuilds it at the same scroll position.
    void rebuildsOnlyOnChange()
    {
        // Forty extra quotes make the page tall enough to scroll, and all come from a3, so one
        // change to that article later touches what is shown.
        Topic shown = fullTopic();
        for (int index = 0; index < 40; ++index)
            shown.evidence.append(quote(u"a3"_s, u"b%1"_s.arg(index), u"一段足够长的引文，让页面可以滚动。"_s));
        auto page = topicPage(shown, nullptr, nullptr, 800);
        QCOMPARE(page->builds(), 1);
        QScrollBar *scroll = page->verticalScrollBar();
        // A scroll bar clamps its value to the maximum. On a shorter page the position would never
        // reach 300 and the later comparison would say nothing about keeping it.
        QVERIFY(scroll->maximum() > 300);
        scroll->setValue(300);

        QList<Article> articles = libraryArticles();
        articles.append(article(u"a4"_s, u"新收藏"_s));
        // Article a2 is quoted on the page, but its status isn't shown there. Together with an
        // article nobody quotes and a topic nobody refers to, this must not cause a rebuild.
        articles[1].status = ArticleStatus::Pending;
        QList<Topic> topics = libraryTopics();
        topics.append(topic(u"t5"_s, u"无关知识"_s));
        page->setInputs(shown, articles, topics);
        QCOMPARE(page->builds(), 1);

        // The earlier changes stay in the lists, so the title of a3 is the one difference from the
        // previous call, and the second build can be put down to it.
        articles[2].title = u"改了标题的文章"_s;
        page->setInputs(shown, articles, topics);
        QCOMPARE(page->builds(), 2);
        // The rebuilt content needs its layout pass before the scroll range is known again, so the
        // position is read only after the events are handled.
        QCoreApplication::processEvents();
        QCOMPARE(scroll->value(), 300);
        QCOMPARE(
            page->findChild<QuoteRow *>(u"evidence-a3-b0"_s)->source(), ArticlePresentation::shortSource(articles[2]));
    }

    // Saves the full topic in a wide and a narrow window for both appearances. The name is chosen
    // from the width: 1000 gives "topic-wide", 420 "topic-narrow".
    void topicGrabs()
    {
        WidgetGrabs::inBothAppearances([this](bool dark) {
            for (const int width : {1000, 420}) {
                auto page = topicPage(fullTopic(), nullptr, nullptr, width);
                page->resize(width, 1000);
                QCoreApplication::processEvents();
                QVERIFY(WidgetGrabs::save(*page, width > 500 ? u"topic-wide"_s : u"topic-narrow"_s, dark));
            }
        });
    }

    // --- Capture status page ---

    void statuses_data()
    {
        // The "shown" lists must follow the order in which statuses() walks through the ids,
        // because the lists are compared element by element.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("failed with a failure text")
            << u"failed"_s << u"页面需要登录"_s << u"无法获取正文，已保留链接"_s
            << QStringList {u"capture-failure"_s, u"retry"_s};
        QTest::newRow("failed without one") << u"failed"_s << QString() << u"无法获取正文，已保留链接"_s
                                            << QStringList {u"retry"_s};
        QTest::newRow("ready") << u"ready"_s << QString() << u"正文已保存"_s << QStringList {u"read-ready"_s};
        QTest::newRow("pending") << u"pending"_s << QString() << u"待获取正文"_s
                                 << QStringList {u"capture-waiting"_s};
        QTest::newRow("empty status") << QString() << QString() << u"待获取正文"_s
                                      << QStringList {u"capture-waiting"_s};
        // An unknown status is treated as waiting. The row also carries a failure text, which must
        // stay hidden because the status isn't "failed".
        QTest::newRow("another word") << u"queued"_s << u"不显示"_s << u"待获取正文"_s
                                       << QStringList {u"capture-waiting"_s};
    }

    void statuses()
    {
        QFETCH(QString, status);
        QFETCH(QString, failure);
        QFETCH(QString, heading);
        QFETCH(QStringList, shown);
        Article value = article(u"a1"_s, u"一篇文章"_s, status);
        value.failure = failure;
        QList<Article> handed;
        // With a null store the page has just the article to go by, which is enough for everything
        // here; the message label must then be hidden, so no row lists it.
        ArticleStatusView page(value, nullptr);
        connect(&page, &ArticleStatusView::openRequested, this, [&handed](const Article &ready) { handed.append(ready); });
        page.resize(800, 600);
        page.show();
        QCOMPARE(page.findChild<QLabel *>(u"capture-state"_s)->text(), heading);
        QCOMPARE(page.findChild<QLabel *>(u"capture-title"_s)->text(), u"一篇文章"_s);
        QStringList visible;
        // Each part has to exist in every status and is merely hidden when it doesn't apply.
        // isVisibleTo(&page) asks whether the part would show along with the page, so the result
        // doesn't depend on the window having reached the screen.
        for (const QString &id :
            {u"capture-failure"_s, u"retry"_s, u"read-ready"_s, u"capture-waiting"_s, u"capture-message"_s}) {
            QWidget *widget = page.findChild<QWidget *>(id);
            QVERIFY2(widget, qPrintable(id));
            if (widget->isVisibleTo(&page))
                visible << id;
        }
        QCOMPARE(visible, shown);
        if (status == u"ready"_s) {
            // The button hands over the article the page was given, for the owner to open; the
            // page itself is not expected to change.
            QTest::mouseClick(page.findChild<QPushButton *>(u"read-ready"_s), Qt::LeftButton);
            QCOMPARE(handed, QList<Article> {value});
        }
        if (!failure.isEmpty() && status == u"failed"_s)
            QCOMPARE(page.findChild<QLabel *>(u"capture-failure"_s)->text(), failure);
        if (status == u"pending"_s)
            QCOMPARE(page.findChild<SymbolLabel *>(u"capture-waiting"_s)->text(), u"链接已保存，服务正在获取正文。"_s);
    }

    void links_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("link");
        QTest::newRow("https") << u"https://example.org/a?b=1"_s << true;
        QTest::newRow("http") << u"http://example.org/a"_s << true;
        QTest::newRow("scheme in capitals") << u"HTTPS://Example.org/A"_s << true;
        QTest::newRow("capital scheme without host") << u"HTTPS://"_s << false;
        QTest::newRow("leading blank") << u" https://example.org/a"_s << false;
        QTest::newRow("bare host") << u"example.org/a"_s << false;
        QTest::newRow("file transfer") << u"ftp://example.org/a"_s << false;
        QTest::newRow("mail") << u"mailto:reader@example.org"_s << false;
        QTest::newRow("https without host") << u"https:///a"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("markup in the address") << u"https://example.org/<b>x</b>"_s << true;
    }

    // The saved address is a link only when it is a usable web address; its text is the address
    // as saved, never markup.
    void links()
    {
        QFETCH(QString, address);
        QFETCH(bool, link);
        Article value = article(u"a1"_s, u"一篇文章"_s);
        value.sourceURL = address;
        ArticleStatusView page(value, nullptr);
        page.resize(800, 600);
        page.show();
        QLabel *label = page.findChild<QLabel *>(u"capture-link"_s);
        QCOMPARE(label->isVisibleTo(&page), link);
        if (link)
            QCOMPARE(QTextDocumentFragment::fromHtml(label->text()).toPlainText(), address);
    }

    // The link takes the accent of the appearance it is shown in, also after a switch.
    void linkFollowsTheAppearance()
    {
        Article value = article(u"a1"_s, u"一篇文章"_s);
        value.sourceURL = u"https://example.org/a"_s;
        ArticleStatusView page(value, nullptr);
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QLabel *label = page.findChild<QLabel *>(u"capture-link"_s);
        // One page lives through all three rounds, so a colour fixed at construction would fail in
        // the dark one. Going back to light checks the other direction and leaves the shared
        // appearance as initTestCase set it.
        for (const bool dark : {false, true, false}) {
            Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
            Appearance::shared().apply();
            QCoreApplication::processEvents();
            // The ink of the link is the pixel farthest from the paper.
            const QImage image = label->grab().toImage();
            // The corner pixel is taken as the background, which holds as long as no glyph reaches
            // it.
            const QColor paper = image.pixelColor(0, 0);
            // Starting from the paper colour gives a contrast of 1, so a label that draws nothing
            // fails the check. Searching for the strongest contrast skips the blended pixels at
            // the edges of the glyphs.
            QColor ink = paper;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (contrastRatio(image.pixelColor(x, y), paper) > contrastRatio(ink, paper))
                        ink = image.pixelColor(x, y);
            // 4.5 is the WCAG AA minimum for text of normal size.
            QVERIFY2(contrastRatio(ink, paper) >= 4.5, qPrintable(ink.name() + u" on "_s + paper.name()));
        }
    }

    // The store's message shows on any status, and not at all while it is empty.
    void statusMessage()
    {
        startService({article(u"a1"_s, u"已保存"_s), article(u"a2"_s, u"失败了"_s, u"failed"_s)});
        // Both pages are built while the message is still empty, so they can only show it later by
        // following the store. One is ready and one failed, as the message must not depend on the
        // status.
        ArticleStatusView ready(m_store->articles().at(0), m_store.get());
        ArticleStatusView failed(m_store->articles().at(1), m_store.get());
        for (ArticleStatusView *page : {&ready, &failed}) {
            page->show();
            QVERIFY(!page->findChild<QLabel *>(u"capture-message"_s)->isVisibleTo(page));
        }
        // The text is no address, so capture reports failure. It serves here as a simple way to
        // make the store set a message.
        QVERIFY(!TaskWaiter::wait(m_store->capture(u"不是链接"_s)));
        QVERIFY(!m_store->statusMessage().isEmpty());
        for (ArticleStatusView *page : {&ready, &failed}) {
            QLabel *message = page->findChild<QLabel *>(u"capture-message"_s);
            QVERIFY(message->isVisibleTo(page));
            QCOMPARE(message->text(), m_store->statusMessage());
        }
    }

    // A retry held at the service: the button is disabled at once, a poll that brings a newer copy
    // updates the same widgets and keeps it disabled, and the answer enables it again.
    void retryHeld()
    {
        Article failing = article(u"a1"_s, u"失败了"_s, u"failed"_s);
        failing.failure = u"页面需要登录"_s;
        startService({failing});
        ArticleStatusView page(m_store->articles().constFirst(), m_store.get());
        // The page works on its own copy of the article, so the test plays the owner and hands it
        // the store's newer copy on each change. The page is the context of the connection, which
        // ends with it. An article no longer in the store is passed over.
        connect(m_store.get(), &LibraryStore::articlesChanged, &page, [this, &page] {
            if (const auto copy = m_store->canonicalArticle(u"a1"_s))
                page.setArticle(*copy);
        });
        page.show();
        QPushButton *retry = page.findChild<QPushButton *>(u"retry"_s);
        QVERIFY(retry->isEnabled());
        holdRetry();
        // The spy is set up before the click so that the signal can't slip by unseen.
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        QTest::mouseClick(retry, Qt::LeftButton);
        // Nothing runs the event loop between the click and this line, so the button must be
        // disabled by the click itself and not by a later signal.
        QVERIFY(page.isRetrying());
        QVERIFY(!retry->isEnabled());
        QTRY_COMPARE(held.size(), 1);

        // The service has taken the retry already; only its answer waits.
        Article polled = *m_service->library().article(u"a1"_s);
        // The new title is put into the service's library and reaches the page through refresh,
        // the store's articlesChanged and setArticle. The refresh gets through because the knob
        // holds only the retry's own path.
        polled.title = u"标题在轮询中更新"_s;
        m_service->library().putArticle(polled);
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(page.findChild<QLabel *>(u"capture-title"_s)->text(), u"标题在轮询中更新"_s);
        // The same pointer shows that the page updated its widgets in place. A new button would
        // start enabled and allow a second retry while the first is still waiting.
        QCOMPARE(page.findChild<QPushButton *>(u"retry"_s), retry);
        QVERIFY(page.isRetrying());
        QVERIFY(!retry->isEnabled());

        QVERIFY(m_service->release());
        // Releasing only lets the answer go; the page learns of it through the event loop, so this
        // has to be waited for.
        QTRY_VERIFY(!page.isRetrying());
        QVERIFY(retry->isEnabled());
        // The service took the retry and the store refreshed: the page follows the new status.
        QCOMPARE(page.findChild<QLabel *>(u"capture-state"_s)->text(), u"待获取正文"_s);
    }

    // Leaving the page while the retry waits: the retry goes on in the store, the page is gone.
    void leaveMidRetry()
    {
        startService({article(u"a1"_s, u"失败了"_s, u"failed"_s)});
        // Held by pointer so that the page can be destroyed in the middle of the retry.
        auto page = std::make_unique<ArticleStatusView>(m_store->articles().constFirst(), m_store.get());
        page->show();
        holdRetry();
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        QTest::mouseClick(page->findChild<QPushButton *>(u"retry"_s), Qt::LeftButton);
        // The request must have reached the service before the page goes; otherwise this would
        // test a retry that was never sent.
        QTRY_COMPARE(held.size(), 1);
        page.reset();
        QSignalSpy articles(m_store.get(), &LibraryStore::articlesChanged);
        QVERIFY(m_service->release());
        // The new status must arrive in the store with no page left to receive the answer. An
        // answer delivered to the destroyed page would show up here as a crash.
        QTRY_COMPARE(m_store->articles().constFirst().status.text(), u"pending"_s);
        // One recorded retry means that leaving the page neither dropped the request nor sent it
        // again.
        QCOMPARE(m_service->library().retries().size(), 1);
    }

    // Saves one picture per status and appearance. The failed article has a long title and a
    // failure text, the pending one an empty title, so the layout is seen at both ends.
    void statusGrabs()
    {
        Article failed = article(u"a1"_s, u"一篇无法获取正文的长文章，标题也比较长"_s, u"failed"_s);
        failed.failure = u"页面需要登录才能查看"_s;
        const QList<std::pair<QString, Article>> pages {{u"status-failed"_s, failed},
            {u"status-ready"_s, article(u"a2"_s, u"正文已经保存好的文章"_s)},
            {u"status-pending"_s, article(u"a3"_s, QString(), u"pending"_s)}};
        WidgetGrabs::inBothAppearances([&pages](bool dark) {
            for (const auto &[name, value] : pages) {
                // A fresh page for every picture keeps one appearance or status from carrying over
                // into the next.
                ArticleStatusView page(value, nullptr);
                page.resize(900, 520);
                page.show();
                QCoreApplication::processEvents();
                QVERIFY(WidgetGrabs::save(page, name, dark));
            }
        });
    }

    // --- Empty states ---

    void emptyStates()
    {
        // Each entry gives the name of the picture, the symbol and the title. The title is also
        // read back from the view before the picture is saved.
        const QList<std::tuple<QString, QString, QString>> states {
            {u"empty-article"_s, u"book.closed"_s, u"找不到这条收藏"_s},
            {u"empty-topic"_s, u"questionmark.folder"_s, u"找不到该知识条目"_s},
            {u"empty-evidence"_s, u"quote.bubble"_s, u"证据原文暂不可用"_s}};
        WidgetGrabs::inBothAppearances([&states](bool dark) {
            for (const auto &[name, symbol, title] : states) {
                EmptyStateView view(symbol, title);
                // Only the evidence state gets a description and a button, so the other two show
                // the view with those optional parts left out.
                if (symbol == u"quote.bubble"_s) {
                    view.setDescription(u"“留住居民，是更新的第一步。”"_s);
                    view.setAction(u"重试"_s, u"retry-evidence"_s);
                }
                view.resize(700, 460);
                view.show();
                QCOMPARE(view.title(), title);
                QCoreApplication::processEvents();
                QVERIFY(WidgetGrabs::save(view, name, dark));
            }
        });
    }
};

// Supplies main() with an application object and runs the private slots as tests. The class with
// Q_OBJECT is declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestDetailPages)
#include "tst_detailpages.moc"
