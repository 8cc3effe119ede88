// The reader view in the real web engine (offscreen, 800 x 600): what it makes of its arguments,
// the selection it keeps, and the highlight button with the editor it opens, on the real store
// against the fake reading service.
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Core/UnicodeText.h"
#include "Library/LibraryStore.h"
#include "ReaderProbe.h"
#include "Reader/ArticleReader.h"
#include "Reader/ReaderWebView.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "Views/Theme/Appearance.h"
#include "Views/Article/PersonalEditor.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace ReaderProbe;

namespace {
const QString token = u"test-token"_s;

// What a screen reader finds under `node`: each node of the page as its role and its text (its
// name, else the text of its children run together), down to the letters. The engine's nodes come
// from code built without type information, which the sanitizer's check of virtual calls needs.
__attribute__((no_sanitize("vptr"))) QSet<std::pair<QAccessible::Role, QString>> reachable(
    QAccessibleInterface *node, int depth = 0)
{
    QSet<std::pair<QAccessible::Role, QString>> found;
    if (!node || depth > 12)
        return found;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (!child)
            continue;
        QString text = child->text(QAccessible::Name);
        if (text.isEmpty() && child->role() != QAccessible::List) {
            for (int j = 0; j < child->childCount(); ++j)
                if (QAccessibleInterface *inner = child->child(j))
                    text += inner->text(QAccessible::Name);
        }
        // The frames of the view and the engine itself are no part of the page.
        if (child->role() != QAccessible::Client && child->role() != QAccessible::WebDocument)
            found.insert({child->role(), text});
        found.unite(reachable(child, depth + 1));
    }
    return found;
}

// Saves a picture of the reader next to the test program once its page has been drawn: its frame
// holds text, not only paper.
bool saveDrawn(ArticleReader &reader, const QString &name)
{
    QImage image;
    const auto drawn = [&image, &reader] {
        image = reader.grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < image.height() - 80; y += 5)
            for (int x = 0; x < image.width(); x += 5)
                colours.insert(image.pixel(x, y));
        return colours.size() > 8;
    };
    return waitDrawn(reader) && QTest::qWaitFor(drawn, 20000)
        && image.save(QCoreApplication::applicationDirPath() + u'/' + name + u".png"_s);
}

QString start(ArticleReader &reader)
{
    return eval(reader, u"document.body.dataset.startId + ':' + document.body.dataset.startOffset"_s).toString();
}
} // namespace

class TestArticleReader : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture {token};
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    // One reader for the size table, whose rows change its size one after the other.
    Calls m_sizedCalls;
    std::unique_ptr<ArticleReader> m_sized;

    Article stored() const { return m_store->articles().constFirst(); }

    // A reader of the stored article, given the store, whose owner hands it every newer copy.
    std::unique_ptr<ArticleReader> editable(Calls &calls)
    {
        Setup setup {stored()};
        setup.store = m_store.get();
        auto reader = open(setup, calls);
        connect(m_store.get(), &LibraryStore::articleChanged, reader.get(),
            [this, target = reader.get()](const QString &id) {
                if (id == stored().id)
                    target->setArticle(stored());
            });
        return reader;
    }

    QPushButton *highlightButton(ArticleReader &reader)
    {
        return reader.findChild<QPushButton *>(u"highlight-selection"_s);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
        m_sized = open(Setup {longArticle()}, m_sizedCalls);
        QVERIFY(waitLoaded(*m_sized));
    }

    void cleanupTestCase()
    {
        // The last appearance change redraws this reader. Qt 6.4 aborts ("pure virtual method
        // called") when a frame of the engine lands while a web view is being destroyed, so the
        // reader goes once its page is drawn and still.
        if (m_sized)
            QVERIFY(waitDrawn(*m_sized));
        m_sized.reset();
    }

    void init()
    {
        QVERIFY(m_fixture.start(Snapshot {1, {longArticle()}, {}, {}}));
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->articles().size(), 1);
    }

    void cleanup() { m_fixture.stop(); }

    void readingSize_data()
    {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("pageSize");
        QTest::newRow("too small") << 8.0 << 12.0 << u"12px"_s;
        QTest::newRow("too large") << 50.0 << 40.0 << u"40px"_s;
        QTest::newRow("fraction") << 12.5 << 12.5 << u"12.5px"_s;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 18.0 << u"18px"_s;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 18.0 << u"18px"_s;
        QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity() << 18.0 << u"18px"_s;
        QTest::newRow("in range") << 27.0 << 27.0 << u"27px"_s;
    }

    void readingSize()
    {
        QFETCH(double, requested);
        QFETCH(double, size);
        QFETCH(QString, pageSize);
        QCOMPARE(ArticleReader::readingSize(requested), size);
        m_sized->setFontSize(requested);
        QCOMPARE(m_sized->webView()->fontSize(), size);
        QTRY_COMPARE(eval(*m_sized, u"document.documentElement.style.getPropertyValue('--reading-size')"_s).toString(),
            pageSize);
        QCOMPARE(m_sized->webView()->pageRequests(), 1);
    }

    void startPosition_data()
    {
        QTest::addColumn<std::optional<QString>>("block");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("opened");
        QTest::newRow("at the block") << std::optional(u"p5"_s) << qint64(7) << u"p5:7"_s;
        QTest::newRow("negative offset") << std::optional(u"p5"_s) << qint64(-3) << u"p5:0"_s;
        QTest::newRow("no block") << std::optional<QString>() << qint64(9) << u":0"_s;
    }

    void startPosition()
    {
        QFETCH(std::optional<QString>, block);
        QFETCH(qint64, offset);
        QFETCH(QString, opened);
        Calls calls;
        const auto reader = open(Setup {longArticle(), block, offset}, calls);
        QVERIFY(waitLoaded(*reader));
        QCOMPARE(start(*reader), opened);
        if (block)
            QVERIFY(eval(*reader, u"window.scrollY"_s).toDouble() > 0);
        else
            QCOMPARE(eval(*reader, u"window.scrollY"_s).toDouble(), 0.0);
    }

    void finishButtonOnlyWithAnAction()
    {
        for (const bool canFinish : {false, true}) {
            Calls calls;
            Setup setup {longArticle()};
            setup.canFinish = canFinish;
            const auto reader = open(setup, calls);
            QVERIFY(waitLoaded(*reader));
            QCOMPARE(eval(*reader, u"document.getElementById('finish') !== null"_s).toBool(), canFinish);
        }
    }

    // Without a store there is no button; it follows a store given after the reader was made, and
    // one that goes away.
    void theHighlightButtonFollowsTheStore()
    {
        Calls calls;
        const auto reader = open(Setup {stored()}, calls);
        QVERIFY(waitLoaded(*reader));
        select(*reader, u"p1"_s, 2, 3);
        QTRY_VERIFY(reader->selection().has_value());
        QVERIFY(!highlightButton(*reader));
        QVERIFY(!reader->findChild<PersonalEditor *>());

        reader->setStore(m_store.get());
        QVERIFY(highlightButton(*reader) && highlightButton(*reader)->isVisible());
        QTest::mouseClick(highlightButton(*reader), Qt::LeftButton);
        QTRY_VERIFY(reader->editor() && reader->editor()->isVisible());
        QCOMPARE(reader->editor()->draft().highlights, QList<Highlight> {*reader->selection()});
        reader->editor()->reject();
        QTRY_VERIFY(!reader->editor());

        m_store.reset();
        QVERIFY(!highlightButton(*reader));
        select(*reader, u"p2"_s, 1, 2);
        QTRY_COMPARE(reader->selection()->blockId, u"p2"_s);
        QVERIFY(!highlightButton(*reader));
    }

    void anExcerptSelectionCountsFromTheWholeBlock()
    {
        Article a = longArticle();
        const QString whole = UnicodeText::nfc(a.blocks[2].text);
        ArticleBlock excerpt = a.blocks[2];
        excerpt.text = UnicodeText::scalarSlice(whole, 120, 40);
        Calls calls;
        Setup setup {a};
        setup.visibleBlocks = QList<ArticleBlock> {a.blocks[1], excerpt};
        setup.fragmentStarts = {{u"p2"_s, 120}};
        const auto reader = open(setup, calls);
        QVERIFY(waitLoaded(*reader));
        select(*reader, u"p2"_s, 3, 5);
        QTRY_VERIFY(reader->selection().has_value());
        const Highlight selected = *reader->selection();
        QCOMPARE(selected.blockId, u"p2"_s);
        QCOMPARE(selected.offset, qint64(123));
        QCOMPARE(selected.quote, UnicodeText::scalarSlice(whole, 123, 5));
        // Blocks without an excerpt count as they are.
        select(*reader, u"p1"_s, 3, 5);
        QTRY_COMPARE(reader->selection()->blockId, u"p1"_s);
        QCOMPARE(reader->selection()->offset, qint64(3));
    }

    void theEditorKeepsItsSelection()
    {
        Calls calls;
        const auto reader = editable(calls);
        QVERIFY(waitLoaded(*reader));
        QVERIFY(!highlightButton(*reader)->isVisible());
        select(*reader, u"p3"_s, 0, 4);
        QTRY_VERIFY(highlightButton(*reader)->isVisible());
        const Highlight first = *reader->selection();
        QTest::mouseClick(highlightButton(*reader), Qt::LeftButton);
        QVERIFY(reader->isEditing());
        PersonalEditor *editor = reader->editor();
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->draft().highlights, QList<Highlight> {first});

        select(*reader, u"p4"_s, 1, 2);
        QTRY_COMPARE(reader->selection()->blockId, u"p4"_s);
        QCOMPARE(reader->pendingSelection(), std::optional(first));
        QCOMPARE(editor->draft().highlights, QList<Highlight> {first});

        // A cleared selection hides the button; the sheet stays as it was.
        eval(*reader, u"getSelection().removeAllRanges()"_s);
        QTRY_VERIFY(!reader->selection());
        QVERIFY(!highlightButton(*reader)->isVisible());
        QCOMPARE(editor->draft().highlights, QList<Highlight> {first});
        QTest::mouseClick(editor->findChild<QPushButton *>(u"personal-cancel"_s), Qt::LeftButton);
        QTRY_VERIFY(!reader->isEditing());
        QTRY_VERIFY(!reader->editor());
    }

    void aSavedHighlightShowsInPlace()
    {
        Calls calls;
        const auto reader = editable(calls);
        QVERIFY(waitLoaded(*reader));
        eval(*reader, u"window.scrollBy(0, document.querySelector('[data-block=\"p9\"]').getBoundingClientRect().top - 54)"_s);
        QTRY_VERIFY(!calls.positions.isEmpty());
        select(*reader, u"p9"_s, 5, 6);
        QTRY_VERIFY(highlightButton(*reader)->isVisible());
        const QString quote = reader->selection()->quote;
        QTest::mouseClick(highlightButton(*reader), Qt::LeftButton);
        PersonalEditor *editor = reader->editor();
        QVERIFY(editor);
        QSignalSpy finished(editor, &QDialog::finished);
        QTest::mouseClick(editor->findChild<QPushButton *>(u"personal-save"_s), Qt::LeftButton);
        QTRY_COMPARE(finished.size(), 1);

        QCOMPARE(m_service->requests("PUT", "/v1/articles/art/personal").size(), 1);
        QCOMPARE(stored().personal->highlights, (QList<Highlight> {Highlight {u"p9"_s, 5, quote, QString()}}));
        QTRY_COMPARE(reader->webView()->pageRequests(), 2);
        QVERIFY(waitLoaded(*reader));
        QCOMPARE(start(*reader).section(u':', 0, 0), u"p9"_s);
        const QVariantList mark =
            eval(*reader, u"(() => { const m = document.querySelector('[data-block=\"p9\"] mark'); if (!m) return [];"
                          " const r = document.createRange(); r.setStart(m.closest('[data-text]'), 0);"
                          " r.setEndBefore(m); return [m.textContent, Array.from(r.toString()).length]; })()"_s)
                .toList();
        QCOMPARE(mark, (QVariantList {quote, 5}));
    }

    // A window closed before its reader's first page was written (the page is rendered off the
    // main thread) goes without starting the page the reader never loaded.
    void closedBeforeItsFirstPage()
    {
        Calls calls;
        auto window = std::make_unique<QWidget>();
        window->resize(800, 600);
        auto reader = open(Setup {longArticle()}, calls);
        QPointer<ArticleReader> inside = reader.release();
        inside->setParent(window.get());
        window->show();
        window.reset();
        QCoreApplication::processEvents();
        QVERIFY(!inside);
    }

    // With accessibility in use, a screen reader reaches the page's headings, paragraphs, lists and
    // links through the web view; while it is not, the engine builds nothing for it.
    void aScreenReaderReachesThePage()
    {
        Article a = longArticle();
        a.blocks.prepend(block(u"h"_s, u"heading"_s, u"第一章 读书"_s));
        a.blocks.insert(2, block(u"l"_s, u"list"_s, u"循序\n渐进"_s));
        Calls calls;
        const auto reader = open(Setup {a}, calls);
        QVERIFY(waitLoaded(*reader));
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(reader->webView()->view());
        QVERIFY(view);
        QVERIFY(!QAccessible::isActive());
        QCOMPARE(reachable(view).size(), 0);

        QAccessible::setActive(true);
        const auto has = [&](QAccessible::Role role, const QString &text) {
            return reachable(view).contains({role, text});
        };
        QTRY_VERIFY_WITH_TIMEOUT(has(QAccessible::Heading, u"长文"_s), 20000);
        QVERIFY(has(QAccessible::Heading, u"第一章 读书"_s));
        QVERIFY(has(QAccessible::Paragraph, a.blocks.at(1).text));
        QVERIFY(has(QAccessible::List, QString()));
        // The item's text follows its bullet.
        QVERIFY(has(QAccessible::ListItem, u"• 渐进"_s));
        QVERIFY(has(QAccessible::Link, u"example.com"_s));
        QAccessible::setActive(false);
    }

    void grabs()
    {
        // A text too long for one page, at the end of its first part and the start of its second.
        Article parted = longArticle();
        for (int i = 40; i < 4010; ++i)
            parted.blocks.append(block(u"p%1"_s.arg(i), u"paragraph"_s, u"第 %1 段。"_s.arg(i)));
        for (const bool dark : {false, true}) {
            Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
            const QString appearance = dark ? u"dark"_s : u"light"_s;
            Calls calls;
            const auto reader = editable(calls);
            QVERIFY(waitLoaded(*reader));
            select(*reader, u"p1"_s, 4, 12);
            QTRY_VERIFY(highlightButton(*reader)->isVisible());
            QVERIFY(saveDrawn(*reader, u"article-reader-"_s + appearance));

            const auto inParts = open(Setup {parted, u"p1990"_s}, calls);
            QVERIFY(waitLoaded(*inParts));
            eval(*inParts, u"window.scrollTo(0, document.body.scrollHeight)"_s);
            QVERIFY(saveDrawn(*inParts, u"article-reader-part-end-"_s + appearance));
            QVERIFY(clickInPage(*inParts, u"button[data-part=\"1\"]"_s));
            QTRY_COMPARE(inParts->webView()->pageRequests(), 2);
            QVERIFY(waitLoaded(*inParts));
            QVERIFY(saveDrawn(*inParts, u"article-reader-part-start-"_s + appearance));

            // A title too long for the page ends shortened, with the button that copies it whole.
            Article titled = longArticle();
            titled.title = u"一个极长的标题"_s.repeated(4000);
            const auto shortened = open(Setup {titled}, calls);
            QVERIFY(waitLoaded(*shortened));
            eval(*shortened, u"document.querySelector('button[data-copy]').scrollIntoView({block: 'center'})"_s);
            QVERIFY(saveDrawn(*shortened, u"article-reader-long-title-"_s + appearance));
        }
        Appearance::shared().setMode(Appearance::Mode::Light);
    }
};

int main(int argc, char **argv)
{
    ReaderWebView::registerSchemes();
    ReaderWebView::followAccessibility();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestArticleReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_articlereader.moc"
