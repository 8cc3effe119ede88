/*
 * Drives a capture sheet through widget events and checks three results: what the fake service
 * received, what the sheet shows, and how often the receipt callback ran. A test opens a sheet
 * with the shared helper, submits by click, Return or a direct call, then waits with QTRY macros
 * because answers arrive through the event loop. Tests that look at the state while saving
 * register a held answer before they submit and release it afterwards. The window and the receipt
 * counter are shared by all tests, while the service and the store are set up again before each
 * one.
 */
#include "Core/SqliteDatabase.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Web/CaptureSites.h"
#include "Library/LibrarySession.h"
#include "Library/LibraryStore.h"
#include "Pages/CaptureSheet.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "Views/Theme/Appearance.h"
#include "Web/WebPageCapture.h"
#include "WidgetGrabs.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The capture sheet over real HTTP against the fake reading service.
class TestCaptureSheet : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    // These alias the fixture's pointers, not the objects behind them, so they still reach the
    // current service and store after a restart or after a test replaces the store. The fixture
    // must stay declared above them.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    QWidget m_window;
    // Counts runs of the callback given to each sheet. The callback captures the test object and
    // not the sheet, so the count can still rise after a sheet is closed or deleted.
    int m_receipts = 0;

    // The caller owns the sheet although it also has a parent: a QObject deleted first leaves its
    // parent's child list, so it is not deleted twice. open() returns at once, which lets the test
    // go on while the sheet is up.
    std::unique_ptr<CaptureSheet> sheet(std::optional<QString> shared = std::nullopt)
    {
        auto result = std::make_unique<CaptureSheet>(m_store.get(), shared, [this] { ++m_receipts; }, &m_window);
        result->open();
        return result;
    }

    // Widgets are found by object name, and findChild gives null when none matches. Renaming one
    // of these in the sheet makes the tests dereference null.
    static QLineEdit *field(CaptureSheet &sheet) { return sheet.findChild<QLineEdit *>(u"capture-url"_s); }
    static QPushButton *saveButton(CaptureSheet &sheet) { return sheet.findChild<QPushButton *>(u"capture-submit"_s); }
    static QLabel *error(CaptureSheet &sheet) { return sheet.findChild<QLabel *>(u"capture-error"_s); }

    // Call this before submitting. With no arguments the POST waits until the test releases it;
    // with a nonzero status it is not held but answered with that status and body, as with the 422
    // refusals.
    void holdCaptures(int status = 0, QByteArray body = {})
    {
        FakeReadingService::Knob knob;
        knob.method = "POST";
        knob.path = "/v1/captures";
        knob.times = 1;
        if (status) {
            knob.status = status;
            knob.body = body;
        } else {
            knob.hold = true;
        }
        m_service->addKnob(knob);
    }

    // A request whose JSON has no url adds an empty string, so the list has one entry per recorded
    // POST, and an empty list means none arrived.
    QStringList sentLinks() const
    {
        QStringList links;
        for (const auto &request : m_service->requests("POST", "/v1/captures"))
            links.append(request.json().value("url"_L1).toString());
        return links;
    }

private slots:
    void initTestCase()
    {
        // Test mode moves the standard paths away from the user's own folders, so it comes before
        // any set-up that might use them.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.caches.isValid());
        Appearance::shared().install();
        Appearance::shared().setMode(Appearance::Mode::Light);
        m_window.resize(600, 400);
        m_window.show();
    }

    // QtTest runs this before each data row as well, so every row starts with no receipts. Waiting
    // for the refresh keeps its work from overlapping with the test.
    void init()
    {
        m_receipts = 0;
        QVERIFY(m_fixture.start({}));
        TaskWaiter::wait(m_store->refresh());
    }

    void cleanup() { m_fixture.stop(); }

    void input_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // empty: refused before anything is sent
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blanks") << u"  \n "_s << QString();
        QTest::newRow("not a link") << u"今天读的文章"_s << QString();
        QTest::newRow("no host") << u"https://"_s << QString();
        QTest::newRow("other scheme") << u"ftp://example.com/a"_s << QString();
        QTest::newRow("user name") << u"https://anna@example.com/a"_s << QString();
        QTest::newRow("user, empty password") << u"https://anna:@example.com/a"_s << QString();
        // In this row and the next the user name is empty but the @ is there, so a check for a
        // non-empty user name alone would let them through.
        QTest::newRow("empty user") << u"http://@example.com/a"_s << QString();
        QTest::newRow("empty user and password") << u"http://:@example.com/a"_s << QString();
        QTest::newRow("blanks around") << u"  https://example.com/a \n"_s << u"https://example.com/a"_s;
        QTest::newRow("capital scheme") << u"HTTPS://example.com/a"_s << u"https://example.com/a"_s;
        // Characters outside ASCII go out as percent-encoded UTF-8, so 读 becomes %E8%AF%BB, and
        // the space becomes %20.
        QTest::newRow("encoded on the way") << u"https://example.com/读书 笔记"_s
                                            << u"https://example.com/%E8%AF%BB%E4%B9%A6%20%E7%AC%94%E8%AE%B0"_s;
    }

    void input()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        auto shown = sheet();
        field(*shown)->setText(typed);
        // Saving is enabled for bad input too: the link is checked on submit, not while typing.
        QVERIFY(saveButton(*shown)->isEnabled());
        QTest::mouseClick(saveButton(*shown), Qt::LeftButton);
        if (sent.isEmpty()) {
            // Refusal happens inside the click, so these checks need no waiting. The queue is
            // checked too, since a link kept for later would not show among the sent ones.
            QCOMPARE(error(*shown)->text(), CaptureSheet::invalidLinkText());
            QVERIFY(error(*shown)->isVisible());
            QVERIFY(!shown->isSubmitting());
            QVERIFY(shown->isVisible());
            QVERIFY(sentLinks().isEmpty());
            QCOMPARE(m_store->queuedCount(), 0);
            return;
        }
        QTRY_COMPARE(m_receipts, 1);
        QCOMPARE(sentLinks(), QStringList {sent});
        QVERIFY(!shown->isVisible());
        QCOMPARE(shown->result(), int(QDialog::Accepted));
    }

    // While the service holds the answer: indicator and receipt shown, saving disabled, Escape
    // closes; the answer that comes later still reports the receipt, once.
    void heldReplyThenEscape()
    {
        holdCaptures();
        auto shown = sheet();
        field(*shown)->setText(u"https://example.com/held"_s);
        QTest::keyClick(field(*shown), Qt::Key_Return);
        QVERIFY(shown->isSubmitting());
        // Waiting until the service holds the request makes sure the save is truly in flight
        // before the sheet is inspected.
        QTRY_COMPARE(m_service->heldCount(), 1);
        auto *indicator = shown->findChild<QProgressBar *>();
        auto *receipt = shown->findChild<QLabel *>(u"capture-receipt"_s);
        QVERIFY(indicator->isVisible());
        QVERIFY(receipt->isVisible());
        QVERIFY(!m_store->captureReceipt().isEmpty());
        QCOMPARE(receipt->text(), m_store->captureReceipt());
        QVERIFY(!saveButton(*shown)->isEnabled());
        // Return cannot start a second save.
        QTest::keyClick(field(*shown), Qt::Key_Return);
        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*shown, u"capture-sheet-sending"_s, dark); });

        QTest::keyClick(field(*shown), Qt::Key_Escape);
        QVERIFY(!shown->isVisible());
        QCOMPARE(shown->result(), int(QDialog::Rejected));
        // Closing the sheet must not count as a receipt; only the service's answer does.
        QCOMPARE(m_receipts, 0);
        QVERIFY(m_service->release());
        QTRY_COMPARE(m_receipts, 1);
        // One more turn of the event loop gives a second, queued callback the chance to show up
        // before the count is compared again.
        QTest::qWait(0);
        QCOMPARE(m_receipts, 1);
        QCOMPARE(sentLinks().size(), 1);
    }

    // The store's longest receipt, after a page could not be captured on this device: it wraps,
    // and the sheet stays 430 wide.
    void longReceiptWraps()
    {
        m_store->setPageCapture(std::make_unique<WebPageCapture>(
            CaptureSites {{u"127.0.0.1"_s}, {}, {}, QString(), u"http"_s, true}, m_fixture.caches.filePath(u"none.js"_s)));
        // A target outside the sites is never loaded: the capture gives no page at once.
        FakeReadingService::Knob plan;
        plan.method = "POST";
        plan.path = "/v1/captures/plan";
        plan.body = R"({"target":"https://example.org/"})";
        m_service->addKnob(plan);
        holdCaptures();
        auto shown = sheet();
        QTRY_VERIFY(shown->isVisible());
        QCOMPARE(shown->width(), 430);
        field(*shown)->setText(u"http://127.0.0.1:9/story"_s);
        QTest::keyClick(field(*shown), Qt::Key_Return);
        QTRY_COMPARE(m_service->heldCount(), 1);
        auto *receipt = shown->findChild<QLabel *>(u"capture-receipt"_s);
        QCOMPARE(receipt->text(), u"本机未取得完整正文，正在尝试云端采集"_s);
        QTRY_COMPARE(shown->width(), 430);
        QVERIFY(receipt->isVisible());
        // All of it shows, on more than one line, beside the buttons.
        QTRY_VERIFY(receipt->height() >= receipt->heightForWidth(receipt->width()));
        // heightForWidth is the height the wrapped text needs at this width. If a line were 16
        // high and the text took two, it would give 32: the label must be at least 32 high, and 32
        // being more than 16 proves the wrap.
        QVERIFY(receipt->heightForWidth(receipt->width()) > receipt->fontMetrics().height());
        QVERIFY(receipt->geometry().right() < shown->findChild<QPushButton *>(u"capture-cancel"_s)->geometry().left());
        WidgetGrabs::inBothAppearances([&](bool dark) {
            // A failed QCOMPARE here returns from the lambda only, not from the test function.
            QCOMPARE(shown->width(), 430);
            WidgetGrabs::save(*shown, u"capture-sheet-long-receipt"_s, dark);
        });
        m_service->releaseAll();
        QTRY_COMPARE(m_receipts, 1);
    }

    // The answer arrives after the sheet itself is gone: the receipt still runs, nothing crashes.
    void sheetDeletedWhileSaving()
    {
        holdCaptures();
        auto shown = sheet();
        field(*shown)->setText(u"https://example.com/gone"_s);
        shown->submit();
        QTRY_COMPARE(m_service->heldCount(), 1);
        // Destroys the sheet with the request still open, so whatever handles the answer must not
        // touch the sheet.
        shown.reset();
        QVERIFY(m_service->release());
        QTRY_COMPARE(m_receipts, 1);
    }

    void refusedByTheService_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with a reason") << QByteArray(R"({"error":"这个网站不支持收藏"})") << u"这个网站不支持收藏"_s;
        // An empty reason counts as no reason, and the sheet falls back to its own text.
        QTest::newRow("without a reason") << QByteArray(R"({"error":""})") << CaptureSheet::notSavedText();
    }

    void refusedByTheService()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        holdCaptures(422, body);
        auto opened = sheet();
        field(*opened)->setText(u"https://example.com/refused"_s);
        QTest::mouseClick(saveButton(*opened), Qt::LeftButton);
        // A refusal brings no receipt, so the end of submitting is the signal to wait for.
        QTRY_VERIFY(!opened->isSubmitting());
        QCOMPARE(error(*opened)->text(), shown);
        QVERIFY(opened->isVisible());
        QVERIFY(saveButton(*opened)->isEnabled());
        QCOMPARE(m_receipts, 0);
        // Editing leaves the message until the next valid save.
        QTest::keyClicks(field(*opened), u"x"_s);
        QCOMPARE(error(*opened)->text(), shown);
        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*opened, u"capture-sheet-error"_s, dark); });
    }

    // The library changes while the store waits: the store answers false and publishes nothing, and
    // the status line may hold the other library's text, so the sheet says the link was not saved.
    void librarySwitchedWhileSaving()
    {
        holdCaptures();
        auto shown = sheet();
        field(*shown)->setText(u"https://example.com/switch"_s);
        shown->submit();
        QTRY_COMPARE(m_service->heldCount(), 1);
        // Another library whose status line holds a text of its own.
        TaskWaiter::wait(m_store->configure(u"http://localhost:1"_s, u"other"_s));
        TaskWaiter::wait(m_store->refresh());
        // Without a text in the status line, the check below could not tell whether the sheet
        // wrongly copies it.
        QVERIFY(!m_store->statusMessage().isEmpty());
        m_service->releaseAll();
        QTRY_VERIFY(!shown->isSubmitting());
        QCOMPARE(error(*shown)->text(), CaptureSheet::notSavedText());
        QCOMPARE(m_receipts, 0);
    }

    // A link handed over by another program: prefilled, focused, Return saves it.
    void sharedLink()
    {
        auto shown = sheet(u"https://example.com/shared"_s);
        QCOMPARE(field(*shown)->text(), u"https://example.com/shared"_s);
        // Focus arrives with window activation, which is asynchronous, so it is waited for.
        QTRY_VERIFY(field(*shown)->hasFocus());
        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*shown, u"capture-sheet-idle"_s, dark); });
        QTest::keyClick(field(*shown), Qt::Key_Return);
        QTRY_COMPARE(m_receipts, 1);
        QCOMPARE(sentLinks(), QStringList {u"https://example.com/shared"_s});
    }

    // A link the library cannot keep stays in the sheet, with the reason the library gives, each
    // time it is tried; once the library is free, the same link is saved.
    void aLinkTheLibraryCannotKeepStaysInTheSheet()
    {
        // The store goes first so that it no longer uses the folder that is about to be removed.
        m_store.reset();
        // The folder name is derived from address and token, so the store made below for the same
        // token opens the very file that is locked here.
        const QString folder
            = m_fixture.caches.path() + u'/' + LibrarySession::cacheKey(m_service->url(), m_fixture.token);
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir().mkpath(folder));
        // Held by another program that keeps the file in its own journal mode, while it writes.
        SqliteDatabase other;
        QVERIFY(other.open(folder + u"/library.sqlite"_s));
        QVERIFY(other.execute("CREATE TABLE entries (k TEXT PRIMARY KEY, v BLOB NOT NULL)"));
        // In SQLite's rollback journal mode an exclusive transaction keeps other connections from
        // reading as well as writing. The store is created while it is open and so finds the
        // library held.
        QVERIFY(other.execute("BEGIN EXCLUSIVE"));
        m_store = m_fixture.storeFor(m_fixture.token);
        const QString held = u"书库缓存正被其他程序占用，无法打开"_s;
        QCOMPARE(m_store->statusMessage(), held);

        const QString link = u"https://example.com/kept"_s;
        auto shown = sheet();
        field(*shown)->setText(link);
        // The second round shows that a failed try leaves the sheet ready for another, with the
        // same reason and the link untouched.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QTest::keyClick(field(*shown), Qt::Key_Return);
            QTRY_VERIFY(!shown->isSubmitting());
            QCOMPARE(error(*shown)->text(), held);
            QCOMPARE(field(*shown)->text(), link);
            QVERIFY(shown->isVisible());
        }
        QVERIFY(sentLinks().isEmpty());
        WidgetGrabs::inBothAppearances([&](bool dark) { WidgetGrabs::save(*shown, u"capture-sheet-library-held"_s, dark); });

        // Ending the transaction frees the file. The sheet and the store are still the same
        // objects, so the next save has to get the library open by itself.
        QVERIFY(other.execute("ROLLBACK"));
        other.close();
        QTest::keyClick(field(*shown), Qt::Key_Return);
        QTRY_COMPARE(m_receipts, 1);
        QCOMPARE(sentLinks(), QStringList {link});
    }

    void signedOut()
    {
        // Signed out by saving the address without a token.
        TaskWaiter::wait(m_store->configure(m_service->url(), QString()));
        // Confirms the signed-out state first, so that the error below can only be read as the
        // answer to a missing token.
        QVERIFY(m_store->token().isEmpty());
        auto shown = sheet();
        field(*shown)->setText(u"https://example.com/a"_s);
        shown->submit();
        QTRY_VERIFY(!shown->isSubmitting());
        QCOMPARE(error(*shown)->text(), u"请先登录澜筑"_s);
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here, after the
// class.
QTEST_MAIN(TestCaptureSheet)
#include "tst_capturesheet.moc"
