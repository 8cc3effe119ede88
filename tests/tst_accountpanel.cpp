/*
 * Drives the account panel with synthetic mouse, keyboard and input-method events, then checks its
 * model, its widgets and the requests that a fake reading service recorded. Accounts, service,
 * browser channel and store are rebuilt before each test or data row, with the store signed out. A
 * test that needs an account signs in first, because that replaces the store, and only then builds
 * a panel, which holds a plain pointer to it. Slow or failing answers are staged as knobs on the
 * service, added before the action that sends the request. Tests that change the application-wide
 * appearance end by setting it back to light.
 */
#include "ContrastRatio.h"
#include "DrawnColours.h"
#include "FakeAccounts.h"
#include "FakeBrowserLauncher.h"
#include "FakeCredentialStore.h"
#include "FakeReadingService.h"
#include "Library/AccountCalls.h"
#include "Library/LibraryStore.h"
#include "Shell/InstanceChannel.h"
#include "StartedStore.h"
#include "TaskWaiter.h"
#include "Views/Theme/Appearance.h"
#include "Share/ShareInbox.h"
#include "Views/Account/BookAccountSection.h"
#include "Views/Account/MicrosoftButton.h"
#include "Views/Theme/ReadingColor.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SystemColors.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
const QString email = u"reader@example.org"_s;
const QString password = u"pass-word-1"_s;

// Types text the way an input method commits it, so that non-Latin text arrives as typed.
void type(QWidget *widget, const QString &text)
{
    // The event has no preedit text, only a commit string. sendEvent delivers it before returning,
    // so callers can compare the model with the typed text straight away.
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}
} // namespace
// Lets a Knob travel through QVariant, which addColumn and QFETCH need in the
// optionsCheckWithoutAnswer rows. The macro has to stand at global scope, so it comes after the
// unnamed namespace is closed.
Q_DECLARE_METATYPE(FakeReadingService::Knob)

// The account panel on screen (offscreen platform) against the fake reading service.
class TestAccountPanel : public QObject
{
    Q_OBJECT

    // The accounts outlive the service that serves them.
    std::unique_ptr<FakeAccounts> m_accounts;
    // The service itself takes no token: the accounts issue them.
    StoreFixture m_fixture {QString()};
    // These two are aliases of the fixture's own pointers, so assigning m_store replaces the
    // fixture's store as well. They bind to members of m_fixture and therefore have to be declared
    // after it.
    std::unique_ptr<FakeReadingService> &m_service = m_fixture.service;
    std::unique_ptr<LibraryStore> &m_store = m_fixture.store;
    // Panels get the address of this object, so init assigns a new value to it instead of creating
    // another one. That also drops the handler playBrowser installed and the list of opened
    // addresses.
    FakeBrowserLauncher m_browser;
    std::unique_ptr<InstanceChannel> m_channel;

    // The previous store is destroyed here. Call this only while no panel is alive, since a panel
    // was given the raw pointer to the store of its time.
    void makeStore(const QString &token) { m_store = m_fixture.storeFor(token); }

    // Issues a token directly, so no login request goes through the panel or shows up in the
    // recorded requests. Waiting for loadAccount means the account is already known when the panel
    // is built. Replaces the store, so it must come before panel().
    void signIn()
    {
        const auto user = m_accounts->addUser(email, password);
        makeStore(m_accounts->issueToken(user.userId));
        TaskWaiter::wait(m_store->accounts().loadAccount());
    }

    // Builds a panel and returns once its first check of the login options is over. A host must
    // already have a layout. It becomes the panel's parent while the returned pointer still owns
    // the panel, so the panel has to be destroyed before the host: declare the host first.
    std::unique_ptr<BookAccountSection> panel(bool standalone, QWidget *host = nullptr)
    {
        auto result = std::make_unique<BookAccountSection>(m_store.get(), m_service->url(), standalone, host);
        result->setBrowserServices(&m_browser, m_channel.get());
        if (host) {
            host->layout()->addWidget(result.get());
            host->show();
        } else {
            result->show();
        }
        // On failure QTRY_VERIFY executes a bare return, which would not compile in a function
        // that returns a value. The lambda takes that return: a timeout is recorded as a failure
        // and the panel is still handed back.
        [&] { QTRY_VERIFY(!result->model().checkingLogin); }();
        return result;
    }

    // Switches to the e-mail form and fills it in without submitting. A failed check leaves only
    // this helper; the calling test goes on. The last two comparisons show that the model follows
    // the fields without an explicit commit.
    static void openEmailForm(BookAccountSection &panel, const QString &address, const QString &secret)
    {
        QTest::mouseClick(panel.findChild<QPushButton *>(u"account-email-mode"_s), Qt::LeftButton);
        QVERIFY(panel.model().showEmail);
        auto *emailField = panel.findChild<QLineEdit *>(u"account-email"_s);
        auto *passwordField = panel.findChild<QLineEdit *>(u"account-password"_s);
        QVERIFY(emailField->isVisible() && passwordField->isVisible());
        type(emailField, address);
        type(passwordField, secret);
        QCOMPARE(panel.model().email, address);
        QCOMPARE(panel.model().password, secret);
    }

    // Compares the whole title and also finds hidden buttons, since findChildren ignores
    // visibility. Returns null when no title matches.
    static QPushButton *buttonWithText(BookAccountSection &panel, const QString &text)
    {
        for (auto *button : panel.findChildren<QPushButton *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    static QPushButton *mainButton(BookAccountSection &panel) { return buttonWithText(panel, u"登录已有书库"_s); }

    // The window that shows the panel: the main window's sign-in sheet, or the settings window.
    static std::unique_ptr<QWidget> host(bool sheet)
    {
        // The sheet has to be a real QDialog, because a dialog brings its own handling of keys and
        // default buttons, which a plain QWidget lacks.
        std::unique_ptr<QWidget> window = sheet ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
        // The window owns this layout. panel() adds the section through host->layout(), so it has
        // to exist by then.
        new QVBoxLayout(window.get());
        return window;
    }

    // Only the timing changes: status and body stay at the knob's defaults, so once released the
    // request gets the service's ordinary answer. Must be called before the action that sends the
    // request.
    static void hold(FakeReadingService &service, const QByteArray &path)
    {
        FakeReadingService::Knob knob;
        knob.method = "POST";
        knob.path = path;
        knob.hold = true;
        service.addKnob(knob);
    }

    // Needs a signed-in panel, as the delete button is clicked directly. The dialog can be looked
    // up right after the click, so opening it does not block. Returns without waiting for the
    // service; callers wait for the held answer or for busy to fall.
    static void confirmDeletion(BookAccountSection &panel)
    {
        QTest::mouseClick(panel.findChild<QPushButton *>(u"account-delete"_s), Qt::LeftButton);
        auto *dialog = panel.findChild<QDialog *>(u"account-deletion-dialog"_s);
        QVERIFY(dialog);
        type(dialog->findChild<QLineEdit *>(u"account-deletion-word"_s), u"删除书库"_s);
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"account-deletion-confirm"_s), Qt::LeftButton);
    }

    // Plays the person in the browser: an opened address is visited at the fake accounts and the
    // resulting callback goes back through the channel the panel listens to. Without this call an
    // opened address gets no reply, which waitingBrowserCanBeCancelled relies on.
    void playBrowser()
    {
        m_browser.onOpen = [this](const QUrl &url) {
            const auto callback = m_accounts->visit(url);
            // Leaves only the lambda when it fails, which is enough to keep an empty callback from
            // being dereferenced below.
            QVERIFY(callback);
            Q_EMIT m_channel->signInCallback(*callback);
        };
    }

    void grab(QWidget &widget, const QString &name)
    {
        // A panel shown without a host may be narrower than its contents ask for; growing it keeps
        // texts from being cut off in the picture. Pending layout and paint events then run before
        // the grab.
        if (widget.width() < widget.sizeHint().width())
            widget.adjustSize();
        QApplication::processEvents();
        const QString path = QCoreApplication::applicationDirPath() + u"/"_s + name + u".png"_s;
        QVERIFY(widget.grab().save(path));
    }

private slots:
    void initTestCase()
    {
        // Sends the standard paths to test locations, so the share inbox and settings of the
        // person running the tests are left alone.
        QStandardPaths::setTestModeEnabled(true);
        // A fixed mode makes colours independent of the desktop's own setting; appearanceToggle,
        // for one, expects to start from light.
        Appearance::shared().setMode(Appearance::Mode::Light);
        Appearance::shared().install();
    }

    void init()
    {
        // Order matters: the accounts must exist before the service is pointed at them, and
        // serve() has to succeed before m_service is used. The store comes last and has no token,
        // so a test starts signed out.
        m_accounts = std::make_unique<FakeAccounts>();
        QVERIFY(m_fixture.serve({}));
        m_service->setAccounts(m_accounts.get());
        m_channel = std::make_unique<InstanceChannel>();
        m_browser = FakeBrowserLauncher();
        makeStore(QString());
    }

    void cleanup()
    {
        // The service goes first because it holds a plain pointer to the accounts.
        m_fixture.stop();
        m_accounts.reset();
        m_channel.reset();
    }

    void doubleClickStartsOneRequest()
    {
        m_accounts->addUser(email, password);
        auto section = panel(true);
        openEmailForm(*section, email, password);
        FakeReadingService::Knob hold;
        hold.method = "POST";
        hold.path = "/v1/auth/login";
        hold.hold = true;
        m_service->addKnob(hold);
        QPushButton *submit = mainButton(*section);
        QVERIFY(submit && submit->isEnabled());
        // Connected before the click, so the signal cannot be missed.
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        // A click followed by a double click makes three presses in all. The first one has to set
        // busy and disable the button at once, so that the other two find nothing to press.
        QTest::mouseClick(submit, Qt::LeftButton);
        QTest::mouseDClick(submit, Qt::LeftButton);
        QVERIFY(section->model().busy);
        QVERIFY(!submit->isEnabled());
        // A second action while one runs is dropped without a word.
        bool ran = false;
        // Calls run() directly, past the disabled button, to show that run() itself refuses a
        // second action. The flag is captured by reference and read right after the call.
        section->run([&ran](CancelToken) -> QCoro::Task<> {
            ran = true;
            co_return;
        });
        QVERIFY(!ran);
        QVERIFY(section->model().message.isEmpty());
        QVERIFY(held.wait());
        m_service->releaseAll();
        QTRY_VERIFY(!section->model().busy);
        // Counted only after the action has finished, so a second login request sent at any point
        // before that would show up as 2.
        QCOMPARE(m_service->requests("POST", "/v1/auth/login").size(), 1);
        QVERIFY(!m_store->token().isEmpty());
        QVERIFY(section->model().message.isEmpty());
        QVERIFY(!section->model().showEmail);
    }

    // The refused login carries an error text that would land in the feedback label if cancelling
    // did not silence it.
    void cancelledActionShowsNothing()
    {
        auto section = panel(true);
        openEmailForm(*section, email, u"wrong"_s);
        FakeReadingService::Knob refuse;
        refuse.method = "POST";
        refuse.path = "/v1/auth/login";
        refuse.status = 401;
        refuse.body = "{\"error\":\"密码错误\"}";
        refuse.hold = true;
        m_service->addKnob(refuse);
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        QTest::mouseClick(mainButton(*section), Qt::LeftButton);
        QVERIFY(held.wait());
        // Cancelling has two stages: the password is cleared at once, while busy stays set so that
        // no new action can start before the old one has ended.
        section->cancelAuthorization();
        QVERIFY(section->model().password.isEmpty());
        // Still busy until the cancelled action has unwound.
        QVERIFY(section->model().busy);
        // Delivers the 401 to an action that is already cancelled. Its error must reach neither
        // the model's message nor the label.
        m_service->releaseAll();
        QTRY_VERIFY(!section->model().busy);
        QVERIFY(section->model().message.isEmpty());
        QVERIFY(!section->findChild<QLabel *>(u"apple-account-feedback"_s)->isVisible());
    }

    void errorTextIsPlain()
    {
        auto section = panel(false);
        openEmailForm(*section, email, password);
        FakeReadingService::Knob refuse;
        refuse.method = "POST";
        refuse.path = "/v1/auth/login";
        refuse.status = 400;
        // Markup in the service's error text. Checking the label's text is not enough, since
        // text() returns the same source for rich text; the format check below is what shows the
        // tags are displayed literally.
        refuse.body = "{\"error\":\"<b>x</b>\"}";
        m_service->addKnob(refuse);
        QTest::mouseClick(mainButton(*section), Qt::LeftButton);
        QTRY_VERIFY(!section->model().busy);
        auto *feedback = section->findChild<QLabel *>(u"apple-account-feedback"_s);
        QVERIFY(feedback->isVisible());
        QVERIFY(feedback->text().contains(u"<b>x</b>"_s));
        QCOMPARE(feedback->textFormat(), Qt::PlainText);
        // The failed form keeps its inputs and mode.
        QVERIFY(section->model().showEmail);
        QCOMPARE(section->model().email, email);
    }

    void returnSubmitsNothing()
    {
        m_accounts->addUser(email, password);
        // The host is a QDialog on purpose. Push buttons inside a dialog are auto-default, so
        // Return in a field would normally press one of them and could submit the form or close
        // the sheet.
        QDialog sheet;
        new QVBoxLayout(&sheet);
        auto section = panel(true, &sheet);
        openEmailForm(*section, email, password);
        auto *passwordField = section->findChild<QLineEdit *>(u"account-password"_s);
        QTest::keyClick(passwordField, Qt::Key_Return);
        QTest::keyClick(section->findChild<QLineEdit *>(u"account-email"_s), Qt::Key_Enter);
        // Lets anything the two key presses queued run before the checks that nothing happened.
        QApplication::processEvents();
        QVERIFY(!section->model().busy);
        QVERIFY(sheet.isVisible());
        QCOMPARE(m_service->requests("POST", "/v1/auth/login").size(), 0);
        // The sheet is the section's parent, so its destructor would delete the section that this
        // pointer also owns. The section has to go first.
        section.reset();
    }

    void deletionWord()
    {
        signIn();
        auto section = panel(false);
        auto *remove = section->findChild<QPushButton *>(u"account-delete"_s);
        QVERIFY(remove && remove->isVisible() && remove->isEnabled());

        QTest::mouseClick(remove, Qt::LeftButton);
        auto *dialog = section->findChild<QDialog *>(u"account-deletion-dialog"_s);
        QVERIFY(dialog && dialog->isVisible());
        // The trailing space is deliberate: the word is compared exactly, not trimmed, so this
        // must be refused. The refusal is decided on this side, which is why the message can be
        // checked at once and no request may follow.
        type(dialog->findChild<QLineEdit *>(u"account-deletion-word"_s), u"删除书库 "_s);
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"account-deletion-confirm"_s), Qt::LeftButton);
        QCOMPARE(section->model().message, u"请输入「删除书库」确认"_s);
        QVERIFY(!section->model().deleting);
        QApplication::processEvents();
        QCOMPARE(m_service->requests("POST", "/v1/auth/delete").size(), 0);

        // Reopened, the dialog starts empty; the exact word deletes the account.
        QTRY_VERIFY(!section->findChild<QDialog *>(u"account-deletion-dialog"_s));
        QTest::mouseClick(remove, Qt::LeftButton);
        dialog = section->findChild<QDialog *>(u"account-deletion-dialog"_s);
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<QLineEdit *>(u"account-deletion-word"_s)->text().isEmpty());
        QVERIFY(section->model().deletion.isEmpty());
        type(dialog->findChild<QLineEdit *>(u"account-deletion-word"_s), u"删除书库"_s);
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"account-deletion-confirm"_s), Qt::LeftButton);
        // The request goes out after the click has returned, hence the wait. Only when busy falls
        // has the answer been handled and the token been dropped.
        QTRY_COMPARE(m_service->requests("POST", "/v1/auth/delete").size(), 1);
        QTRY_VERIFY(!section->model().busy);
        QVERIFY(m_store->token().isEmpty());
        QVERIFY(section->model().message.isEmpty());
    }

    void olderOptionsCheckLosesToNewer()
    {
        // Built before the knobs are added, so that the panel's own first check does not use one
        // of them up; each serves a single request.
        auto section = panel(true);
        FakeReadingService::Knob older;
        older.method = "GET";
        older.path = "/v1/auth/options";
        older.body = "{\"registration\":\"invite\",\"microsoft\":false,\"model\":false,\"provider\":\"\"}";
        older.hold = true;
        older.times = 1;
        // Has no body of its own, so it yields the service's ordinary options: open registration
        // with Microsoft sign-in available. The older knob says "invite" and no Microsoft, which
        // makes it plain whose answer the model shows.
        FakeReadingService::Knob newer;
        newer.method = "GET";
        newer.path = "/v1/auth/options";
        newer.hold = true;
        newer.times = 1;
        m_service->addKnob(older);
        m_service->addKnob(newer);

        // The check starts when it is called, not when it is awaited. Waiting for each request to
        // be held fixes the order: the older one is at index 0, the newer at index 1.
        auto first = section->checkLoginOptions();
        QTRY_COMPARE(m_service->heldCount(), 1);
        auto second = section->checkLoginOptions();
        QTRY_COMPARE(m_service->heldCount(), 2);
        // The newer answer arrives first and sets registration to "open".
        QVERIFY(m_service->release(1));
        TaskWaiter::wait(std::move(second));
        QVERIFY(!section->model().checkingLogin);
        QCOMPARE(section->model().options.registration, u"open"_s);
        QVERIFY(section->model().providerNotice.isEmpty());

        // The older answer, still at index 0, comes in last with "invite". The model must stay at
        // "open" with Microsoft available, so a check that has been overtaken may not write its
        // result.
        QVERIFY(m_service->release(0));
        TaskWaiter::wait(std::move(first));
        QCOMPARE(section->model().options.registration, u"open"_s);
        QVERIFY(section->model().options.microsoft);
        QVERIFY(section->model().providerNotice.isEmpty());
        QVERIFY(!section->model().checkingLogin);
    }

    // No answer to the options check, however the transfer ended, shows the panel's own words,
    // never a network text.
    void optionsCheckWithoutAnswer_data()
    {
        using RawEnd = FakeReadingService::RawEnd;
        QTest::addColumn<FakeReadingService::Knob>("knob");
        FakeReadingService::Knob held;
        // Nobody releases this answer, so only the store's request timeout ends the transfer.
        held.hold = true;
        QTest::newRow("no answer in time") << held;
        FakeReadingService::Knob reset;
        // Present but empty: raw mode is on without a single byte to send, and the connection is
        // then reset.
        reset.raw.emplace();
        reset.rawEnd = RawEnd::Reset;
        QTest::newRow("connection reset") << reset;
        FakeReadingService::Knob stalled;
        // The header announces 64 bytes but only the 16 of {"registration": follow. Status and
        // headers look like success, so the failure shows only in a body that does not complete.
        stalled.raw.emplace("HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n{\"registration\":");
        stalled.rawEnd = RawEnd::Stall;
        QTest::newRow("stalled mid-body") << stalled;
    }

    void optionsCheckWithoutAnswer()
    {
        QFETCH(FakeReadingService::Knob, knob);
        knob.path = "/v1/auth/options";
        m_service->addKnob(knob);
        // Must be set before panel(), which starts the first check. The short limit lets the held
        // and stalled rows fail well within the time panel() waits for the check to end.
        m_store->setRequestTimeout(300);
        auto section = panel(true);
        QCOMPARE(section->model().providerNotice, u"无法连接书库，请检查网络"_s);
        QVERIFY(section->findChild<QPushButton *>(u"account-options-retry"_s)->isVisible());
    }

    void microsoftSignIn_data()
    {
        QTest::addColumn<bool>("standalone");
        QTest::newRow("sign-in sheet") << true;
        QTest::newRow("settings form") << false;
    }

    void microsoftSignIn()
    {
        QFETCH(bool, standalone);
        playBrowser();
        auto section = panel(standalone);
        QSignalSpy dismissed(section.get(), &BookAccountSection::dismissRequested);
        auto *button = section->findChild<QWidget *>(u"microsoft-account-sign-in"_s);
        QVERIFY(button && button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        // Busy is set within the click itself, before any answer could have come. Without that,
        // the wait below might pass before the sign-in had begun.
        QVERIFY(section->model().busy);
        QTRY_VERIFY(!section->model().busy);
        QVERIFY(section->model().message.isEmpty());
        QVERIFY(!m_store->token().isEmpty());
        QCOMPARE(m_browser.opened.size(), 1);
        // The sheet closes only after the sign-in's first refresh; the settings form never closes.
        QCOMPARE(dismissed.count(), standalone ? 1 : 0);
        // A request on either path counts as the refresh.
        QVERIFY(!m_service->requests("GET", "/v1/library").isEmpty() || !m_service->requests("GET", "/v1/sync").isEmpty());
    }

    // An account is already signed in, so the Microsoft button links instead of signing in. The
    // first finish request brings up the question; agreeing sends a second one with the same
    // ticket plus the word "link".
    void linkAsksForConsent()
    {
        signIn();
        playBrowser();
        auto section = panel(true);
        QSignalSpy dismissed(section.get(), &BookAccountSection::dismissRequested);
        auto *button = section->findChild<QWidget *>(u"microsoft-account-sign-in"_s);
        QVERIFY(button && button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        // Busy falls while the question is still open: the first action is over, and confirming
        // starts another.
        QTRY_VERIFY(!section->model().busy);
        QVERIFY(section->model().message.isEmpty());
        auto *dialog = section->findChild<QDialog *>(u"account-consent-dialog"_s);
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), u"关联 Microsoft 账号？"_s);
        // Confirming is the dialog's default answer.
        QVERIFY(dialog->findChild<QPushButton *>(u"account-consent-confirm"_s)->isDefault());
        QVERIFY(!dialog->findChild<QPushButton *>(u"account-consent-cancel"_s)->isDefault());
        // Sent to the dialog, not to a button, so it takes effect only through the default button.
        QTest::keyClick(dialog, Qt::Key_Return);
        // microsoftLinked is optional; comparing with optional(true) makes an unknown state fail
        // as well as false.
        QTRY_VERIFY(m_store->account() && m_store->account()->microsoftLinked == std::optional(true));
        QTRY_VERIFY(!section->model().busy);
        const auto finishes = m_service->requests("POST", "/v1/auth/browser/finish");
        QCOMPARE(finishes.size(), 2);
        // The same ticket in both requests shows that the browser part was not repeated for the
        // consent.
        QCOMPARE(finishes.at(0).json().value(u"ticket"_s), finishes.at(1).json().value(u"ticket"_s));
        QVERIFY(!finishes.at(0).json().contains(u"confirm"_s));
        QCOMPARE(finishes.at(1).json().value(u"confirm"_s).toString(), u"link"_s);
        QTRY_VERIFY(section->findChild<QWidget *>(u"microsoft-account-sign-in"_s)->isHidden());
        QCOMPARE(dismissed.count(), 0);
    }

    void guestLibraryClosesTheSheet()
    {
        auto section = panel(true);
        QSignalSpy dismissed(section.get(), &BookAccountSection::dismissRequested);
        auto *guest = section->findChild<QPushButton *>(u"guest-library"_s);
        QCOMPARE(guest->text(), u"先看看澜筑 →"_s);
        QTest::mouseClick(guest, Qt::LeftButton);
        // Checked without waiting: switching to the guest library needs no answer from the
        // service.
        QCOMPARE(dismissed.count(), 1);
        QVERIFY(m_store->isGuest());
        QVERIFY(section->model().message.isEmpty());
        // The settings form has no sample-library button.
        auto settings = panel(false);
        QVERIFY(!settings->findChild<QPushButton *>(u"guest-library"_s));
    }

    void typedAddressMustBeSaved()
    {
        auto section = panel(false);
        auto *button = section->findChild<QWidget *>(u"microsoft-account-sign-in"_s);
        QVERIFY(button->isEnabled());
        // The address in the form now differs from the one the store uses. Sign-in stays disabled
        // until it is saved, since it would otherwise go to a service other than the one shown.
        section->setServiceAddress(u"https://elsewhere.example"_s);
        QVERIFY(!button->isEnabled());
        QVERIFY(section->findChildren<QLabel *>().size() > 0);
        bool hint = false;
        for (auto *label : section->findChildren<QLabel *>())
            hint = hint || (label->text() == u"请先保存服务地址。"_s && label->isVisible());
        QVERIFY(hint);
        // A trailing slash and space still count as the saved address, so the button comes back
        // without saving.
        section->setServiceAddress(m_service->url() + u"/ "_s);
        QVERIFY(button->isEnabled());
    }

    void waitingBrowserCanBeCancelled()
    {
        auto section = panel(true);
        auto *button = section->findChild<QWidget *>(u"microsoft-account-sign-in"_s);
        // No browser handler is installed, so the sign-in stays waiting for a callback and the
        // cancel button has time to appear.
        QTest::mouseClick(button, Qt::LeftButton);
        auto *cancel = section->findChild<QPushButton *>(u"microsoft-account-cancel"_s);
        QTRY_VERIFY(cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY(!section->model().busy);
        QVERIFY(!cancel->isVisible());
        QVERIFY(section->model().message.isEmpty());
        QVERIFY(m_store->token().isEmpty());
    }

    void appearanceToggle()
    {
        auto section = panel(true);
        auto *toggle = section->findChild<QToolButton *>(u"account-appearance"_s);
        QCOMPARE(toggle->accessibleName(), u"切换深浅色"_s);
        QVERIFY(!section->model().effectiveDark());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(section->model().effectiveDark());
        // rgb() has an opaque alpha, hence the leading FF; the colour itself is 25, 30, 28.
        QCOMPARE(section->palette().color(QPalette::Window).rgb(), 0xFF191E1Cu);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!section->model().effectiveDark());
    }

    // The window that showed the panel closes while the service holds its answer; the answer,
    // released afterwards, must neither sign in nor erase the library.
    void closingTheWindowDropsTheAnswer_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("sheet");
        QTest::newRow("e-mail sign-in, sign-in sheet") << u"login"_s << true;
        QTest::newRow("e-mail sign-in, settings window") << u"login"_s << false;
        QTest::newRow("Microsoft finish, sign-in sheet") << u"microsoft"_s << true;
        QTest::newRow("account deletion, settings window") << u"delete"_s << false;
    }

    void closingTheWindowDropsTheAnswer()
    {
        QFETCH(QString, action);
        QFETCH(bool, sheet);
        const bool deleting = action == "delete"_L1;
        if (deleting)
            signIn();
        else
            m_accounts->addUser(email, password);
        // Empty for the sign-in rows and the issued token for deletion. One comparison at the end
        // covers both: no sign-in happened, or the account was not signed out.
        const QString token = m_store->token();
        const QStringList libraries = QDir(m_fixture.caches.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(!libraries.isEmpty());
        // Declared before the section, which is therefore destroyed first, as panel() requires.
        const auto window = host(sheet);
        auto section = panel(sheet, window.get());
        QSignalSpy held(m_service.get(), &FakeReadingService::answerHeld);
        if (action == "login"_L1) {
            hold(*m_service, "/v1/auth/login");
            openEmailForm(*section, email, password);
            QTest::mouseClick(mainButton(*section), Qt::LeftButton);
        } else if (action == "microsoft"_L1) {
            // Holds the last step, not the start: the browser visit has to go through for the
            // finish request to be sent at all.
            hold(*m_service, "/v1/auth/browser/finish");
            playBrowser();
            QTest::mouseClick(section->findChild<QWidget *>(u"microsoft-account-sign-in"_s), Qt::LeftButton);
        } else {
            hold(*m_service, "/v1/auth/delete");
            confirmDeletion(*section);
        }
        QVERIFY(held.wait());
        // close() only hides the window, so the section lives on and its model can still be read.
        // The answer is released afterwards, when closing must already have cancelled the action.
        window->close();
        QVERIFY(m_service->release());
        QTRY_VERIFY(!section->model().busy);

        QCOMPARE(m_store->token(), token);
        QVERIFY(section->model().message.isEmpty());
        if (deleting) {
            // The account is still loaded and the library folders are the same as before, so the
            // service's late "deleted" has erased nothing here.
            QVERIFY(m_store->account());
            QCOMPARE(QDir(m_fixture.caches.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), libraries);
        } else {
            QVERIFY(!m_store->account());
        }
    }

    // Deleting the account succeeds at the service, but this computer cannot remove the library's
    // share inbox: the user is told exactly that, not that the network failed.
    void aLocalFailureIsNamed()
    {
        signIn();
        const std::optional<ShareInbox> inbox = ShareInbox::shared();
        QVERIFY(inbox && m_store->cacheScope());
        const QString folder = inbox->folder(*m_store->cacheScope());
        QVERIFY(QDir(folder).removeRecursively());
        // A plain file where the inbox folder belongs makes the local removal fail, while the
        // service can still delete the account.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto section = panel(false);
        confirmDeletion(*section);
        QTRY_VERIFY(!section->model().busy);
        // Removed before the remaining checks, so that a failure there does not leave the blocker
        // for later tests. That it can be removed also shows it was still in place.
        QVERIFY(QFile::remove(folder));
        QCOMPARE(section->model().message, u"无法删除分享收件箱"_s);
        QVERIFY(section->findChild<QLabel *>(u"apple-account-feedback"_s)->isVisible());
        // The account is gone at the service, so the token is dropped even though the local
        // clean-up failed.
        QVERIFY(m_store->token().isEmpty());
    }

    void privacyLinkOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<bool>("web");
        QTest::newRow("the service over http") << true;
        QTest::newRow("a service address of another scheme") << false;
    }

    void privacyLinkOpensOnlyWebAddresses()
    {
        QFETCH(bool, web);
        // Same machine and port with another scheme: a well-formed address that still must not be
        // opened in the browser.
        const QString address = web ? m_service->url() : u"ftp://127.0.0.1:%1"_s.arg(m_service->port());
        // Store and panels are built by hand because the helpers use the service's own address.
        // The old store is replaced while no panel is alive.
        m_store = startedStore(address, QString(), m_fixture.caches.path(), &m_fixture.keychain);
        auto settings = std::make_unique<BookAccountSection>(m_store.get(), address, false);
        settings->setBrowserServices(&m_browser, m_channel.get());
        settings->show();
        QTRY_VERIFY(!settings->model().checkingLogin);
        auto *link = settings->findChild<QPushButton *>(u"account-privacy"_s);
        // The two forms differ for a non-web address: the settings form hides its link, while the
        // sheet keeps the button and answers with a help text instead of opening anything.
        QCOMPARE(link->isVisible(), web);
        if (web) {
            QTest::mouseClick(link, Qt::LeftButton);
            QCOMPARE(m_browser.opened, QList<QUrl> {QUrl(address + u"/privacy"_s)});
        }

        auto sheet = std::make_unique<BookAccountSection>(m_store.get(), address, true);
        sheet->setBrowserServices(&m_browser, m_channel.get());
        sheet->show();
        QTRY_VERIFY(!sheet->model().checkingLogin);
        // Drops the address the settings form opened, so the count covers the sheet's click alone.
        m_browser.opened.clear();
        QTest::mouseClick(buttonWithText(*sheet, u"隐私说明"_s), Qt::LeftButton);
        QCOMPARE(m_browser.opened.size(), web ? 1 : 0);
        QCOMPARE(sheet->model().help.isEmpty(), web);
    }

    // The destructive button and the error text keep a contrast of at least 4.5:1 against the
    // form's background in both appearances.
    void redIsReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void redIsReadable()
    {
        QFETCH(bool, dark);
        Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
        signIn();
        auto settings = panel(false);
        auto *remove = settings->findChild<QPushButton *>(u"account-delete"_s);
        const QImage picture = settings->grab().toImage();
        // Read while the tested appearance is still on, because the palette follows the mode. The
        // mode is reset before the first check, so a failure cannot leave dark mode on for later
        // tests.
        const QColor red = remove->palette().color(QPalette::ButtonText);
        Appearance::shared().setMode(Appearance::Mode::Light);
        QCOMPARE(red, SystemColors::red().resolve(dark));
        // Inside the button's padding, beside its title.
        const QPoint inside = remove->mapTo(settings.get(), QPoint(4, remove->height() / 2));
        // A point in widget coordinates is used as a pixel index, which holds at a device pixel
        // ratio of 1.
        const QColor background = picture.pixelColor(inside);
        QVERIFY2(contrastRatio(red, background) >= 4.5,
            qPrintable(u"%1 on %2"_s.arg(red.name(), background.name())));
    }

    // The sheet's own light/dark button recolours every text of the sheet, whichever appearance it
    // started from: each stands out from the sheet by at least 4.5:1, read from the drawn pixels,
    // the disabled Microsoft button's title included.
    void sheetTextsFollowItsOwnSwitch_data()
    {
        QTest::addColumn<bool>("startsDark");
        QTest::addColumn<QString>("state");
        // Two starting appearances times four states give eight rows, named for instance "light to
        // dark, no microsoft".
        for (const bool startsDark : {false, true}) {
            const char *from = startsDark ? "dark to light" : "light to dark";
            for (const char *state : {"choice", "no microsoft", "e-mail form", "signed in"})
                QTest::addRow("%s, %s", from, state) << startsDark << QString::fromLatin1(state);
        }
    }

    void sheetTextsFollowItsOwnSwitch()
    {
        QFETCH(bool, startsDark);
        QFETCH(QString, state);
        Appearance::shared().setMode(startsDark ? Appearance::Mode::Dark : Appearance::Mode::Light);
        // Both this option and the sign-in have to be settled before the panel is built: it reads
        // the options in its first check and keeps the store it is given.
        if (state == u"no microsoft"_s)
            m_accounts->options[u"microsoft"_s] = false;
        if (state == u"signed in"_s)
            signIn();
        auto window = host(true);
        auto sheet = panel(true, window.get());
        if (state == u"e-mail form"_s) {
            // A failed sign-in (nobody has this address) leaves its red message.
            openEmailForm(*sheet, email, password);
            QTest::mouseClick(mainButton(*sheet), Qt::LeftButton);
            QTRY_VERIFY(!sheet->model().message.isEmpty());
        }
        auto *microsoft = sheet->findChild<MicrosoftButton *>(u"microsoft-account-sign-in"_s);
        // Works in both directions: the button is visible but disabled in the "no microsoft" state
        // and in none of the others.
        QCOMPARE(microsoft->isVisible() && !microsoft->isEnabled(), state == u"no microsoft"_s);

        auto *toggle = sheet->findChild<QToolButton *>(u"account-appearance"_s);
        // Uses the keyboard, where appearanceToggle uses the mouse. The application's mode stays
        // as it was, so a text that follows the application instead of the sheet keeps the wrong
        // colour and fails below.
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        const bool dark = !startsDark;
        QCOMPARE(sheet->model().effectiveDark(), dark);
        QCoreApplication::sendPostedEvents();

        // The heading is a heading to assistive technology, and drawn in the sheet's ink.
        QLabel *heading = nullptr;
        for (auto *label : sheet->findChildren<QLabel *>()) {
            // May be null for a widget without an accessible interface, hence the test before its
            // role is read.
            QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(label);
            if (label->isVisible() && shown && shown->role() == QAccessible::Heading)
                heading = label;
        }
        QVERIFY(heading);
        QCOMPARE(heading->text(), state == u"signed in"_s ? u"我的砚舍"_s : state == u"e-mail form"_s ? u"邮箱登录"_s : u"登录澜筑"_s);

        const QImage picture = sheet->grab().toImage();
        // Saved before anything is measured, so a failing row leaves its picture behind, for
        // example account-sheet-switched-no-microsoft-dark.png.
        QVERIFY(picture.save(QCoreApplication::applicationDirPath() + u"/account-sheet-switched-"_s
            + QString(state).replace(u' ', u'-') + (dark ? u"-dark.png"_s : u"-light.png"_s)));
        // The dark paper comes to 23, 31, 28 in 8-bit values. The dark window colour in
        // appearanceToggle is 25, 30, 28, so its red is 2 steps away and the tolerance of 1
        // further down tells them apart.
        const QColor paper = dark ? QColor::fromRgbF(0.09f, 0.12f, 0.11f) : QColor::fromRgbF(0.985f, 0.98f, 0.96f);
        // Gives the widget's area in the sheet's coordinates, which are also those of the picture,
        // trimmed so that only the text and its background are measured.
        const auto region = [&](QWidget *widget) {
            QRect area(widget->mapTo(sheet.get(), QPoint(0, 0)), widget->size());
            // The Microsoft logo's squares are the logo's colours: the title is on the right half.
            if (qobject_cast<MicrosoftButton *>(widget))
                area.setLeft(area.center().x());
            // Inside a field's border.
            if (qobject_cast<QLineEdit *>(widget))
                area.adjust(3, 3, -3, -3);
            return area;
        };
        QStringList measured;
        for (auto *widget : sheet->findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(sheet.get()))
                continue;
            QString text;
            if (auto *label = qobject_cast<QLabel *>(widget))
                text = label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                text = button->text();
            else if (auto *field = qobject_cast<QLineEdit *>(widget))
                text = field->text().isEmpty() ? field->placeholderText() : field->text();
            // Skips containers and buttons without a title, such as icons. An empty field has
            // already been given its placeholder text, so that is measured too.
            if (text.isEmpty())
                continue;
            const DrawnColours drawn = DrawnColours::of(picture, region(widget));
            QVERIFY2(drawn.contrast >= 4.5, qPrintable(u"「%1」 %2 on %3: %4:1"_s.arg(text, drawn.ink.name(),
                drawn.background.name()).arg(drawn.contrast, 0, 'f', 2)));
            // Drawn on the sheet's paper, or in a field or button of the same appearance.
            QCOMPARE(qGray(drawn.background.rgb()) < 128, dark);
            measured.append(text);
        }
        // Without this the loop could pass by measuring nothing. The failure message lists the
        // texts that were measured.
        QVERIFY2(measured.contains(heading->text()), qPrintable(measured.join(u'|')));
        const DrawnColours title = DrawnColours::of(picture, region(heading));
        // The sheet's own paper, not the window colour beside it (a few steps apart).
        const auto near = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 && qAbs(a.blue() - b.blue()) <= 1;
        };
        QVERIFY2(near(title.background, paper.toRgb()), qPrintable(title.background.name()));
        // A ratio of 1 means equal brightness. The margin up to 1.2 allows for smoothed glyph
        // edges that do not quite reach the full ink colour.
        QVERIFY2(contrastRatio(title.ink, ReadingPalette::ink().resolve(dark)) < 1.2, qPrintable(title.ink.name()));
        if (state == u"no microsoft"_s)
            QVERIFY(measured.contains(u"使用 Microsoft 登录"_s));
        Appearance::shared().setMode(Appearance::Mode::Light);
    }

    // Writes pictures for a person to look at; apart from what the helpers verify, nothing about
    // the appearance is judged here.
    void grabs()
    {
        for (const bool dark : {false, true}) {
            const QString suffix = dark ? u"dark"_s : u"light"_s;
            Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
            {
                auto sheet = panel(true);
                grab(*sheet, u"account-sheet-"_s + suffix);
                QTest::mouseClick(sheet->findChild<QPushButton *>(u"account-email-mode"_s), Qt::LeftButton);
                grab(*sheet, u"account-sheet-email-"_s + suffix);
            }
            {
                auto settings = panel(false);
                // A fixed width of 480 makes the light and dark pictures comparable, and the
                // height follows the contents with 40 to spare: a hint of 600 gives 640.
                settings->resize(480, settings->sizeHint().height() + 40);
                grab(*settings, u"account-settings-"_s + suffix);
                QTest::mouseClick(settings->findChild<QPushButton *>(u"account-email-mode"_s), Qt::LeftButton);
                QTest::mouseClick(settings->findChild<QPushButton *>(u"account-register"_s), Qt::LeftButton);
                // Opening the registration form changes the height the contents ask for, so the
                // size is worked out again.
                settings->resize(480, settings->sizeHint().height() + 40);
                grab(*settings, u"account-settings-register-"_s + suffix);
            }
        }
        // Replaces the store, which is possible here because the panels of the first loop have
        // already been destroyed.
        signIn();
        for (const bool dark : {false, true}) {
            const QString suffix = dark ? u"dark"_s : u"light"_s;
            Appearance::shared().setMode(dark ? Appearance::Mode::Dark : Appearance::Mode::Light);
            auto sheet = panel(true);
            grab(*sheet, u"account-sheet-signed-in-"_s + suffix);
            auto settings = panel(false);
            settings->resize(480, settings->sizeHint().height() + 40);
            grab(*settings, u"account-settings-signed-in-"_s + suffix);
        }
        Appearance::shared().setMode(Appearance::Mode::Light);
    }
};

// Supplies main() with a QApplication, since the test uses widgets. The moc output is included
// afterwards because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestAccountPanel)
#include "tst_accountpanel.moc"
