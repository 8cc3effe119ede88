// The evidence reader: its acceptance test, and the page in the real web engine against the real
// store and the fake reading service over HTTP: a failed fetch, the retry, a reload for new
// pictures, the quote marked, and nothing written back.
#include "Detail/EmptyStateView.h"
#include "Detail/EvidenceReader.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Reader/ArticleReader.h"
#include "Reader/ReaderWebView.h"
#include "ReaderProbe.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Views/Article/ArticlePresentation.h"
#include "Views/Theme/Appearance.h"
#include "WidgetGrabs.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

using namespace Qt::StringLiterals;
using namespace ReaderProbe;

namespace {
// Handed to the fixture and again to storeFor() in init(); the two uses have to agree.
const QString token = u"test-token"_s;
// Nine characters, placed in block b2 behind the three of "前文，", so it starts at offset 3. The
// evidence, the marked text and the unavailable panel are compared with this one string.
const QString quoteText = u"第二段里的一句引文"_s;

// Encodes a flat 8 by 8 picture in memory. Equal pixels give equal bytes, and init() depends on
// that when it adds the picture twice and expects the same path.
QByteArray png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The version the quote was taken from: "v0", with a picture; the library holds "v1".
Article version(const QString &versionId, const QString &picture = {})
{
    // The quote is built into the second paragraph from quoteText, so a change to its wording
    // needs no change here. A change to the three characters before it moves the offset in
    // evidenceOf() and the "b2:3" expected from the page.
    QList<ArticleBlock> blocks {block(u"b1"_s, u"paragraph"_s, u"第一段。"_s),
        block(u"b2"_s, u"paragraph"_s, u"前文，"_s + quoteText + u"，后文。"_s)};
    // The picture goes last because readOnlyPageAndReloads() looks for it with blocks.last().
    // Without a picture the last block is b2, which accepts() removes for its "missing" case.
    if (!picture.isEmpty()) {
        ArticleBlock image = block(u"p1"_s, u"image"_s, u"配图"_s);
        image.assetURL = picture;
        blocks.append(image);
    }
    // Two versions share the article id and differ in versionId and in whether they have a
    // picture.
    return TestArticle(u"a1"_s)
        .version(versionId)
        .title(u"引文出处"_s)
        .author(u"林溪"_s)
        .source(u"https://example.org/a1"_s)
        .createdAt(u"2026-12-01T08:00:00Z"_s)
        .blocks(std::move(blocks));
}

// Points at the quote in b2 of the given version: offset 3, just after "前文，".
Evidence evidenceOf(const QString &versionId)
{
    return Evidence {u"a1"_s, versionId, u"b2"_s, 3, quoteText};
}
} // namespace

// Each test gets a newly filled service and a new store from init(). The tests of matches() and
// accepts() call static functions and need neither; the others open a real reader against both.
class TestEvidenceReader : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture {token};
    // References into the fixture, so the store assigned in init() is the one the fixture holds.
    // m_fixture has to be declared above them.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    // The path under which the service hands out the picture of v0; set again in init().
    QString m_picture;

    // The reader has no parent and belongs to the caller; resetting the pointer is how a test
    // leaves the page.
    std::unique_ptr<EvidenceReader> open(const Evidence &evidence, QList<QString> *topics = nullptr)
    {
        auto reader = std::make_unique<EvidenceReader>(evidence, m_store.get(), 20, std::nullopt);
        // The lambda keeps the bare pointer, so a list passed in has to outlive the reader. With
        // null the activated ids are dropped.
        connect(reader.get(), &EvidenceReader::topicActivated, this, [topics](const QString &id) {
            if (topics)
                topics->append(id);
        });
        reader->resize(900, 700);
        reader->show();
        return reader;
    }

    // Asked again after every change instead of being kept, since progress, the unavailable panel
    // and the page take turns as the content.
    QWidget *shown(EvidenceReader &reader)
    {
        return reader.currentContent();
    }

private slots:
    void initTestCase()
    {
        // Moves the standard paths to test locations, so a run does not touch the user's own
        // files.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.caches.isValid());
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().install();
    }

    // Leaves the service with v1 as the current version and v0 as an older one, and the store
    // knowing just v1. The reader therefore has to fetch v0 from the service.
    void init()
    {
        QVERIFY(m_fixture.serve({}));
        // Added before the seed because v0 must name the path, and again after it because the seed
        // drops the picture. The path has to come out the same, or v0 would point at nothing.
        m_picture = m_service->library().addPicture(png());
        m_service->library().seed(Snapshot {1, {version(u"v0"_s, m_picture)}, {}, {}});
        // A seed starts the service afresh, pictures included.
        QCOMPARE(m_service->library().addPicture(png()), m_picture);
        // Same article id, new version: the list still has one article, as the checks below
        // confirm.
        m_service->library().putArticle(version(u"v1"_s));
        m_store = m_fixture.storeFor(token);
        // Waits for the library, so no test starts with an empty store.
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->articles().size(), 1);
        QCOMPARE(m_store->articles().constFirst().versionId, u"v1"_s);
    }

    void cleanup() { m_fixture.stop(); }

    void matches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("quote");
        QTest::addColumn<bool>("accepted");
        // "Café au lait": the é decomposed in the block, composed in the quote; offsets count the
        // composed text.
        QTest::newRow("decomposed block, composed quote") << u"Cafe\u0301 au lait"_s << qint64(2) << u"fé au"_s << true;
        // Composed, the é is character 3 and the quote is "é au"; counting the two code points of
        // the decomposed quote would give a wrong length.
        QTest::newRow("composed block, decomposed quote") << u"Café au lait"_s << qint64(3) << u"e\u0301 au"_s << true;
        // 3 + 2 = 5, exactly the length of the block, is still inside.
        QTest::newRow("ends at the block end") << u"一二三四五"_s << qint64(3) << u"四五"_s << true;
        // 4 + 2 = 6 goes past the five characters, although the first one matches.
        QTest::newRow("one past the end") << u"一二三四五"_s << qint64(4) << u"五六"_s << false;
        QTest::newRow("offset = count") << u"一二三四五"_s << qint64(5) << u"五"_s << false;
        QTest::newRow("negative offset") << u"一二三四五"_s << qint64(-1) << u"一"_s << false;
        // Adding the quote's length to this offset would overflow, so the range has to be checked
        // without that sum.
        QTest::newRow("largest offset") << u"一二三四五"_s << std::numeric_limits<qint64>::max() << u"一"_s << false;
        QTest::newRow("largest offset, long quote")
            << u"一二三四五"_s << std::numeric_limits<qint64>::max() - 1 << u"一二三"_s << false;
        // An empty quote would be found at any offset; it is refused.
        QTest::newRow("empty quote") << u"一二三四五"_s << qint64(0) << QString() << false;
        QTest::newRow("a different text") << u"一二三四五"_s << qint64(1) << u"二四"_s << false;
        // The emoji takes two UTF-16 units but counts as one character, so "一二" starts at 1 and
        // not at 2.
        QTest::newRow("outside the basic plane") << u"\U0001F600一二"_s << qint64(1) << u"一二"_s << true;
    }

    void matches()
    {
        QFETCH(QString, text);
        QFETCH(qint64, offset);
        QFETCH(QString, quote);
        QFETCH(bool, accepted);
        // The evidence and the block have the same id, so the text, offset and quote alone decide.
        const Evidence evidence {u"a"_s, u"v"_s, u"b"_s, offset, quote};
        QCOMPARE(EvidenceReader::matches(evidence, block(u"b"_s, u"paragraph"_s, text)), accepted);
    }

    void accepts_data()
    {
        // Names the edit that accepts() makes to a good answer; an empty name leaves it as it is.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the quoted version") << QString() << true;
        QTest::newRow("another version") << u"version"_s << false;
        QTest::newRow("another article") << u"id"_s << false;
        QTest::newRow("no blocks") << u"blocks"_s << false;
        QTest::newRow("the block missing") << u"missing"_s << false;
        QTest::newRow("duplicate ids: only the first is tested") << u"duplicate first"_s << false;
        QTest::newRow("duplicate ids: the first holds it") << u"duplicate second"_s << true;
        QTest::newRow("no answer") << u"none"_s << false;
    }

    void accepts()
    {
        QFETCH(QString, change);
        QFETCH(bool, accepted);
        // Starts from an answer that would be accepted, so a refusal comes from the one edit made
        // below.
        std::optional<Article> answer = version(u"v0"_s);
        if (change == u"version"_s)
            answer->versionId = u"v1"_s;
        else if (change == u"id"_s)
            answer->id = u"a2"_s;
        else if (change == u"blocks"_s)
            answer->blocks.clear();
        else if (change == u"missing"_s)
            answer->blocks.removeLast();
        else if (change == u"duplicate first"_s)
            answer->blocks.insert(1, block(u"b2"_s, u"paragraph"_s, u"同一个编号的另一段"_s));
        else if (change == u"duplicate second"_s)
            answer->blocks.append(block(u"b2"_s, u"paragraph"_s, u"同一个编号的另一段"_s));
        else if (change == u"none"_s)
            answer.reset();
        QCOMPARE(EvidenceReader::accepts(evidenceOf(u"v0"_s), answer), accepted);
    }

    // The version cannot be fetched: progress, then the unavailable panel; once the service answers,
    // the retry shows the progress and then the reader at the quote.
    void failedFetchThenRetry()
    {
        // Hits the fetch of v0 alone; the rest of the service goes on answering.
        FakeReadingService::Knob broken;
        broken.method = "GET";
        broken.path = "/v1/articles/a1/versions/v0";
        broken.status = 500;
        m_service->addKnob(broken);
        auto reader = open(evidenceOf(u"v0"_s));
        // Looked at before the test waits for anything, while the fetch is still open.
        QCOMPARE(shown(*reader)->objectName(), u"evidence-loading"_s);
        QCOMPARE(reader->contextText(), u"核对原文 · 只读"_s);
        QTRY_VERIFY(!reader->isLoading());
        QCOMPARE(shown(*reader)->objectName(), u"evidence-unavailable"_s);
        auto *panel = qobject_cast<EmptyStateView *>(shown(*reader));
        QCOMPARE(panel->title(), u"证据原文暂不可用"_s);
        // The quote stays readable even when its source cannot be fetched.
        QCOMPARE(panel->description(), u"“"_s + quoteText + u"”"_s);
        QCOMPARE(reader->contextText(), u"核对原文 · 只读"_s);
        QVERIFY(!reader->findChild<ArticleReader *>());
        WidgetGrabs::inBothAppearances([&reader](bool dark) {
            QCoreApplication::processEvents();
            QVERIFY(WidgetGrabs::save(*reader, u"evidence-unavailable"_s, dark));
        });

        // Lifted before the click, or the retry could run into the same 500.
        m_service->clearKnobs();
        QSignalSpy loaded(reader.get(), &EvidenceReader::loaded);
        // click() runs the handler at once, so the attempt count and the progress can be checked
        // without waiting.
        reader->findChild<QPushButton *>(u"retry-evidence"_s)->click();
        QCOMPARE(reader->attempt(), 1);
        QCOMPARE(shown(*reader)->objectName(), u"evidence-loading"_s);
        QTRY_VERIFY(reader->article().has_value());
        QCOMPARE(reader->article()->versionId, u"v0"_s);
        ArticleReader *page = reader->findChild<ArticleReader *>(u"evidence-reader"_s);
        QVERIFY(page);
        QCOMPARE(
            reader->contextText(), u"核对原文 · 只读\u3000"_s + ArticlePresentation::shortSource(*reader->article()));
    }

    // In the real page: the quote is marked, the page opens at it, there is no finish or highlight
    // button, and nothing goes back to the service. New pictures reload the version in the same
    // reader; an answer equal to the shown one leaves the page alone.
    void readOnlyPageAndReloads()
    {
        // Read before the reader opens, so the arrival of the picture cannot be missed.
        const qint64 pictures = m_store->assetRevision();
        auto reader = open(evidenceOf(u"v0"_s));
        QTRY_VERIFY(reader->article().has_value());
        ArticleReader *page = reader->findChild<ArticleReader *>(u"evidence-reader"_s);
        QVERIFY(page);
        // The picture of the fetched version arrives and the version is loaded again.
        QTRY_VERIFY(m_store->assetRevision() > pictures);
        QTRY_VERIFY(!reader->isLoading());
        // The wait that proves the reload: isLoading() may also be false just before it begins,
        // but the picture has a local address only in the new answer.
        QTRY_VERIFY(reader->article()->blocks.last().assetURL.startsWith(u"file:"_s));
        QCOMPARE(reader->findChild<ArticleReader *>(u"evidence-reader"_s), page);
        QCOMPARE(page->article(), *reader->article());
        // Taken once the reload has settled, as the base for the unchanged answer below.
        const int loads = reader->readerLoads();

        QSignalSpy loaded(reader.get(), &EvidenceReader::loaded);
        // Announces new pictures though there are none. The version is loaded again and comes back
        // equal, so loaded() fires while readerLoads() stays put.
        Q_EMIT m_store->assetRevisionChanged();
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(reader->readerLoads(), loads);
        QCOMPARE(reader->findChild<ArticleReader *>(u"evidence-reader"_s), page);

        QVERIFY(waitLoaded(*page));
        // Joined because a quote may be split over several mark elements.
        QTRY_COMPARE(eval(*page, u"Array.from(document.querySelectorAll('mark')).map(m => m.textContent).join('')"_s)
                         .toString(),
            quoteText);
        QCOMPARE(eval(*page, u"document.body.dataset.startId + ':' + document.body.dataset.startOffset"_s).toString(),
            u"b2:3"_s);
        QCOMPARE(eval(*page, u"document.getElementById('finish') === null"_s).toBool(), true);
        QVERIFY(!page->findChild<QPushButton *>(u"highlight-selection"_s));
        // The button is looked for again with a selection present, once the page has reported it.
        select(*page, u"b2"_s, 0, 4);
        QTRY_VERIFY(page->selection().has_value());
        QVERIFY(!page->findChild<QPushButton *>(u"highlight-selection"_s));
        WidgetGrabs::inBothAppearances([&reader, &page](bool dark) {
            QVERIFY(waitLoaded(*page));
            // The page has been drawn once its frame holds text, not only paper.
            const auto drawn = [&reader] {
                const QImage image = reader->grab().toImage();
                QSet<QRgb> colours;
                for (int y = 120; y < image.height(); y += 7)
                    for (int x = 0; x < image.width(); x += 7)
                        colours.insert(image.pixel(x, y));
                // Samples every seventh pixel below y = 120. Bare paper gives a handful of
                // colours; the smoothed edges of text give more than eight.
                return colours.size() > 8;
            };
            QTRY_VERIFY_WITH_TIMEOUT(drawn(), 20000);
            QVERIFY(WidgetGrabs::save(*reader, u"evidence-reader"_s, dark));
        });
        // The reader goes first, so that a write made on closing would be in the log checked
        // below.
        reader.reset();
        QCoreApplication::processEvents();
        for (const FakeReadingService::Request &request : m_service->requests())
            QVERIFY2(request.method == "GET", request.path.constData());
    }

    // Leaving while the version is fetched drops the answer.
    void leftWhileLoading()
    {
        FakeReadingService::Knob hold;
        hold.path = "/v1/articles/a1/versions/v0";
        hold.hold = true;
        m_service->addKnob(hold);
        // Set up before the reader opens, so the signal cannot come too early.
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        auto reader = open(evidenceOf(u"v0"_s));
        QTRY_COMPARE(held.size(), 1);
        QCOMPARE(shown(*reader)->objectName(), u"evidence-loading"_s);
        WidgetGrabs::inBothAppearances([&reader](bool dark) {
            QCoreApplication::processEvents();
            QVERIFY(WidgetGrabs::save(*reader, u"evidence-loading"_s, dark));
        });
        // The request is in flight and its answer held; the release then sends it to a reader that
        // no longer exists. There is no result to compare: a late use of the reader would show as
        // a crash.
        reader.reset();
        QVERIFY(m_service->release());
        QTRY_COMPARE(m_service->heldCount(), 0);
        QCoreApplication::processEvents();
    }
};

// Written out because the URL schemes and the shared OpenGL contexts must be set before the
// application object exists. The test object comes after the application, so its store and service
// are destroyed first.
int main(int argc, char **argv)
{
    ReaderWebView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestEvidenceReader test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_evidencereader.moc"
