/*
 * Clicks through the two buttons of an article row: one repeats a failed fetch or knowledge step,
 * the other opens the notes editor. init() publishes three articles, f1 with a failed fetch, k1
 * with failed knowledge and r1 with no failure, and most tests take theirs from the store through
 * published(). A retry posts to the article's own address and then refreshes through /v1/sync;
 * held answers let a test look at the button between these steps. The buttons point to the store,
 * so a Row must be gone before cleanup() stops the fixture.
 */
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Library/LibraryStore.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "TestArticle.h"
#include "Views/Article/OrganizeButton.h"
#include "Views/Article/PersonalEditor.h"
#include "Views/Article/RetryArticleButton.h"
#include "Views/Theme/Appearance.h"
#include "WidgetGrabs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

Article article(const QString &id, const QString &status, const QString &knowledge)
{
    return TestArticle(id)
        .title(u"文章 "_s + id)
        .source(u"https://example.org/"_s + id)
        .status(status)
        .knowledge(knowledge)
        .createdAt(u"2026-03-01T08:00:00Z"_s);
}

// Returns a copy, which stays valid when the store publishes a new list. An unknown id gives an
// empty optional; the tests dereference the result directly, so they must ask for seeded ids.
std::optional<Article> published(const LibraryStore &store, const QString &id)
{
    for (const Article &candidate : store.articles()) {
        if (candidate.id == id)
            return candidate;
    }
    return std::nullopt;
}

} // namespace

// The retry and organise buttons of article rows, against the fake reading service over real HTTP.
class TestArticleButtons : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // These are references to the fixture's own pointers, so they follow whatever start() and
    // stop() put there. The fixture has to be declared above them.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;

    // A window with one row: a title, the retry button, the organise button.
    struct Row {
        // The window owns the widgets below through their Qt parents; the plain pointers only give
        // access and are not cleared when a widget is deleted.
        QWidget window;
        QWidget *row = nullptr;
        RetryArticleButton *retry = nullptr;
        OrganizeButton *organize = nullptr;
    };

    // Builds the row inside a shown window, because isVisible() is true only when the ancestors
    // are shown as well. The row is a widget of its own, so a test can delete it and keep the
    // window.
    std::unique_ptr<Row> row(const Article &shown)
    {
        auto result = std::make_unique<Row>();
        auto *column = new QVBoxLayout(&result->window);
        result->row = new QWidget(&result->window);
        auto *layout = new QHBoxLayout(result->row);
        // Without margins and spacing the positions are exact: the organise button sits at x 0
        // when the retry button is hidden and at 44 when it is shown.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        result->retry = new RetryArticleButton(shown, m_store.get(), result->row);
        result->organize = new OrganizeButton(shown, m_store.get(), result->row);
        layout->addWidget(result->retry);
        layout->addWidget(result->organize);
        // The stretch takes the spare width, so the buttons stay at the left edge.
        layout->addStretch();
        column->addWidget(result->row);
        result->window.resize(300, 80);
        result->window.show();
        return result;
    }

    // Holds back the answer to the next matching request until release(). As the knob works once,
    // later requests are answered as usual.
    void hold(const QByteArray &method, const QByteArray &path)
    {
        FakeReadingService::Knob knob;
        knob.method = method;
        knob.path = path;
        knob.hold = true;
        knob.times = 1;
        m_service->addKnob(knob);
    }

    // The retries the service has received for this article. The id goes into the path unescaped,
    // which suits plain ids such as "f1".
    QList<FakeReadingService::Request> retries(const QString &id) const
    {
        return m_service->requests("POST", "/v1/captures/" + id.toUtf8() + "/retry");
    }

private slots:
    void initTestCase()
    {
        // Sends the standard paths to Qt's test locations instead of the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.caches.isValid());
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().apply();
    }

    void init()
    {
        Snapshot library;
        library.articles = {article(u"f1"_s, u"failed"_s, u"ready"_s), article(u"k1"_s, u"ready"_s, u"failed"_s),
            article(u"r1"_s, u"ready"_s, u"ready"_s)};
        QVERIFY(m_fixture.start(library));
        // The seeded articles must be published before a test starts, since published() reads them
        // from the store.
        TaskWaiter::wait(m_store->refresh());
        QCOMPARE(m_store->articles().size(), 3);
    }

    void cleanup() { m_fixture.stop(); }

    void retryLabel_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("knowledge");
        QTest::addColumn<QString>("label"); // empty: no button
        // With both steps failed, the fetch decides the label.
        QTest::newRow("both failed") << u"failed"_s << u"failed"_s << u"重试获取"_s;
        QTest::newRow("fetch failed") << u"failed"_s << u"ready"_s << u"重试获取"_s;
        QTest::newRow("knowledge failed") << u"ready"_s << u"failed"_s << u"重试整理"_s;
        // A pending fetch does not hide the failed knowledge step.
        QTest::newRow("still fetching, knowledge failed") << u"pending"_s << u"failed"_s << u"重试整理"_s;
        QTest::newRow("nothing failed") << u"ready"_s << u"processing"_s << QString();
        // The states are compared exactly, so other capitals count as not failed.
        QTest::newRow("case matters") << u"Failed"_s << u"FAILED"_s << QString();
    }

    void retryLabel()
    {
        QFETCH(QString, status);
        QFETCH(QString, knowledge);
        QFETCH(QString, label);
        // The slash and the space in this id show that object names are not escaped.
        auto shown = row(article(u"a/b c"_s, status, knowledge));
        // The id follows the prefix as it is, unescaped.
        QCOMPARE(shown->row->findChild<RetryArticleButton *>(u"retry-a/b c"_s), shown->retry);
        QCOMPARE(shown->row->findChild<OrganizeButton *>(u"organize-a/b c"_s), shown->organize);
        QCOMPARE(shown->retry->isVisible(), !label.isEmpty());
        // Named with its article: a list has one per row.
        QCOMPARE(shown->organize->accessibleName(), u"整理与笔记：文章 a/b c"_s);
        QCOMPARE(shown->organize->size(), QSize(44, 44));
        if (label.isEmpty()) {
            // No gap where it would be.
            QCOMPARE(shown->organize->x(), 0);
            return;
        }
        QCOMPARE(shown->retry->accessibleName(), label);
        QCOMPARE(shown->retry->size(), QSize(44, 44));
        QCOMPARE(shown->organize->x(), 44);
    }

    void setArticleUpdatesInPlace()
    {
        auto shown = row(article(u"r1"_s, u"ready"_s, u"ready"_s));
        QVERIFY(!shown->retry->isVisible());
        // Would turn null if the button were deleted; the last comparison shows that setArticle()
        // kept the same object throughout.
        QPointer<RetryArticleButton> same = shown->retry;
        shown->retry->setArticle(article(u"r1"_s, u"ready"_s, u"failed"_s));
        QVERIFY(shown->retry->isVisible());
        QCOMPARE(shown->retry->accessibleName(), u"重试整理"_s);
        // The layout moves the neighbour only when the event loop runs, so the position needs a
        // retrying check, while label and visibility change at once.
        QTRY_COMPARE(shown->organize->x(), 44);
        shown->retry->setArticle(article(u"r1"_s, u"failed"_s, u"ready"_s));
        QCOMPARE(shown->retry->accessibleName(), u"重试获取"_s);
        QCOMPARE(shown->retry, same.data());
    }

    void wholeSquareTakesClicks()
    {
        // k1 has a failed knowledge step, so both buttons are visible.
        auto shown = row(*published(*m_store, u"k1"_s));
        // A square of 44 has pixels 0 to 43, so (1, 1) and (43, 43) lie just inside opposite
        // corners.
        QTest::mouseClick(shown->organize, Qt::LeftButton, {}, QPoint(1, 1));
        QVERIFY(shown->organize->isEditing());
        // Closed before the next click, so that the next isEditing() can only come from that
        // click.
        shown->organize->editor()->reject();
        QTest::mouseClick(shown->organize, Qt::LeftButton, {}, QPoint(43, 43));
        QVERIFY(shown->organize->isEditing());
        shown->organize->editor()->reject();
        QTest::mouseClick(shown->retry, Qt::LeftButton, {}, QPoint(43, 1));
        QVERIFY(shown->retry->isRetrying());
        // Lets the retry finish before the row and its button are destroyed.
        QTRY_VERIFY(!shown->retry->isRetrying());
    }

    // Two held answers cut the retry into stages: the POST is pending, then the sync is pending,
    // then the articles are published. The button must stay disabled through all of them and send
    // a single POST.
    void heldRetryRunsOnceAndEndsAfterThePublish()
    {
        auto shown = row(*published(*m_store, u"f1"_s));
        RetryArticleButton *retry = shown->retry;
        hold("POST", "/v1/captures/f1/retry");
        // Created before the click, so the first held answer cannot be missed.
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        QTest::mouseClick(retry, Qt::LeftButton);
        QVERIFY(retry->isRetrying());
        QVERIFY(!retry->isEnabled());
        QVERIFY(held.wait());

        // A second click sends nothing, and the row's periodic refresh keeps the state.
        QTest::mouseClick(retry, Qt::LeftButton);
        retry->setArticle(*published(*m_store, u"f1"_s));
        QVERIFY(!retry->isEnabled());
        QCOMPARE(retries(u"f1"_s).size(), 1);

        // The refresh that follows the retry is held too: still disabled until it published.
        hold("GET", "/v1/sync");
        // Starts as true, so the test also fails if the signal never comes.
        bool enabledAtPublish = true;
        connect(m_store.get(), &LibraryStore::articlesChanged, retry, [&] { enabledAtPublish = retry->isEnabled(); });
        QVERIFY(m_service->release());
        QVERIFY(held.wait());
        QVERIFY(!retry->isEnabled());
        QVERIFY(m_service->release());
        QTRY_VERIFY(retry->isEnabled());
        QVERIFY(!enabledAtPublish);
        // The publish brought the service's new state: f1 went from failed to pending.
        QCOMPARE(published(*m_store, u"f1"_s)->status.text(), u"pending"_s);
        QCOMPARE(retries(u"f1"_s).size(), 1);
    }

    void refusedRetryShowsTheStatus()
    {
        auto shown = row(*published(*m_store, u"k1"_s));
        FakeReadingService::Knob refuse;
        refuse.method = "POST";
        refuse.path = "/v1/captures/k1/retry";
        refuse.status = 422;
        // Takes the body from the service's usual error reply, so the message is read from the
        // same format as a real refusal.
        refuse.body = FakeReply::error(422, u"这篇文章正在整理"_s).body;
        m_service->addKnob(refuse);
        QSignalSpy status(m_store.get(), &LibraryStore::statusMessageChanged);
        QTest::mouseClick(shown->retry, Qt::LeftButton);
        // The button becomes usable again after a refusal too, not only after a success.
        QTRY_VERIFY(shown->retry->isEnabled());
        QCOMPARE(m_store->statusMessage(), u"这篇文章正在整理"_s);
        // A refused retry is not followed by a refresh.
        QVERIFY(m_service->requests("GET", "/v1/sync").isEmpty());
    }

    void buttonDeletedWhileHeld()
    {
        auto shown = row(*published(*m_store, u"f1"_s));
        hold("POST", "/v1/captures/f1/retry");
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        QTest::mouseClick(shown->retry, Qt::LeftButton);
        QVERIFY(held.wait());
        // The request is still pending here. Its answer must neither touch the deleted button nor
        // be lost for the store.
        delete shown->retry;
        // The Row keeps a plain pointer, which would otherwise dangle.
        shown->retry = nullptr;
        QSignalSpy publishes(m_store.get(), &LibraryStore::articlesChanged);
        QVERIFY(m_service->release());
        // The refresh after the retry still runs and publishes without the button that started it.
        QVERIFY(publishes.wait());
        QCOMPARE(published(*m_store, u"f1"_s)->status.text(), u"pending"_s);
    }

    void editorOutlivesItsRow()
    {
        auto shown = row(*published(*m_store, u"r1"_s));
        QSignalSpy editing(shown->organize, &OrganizeButton::editingChanged);
        QTest::mouseClick(shown->organize, Qt::LeftButton);
        QVERIFY(shown->organize->isEditing());
        // Watches the editor's lifetime, which the rest of the test is about.
        QPointer<PersonalEditor> editor = shown->organize->editor();
        QVERIFY(editor);
        QCOMPARE(editor->objectName(), u"personal-editor"_s);
        // Opened from a row, no passage is selected: the draft is the article's own layer.
        QCOMPARE(editor->draft(), PersonalEditor::workingCopy(*published(*m_store, u"r1"_s), std::nullopt));
        QVERIFY(editor->draft().highlights.isEmpty());
        // The parent is the window and not the row, which is why deleting the row leaves the
        // editor alive.
        QCOMPARE(editor->parentWidget(), &shown->window);
        QCOMPARE(editor->windowModality(), Qt::WindowModal);
        QVERIFY(editor->isVisible());

        // The row publishes a newer copy, then goes away: the editor and its draft stay.
        auto *draft = editor->findChild<QPlainTextEdit *>(u"personal-note"_s);
        QVERIFY(draft);
        draft->setPlainText(u"未保存的笔记"_s);
        shown->organize->setArticle(*published(*m_store, u"r1"_s));
        QVERIFY(editor->isVisible());
        // Deletes both buttons along with the row. From here on only the window and the editor may
        // be used, as the Row's other pointers dangle.
        delete shown->row;
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(draft->toPlainText(), u"未保存的笔记"_s);
        QCOMPARE(editor->draft().note, u"未保存的笔记"_s);
        editor->reject();
        // The closed editor is deleted by way of the event loop, so it takes a moment to vanish.
        QTRY_VERIFY(!editor);
    }

    void editingFollowsTheEditor()
    {
        auto shown = row(*published(*m_store, u"r1"_s));
        QTest::mouseClick(shown->organize, Qt::LeftButton);
        QVERIFY(shown->organize->isEditing());
        // Accepting ends the editing just as rejecting does.
        shown->organize->editor()->accept();
        QVERIFY(!shown->organize->isEditing());
        QTest::mouseClick(shown->organize, Qt::LeftButton);
        QVERIFY(shown->organize->isEditing());
        shown->organize->editor()->reject();
        QVERIFY(!shown->organize->isEditing());
        // isEditing() turns false at once, whereas editor() becomes null only after the event loop
        // has run.
        QTRY_VERIFY(!shown->organize->editor());
    }

    void grabs()
    {
        const Article failed = *published(*m_store, u"f1"_s);
        // The function receives whether the appearance is dark and passes it on to save(). A
        // failed check inside leaves only the lambda.
        WidgetGrabs::inBothAppearances([&](bool dark) {
            QWidget sheet;
            sheet.setAutoFillBackground(true);
            auto *layout = new QHBoxLayout(&sheet);
            layout->addWidget(new RetryArticleButton(failed, m_store.get(), &sheet));
            layout->addWidget(new OrganizeButton(failed, m_store.get(), &sheet));
            // Shows the disabled look of a running retry without sending a request.
            auto *busy = new RetryArticleButton(failed, m_store.get(), &sheet);
            busy->setEnabled(false);
            layout->addWidget(busy);
            sheet.show();
            QVERIFY(WidgetGrabs::save(sheet, u"article-buttons"_s, dark));
        });
    }
};

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(TestArticleButtons)
#include "tst_articlebuttons.moc"
