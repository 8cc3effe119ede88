// The account panel's actions: the one-at-a-time gate, the login-options check, the on-appear task,
// the Microsoft flow and the three confirmation dialogs.
#include "Views/Account/BookAccountSection.h"

#include "Accounts/DesktopBrowserLauncher.h"
#include "Accounts/MicrosoftSheet.h"
#include "Shell/InstanceChannel.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Library/AccountCalls.h"
#include "Library/LibraryStore.h"
#include "Core/UserFacingError.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Notice for a login-options check that fails with something other than a Cancellation or a
// CoreFailure; a CoreFailure brings its own text.
const auto unreachableText = u"无法连接书库，请检查网络"_s;
// An error of this program's own that carries no text for the user: it happened on this computer,
// so it must not be passed off as a network problem.
const auto localFailureText = u"本机出错，操作未完成。"_s;


QPushButton *dialogButton(QDialog *dialog, const QString &name, const QString &text)
{
    auto *button = new QPushButton(text, dialog);
    button->setObjectName(name);
    // Qt makes push buttons inside a QDialog auto-default, so Return in a text field could press
    // one of them. Both flags are turned off here, and a dialog that wants a default button has to
    // ask for it afterwards, as the consent dialog does.
    button->setAutoDefault(false);
    button->setDefault(false);
    KeyActivation::install(button);
    return button;
}

} // namespace

BrowserLauncher &BookAccountSection::browserLauncher()
{
    // One fallback launcher is shared by all panels and lives until the program ends, so the
    // returned reference stays valid. m_launcher is a plain pointer that this class does not
    // delete.
    static DesktopBrowserLauncher desktop;
    return m_launcher ? *m_launcher : desktop;
}

// An engaged m_task is the gate: while it is set, a new action is dropped without touching the
// message on screen. The gate has to be closed before runTask is called, because the coroutine
// runs at once up to its first suspension, and an action that never suspends has already reopened
// the gate when run returns.
void BookAccountSection::run(Action action)
{
    if (m_task)
        return;
    m_model.message.clear();
    CancelToken cancel;
    m_task = cancel;
    m_model.busy = true;
    render();
    runTask(std::move(action), cancel);
}

// Takes the action by value so that it lives in this coroutine's frame. The lambdas given to run
// are coroutines themselves and read their captures from the closure object, which therefore has
// to exist until the co_await below has ended.
QCoro::Task<> BookAccountSection::runTask(Action action, CancelToken cancel)
{
    QPointer<BookAccountSection> self(this);
    QString failure;
    // A Cancellation leaves `failure` empty and so ends without a message. A UserFacingError shows
    // its own text, and anything else shows the local failure text. No exception leaves this
    // block, since run does not await the task.
    try {
        co_await action(cancel);
    } catch (const Cancellation &) {
    } catch (const UserFacingError &error) {
        failure = error.text();
    } catch (...) {
        failure = localFailureText;
    }
    // The panel may have been destroyed while the action was suspended, so no member may be
    // touched before this check.
    if (!self)
        co_return;
    if (!failure.isEmpty() && !cancel.isCancelled())
        m_model.message = failure;
    // The gate opens only here, when the action has really ended. A cancelled action that is still
    // unwinding keeps the buttons disabled and blocks the next one.
    m_task.reset();
    m_model.busy = false;
    render();
}

// Each check gets an id from beginCheck and hands it back with its outcome, which lets the model
// tell overlapping checks apart. Failures become a notice in the model and are not thrown to the
// caller.
QCoro::Task<> BookAccountSection::checkLoginOptions(CancelToken cancel)
{
    QPointer<BookAccountSection> self(this);
    QPointer<LibraryStore> store = m_store;
    const QUuid id = m_model.beginCheck();
    render();
    std::optional<LoginOptions> result;
    std::optional<QString> notice;
    try {
        // A missing store takes the silent path: neither `result` nor `notice` is set, and only
        // checkEnded runs.
        if (!store)
            throw Cancellation();
        result = co_await store->accounts().loginOptions();
    } catch (const Cancellation &) {
    } catch (const CoreFailure &error) {
        notice = error.text();
    } catch (...) {
        notice = unreachableText;
    }
    if (!self)
        co_return;
    // Cancellation is passed on as a flag and does not cause an early return, so checkEnded below
    // is reached for every outcome as long as the panel exists.
    if (result)
        m_model.checkSucceeded(id, cancel.isCancelled(), *result);
    else if (notice)
        m_model.checkFailed(id, cancel.isCancelled(), *notice);
    m_model.checkEnded(id);
    render();
}

QCoro::Task<> BookAccountSection::retryCheck()
{
    // Detached: catches everything itself.
    try {
        // This check uses a fresh token that the panel does not keep, so cancelAuthorization
        // cannot stop it. It also bypasses run and may overlap a running action.
        co_await checkLoginOptions();
    } catch (...) {
    }
}

// Runs outside the gate in run, so it neither sets `busy` nor blocks the buttons. The order
// matters: the login options must be loaded before `options.model` can decide whether to ask for
// the preference. Errors of the later steps are swallowed, so opening the panel shows no message
// for them.
QCoro::Task<> BookAccountSection::appearTask(CancelToken cancel)
{
    QPointer<BookAccountSection> self(this);
    QPointer<LibraryStore> store = m_store;
    try {
        m_model.resetForms();
        render();
        co_await checkLoginOptions(cancel);
        // Panel, token and store are checked again after each wait that is followed by more work,
        // because any of them may have changed while the coroutine was suspended.
        if (!self || cancel.isCancelled() || !store)
            co_return;
        if (m_model.signedIn() && m_model.options.model) {
            bool enabled = false;
            try {
                enabled = co_await store->accounts().modelPreference(std::nullopt);
            } catch (...) {
                // If the preference cannot be read, smart organisation is shown as off.
                enabled = false;
            }
            if (!self || cancel.isCancelled() || !store)
                co_return;
            m_model.ai = enabled;
            render();
        }
        const auto &account = store->account();
        // The account is loaded when none is known yet or when the known one has no Microsoft
        // link; an account already marked as linked is not fetched again here.
        if (m_model.signedIn() && (!account || !account->microsoftLinked)) {
            try {
                co_await store->accounts().loadAccount(cancel);
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

// Only asks the running action to stop. m_task stays set until runTask resumes and clears it, so
// an action started right after this call can still be dropped.
void BookAccountSection::cancelAuthorization()
{
    if (m_task)
        m_task->cancel();
    // No Sign in with Apple sheet exists on this platform; only the browser sign-in can wait.
    if (m_browser)
        m_browser->finish(std::make_exception_ptr(Cancellation()));
    // With the consent cleared first, the finished handler set off by reject() finds no request to
    // take and just renders.
    m_consent.reset();
    if (m_consentDialog)
        m_consentDialog->reject();
    // A running e-mail action is not affected, since submitEmailForm copied the password before it
    // started.
    m_model.password.clear();
    render();
}

void BookAccountSection::beginMicrosoft()
{
    // The panel's own window stands in for the key window that anchors the browser sign-in.
    QPointer<QWidget> anchor = QApplication::activeWindow();
    if (!anchor && isVisible())
        anchor = window();
    if (!anchor || !m_model.addressIsSaved())
        return;
    // The choice between linking and signing in is fixed at the click, so a change of the sign-in
    // state while the action runs does not switch its mode.
    const bool link = m_model.signedIn();
    run([this, link, anchor](CancelToken cancel) -> QCoro::Task<> {
        co_await microsoftFlow(link, anchor, std::move(cancel));
    });
}

// Gets a request from the service, opens its page in the browser, waits for the callback, extracts
// the ticket and finishes the sign-in with it. If the service does not finish at once, the same
// request and ticket are kept in a consent for a second attempt. Panel and store are held through
// QPointers and checked again after the waits. Errors go on to runTask, which turns them into the
// panel's message.
QCoro::Task<> BookAccountSection::microsoftFlow(bool link, QPointer<QWidget> anchor, CancelToken cancel)
{
    QPointer<BookAccountSection> self(this);
    QPointer<LibraryStore> store = m_store;
    if (!store)
        throw Cancellation();
    const MicrosoftRequest request = co_await store->accounts().beginMicrosoft(link, cancel);
    ensure(self, cancel);
    if (!store)
        throw Cancellation();

    // The sheet is a child of the panel and is deleted with it, hence the QPointer. Storing it in
    // m_browser is what lets cancelAuthorization end the wait below.
    QPointer<MicrosoftSheet> sheet = new MicrosoftSheet(anchor, browserLauncher(), m_channel, this);
    m_browser = sheet;
    m_model.browserWaiting = true;
    render();
    // The exception is stored and not left to propagate, so that the clean-up after the block runs
    // on success, failure and cancellation alike before it is rethrown.
    std::exception_ptr failure;
    try {
        const QUrl callback = co_await sheet->open(request.url);
        ensure(self, cancel);
        const QString ticket = request.ticket(callback);
        if (!store)
            throw Cancellation();
        const bool done = co_await store->accounts().finishMicrosoft(request, ticket, false, cancel);
        ensure(self, cancel);
        if (done) {
            // Only a fresh sign-in in the standalone sheet closes it. Linking an account, or
            // signing in within the settings form, leaves the panel open.
            if (!request.link && m_model.standalone && m_model.signedIn())
                Q_EMIT dismissRequested();
        } else {
            // The second attempt cannot start here, because this flow still holds the gate. The
            // dialog opens without blocking, so the flow can end and release the gate before the
            // user answers.
            AccountConsent consent;
            consent.id = QUuid::createUuid();
            consent.provider = u"Microsoft"_s;
            consent.link = true;
            // Captures the store, request and ticket but not the panel, so the action touches no
            // member of the panel.
            consent.action = [store, request, ticket](CancelToken cancel) -> QCoro::Task<> {
                if (!store)
                    throw Cancellation();
                co_await store->accounts().finishMicrosoft(request, ticket, true, cancel);
            };
            m_consent = std::move(consent);
            openConsentDialog();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // Cleared only if it still points to this flow's sheet.
        if (m_browser == sheet)
            m_browser = nullptr;
        m_model.browserWaiting = false;
        render();
    }
    if (sheet)
        sheet->deleteLater();
    if (failure)
        std::rethrow_exception(failure);
}

// The form values are copied before the action starts, so later typing or a cleared password
// cannot change what is sent. Resetting is tested first and wins over creating; if neither is set,
// the action logs in.
void BookAccountSection::submitEmailForm()
{
    if (!m_model.mainEnabled())
        return;
    const QString email = m_model.email;
    const QString password = m_model.password;
    const QString invite = m_model.invite;
    const QString code = m_model.mailCode;
    if (m_model.resetting) {
        run([this, email, password, code](CancelToken cancel) -> QCoro::Task<> {
            QPointer<BookAccountSection> self(this);
            QPointer<LibraryStore> store = m_store;
            if (!store)
                throw Cancellation();
            co_await store->accounts().resetPassword(email, password, code);
            // After a wait, `this` may be dangling. ensure works on the guarded pointer and
            // throws, so the lines after it run only while the panel exists.
            ensure(self, cancel);
            m_model.passwordReset();
            render();
        });
        return;
    }
    const bool creating = m_model.creating;
    run([this, email, password, invite, code, creating](CancelToken cancel) -> QCoro::Task<> {
        QPointer<BookAccountSection> self(this);
        QPointer<LibraryStore> store = m_store;
        if (!store)
            throw Cancellation();
        if (creating)
            co_await store->accounts().registerAccount(email, password, invite, code, cancel);
        else
            co_await store->accounts().loginWithEmail(email, password, cancel);
        ensure(self, cancel);
        // The form is updated before the library is refreshed, so a refresh that fails shows its
        // message without undoing this step.
        m_model.signedInByEmail();
        render();
        if (!store)
            throw Cancellation();
        co_await store->refresh();
    });
}

void BookAccountSection::sendCode()
{
    if (!m_model.sendCodeEnabled())
        return;
    const QString email = m_model.email;
    const QString invite = m_model.invite;
    const bool reset = m_model.resetting;
    run([this, email, invite, reset](CancelToken cancel) -> QCoro::Task<> {
        QPointer<BookAccountSection> self(this);
        QPointer<LibraryStore> store = m_store;
        if (!store)
            throw Cancellation();
        co_await store->accounts().sendEmailCode(email, invite, reset);
        ensure(self, cancel);
        m_model.codeSent();
        render();
    });
}

// Turning the feature on needs the user's agreement in a dialog, while turning it off is sent at
// once. `ai` is not changed here; it follows the service's answer in setModelPreference.
void BookAccountSection::toggleSmartOrganisation()
{
    if (!m_model.ai) {
        m_model.askModel = true;
        render();
        openSmartDialog();
        return;
    }
    setModelPreference(false);
}

void BookAccountSection::setModelPreference(bool enabled)
{
    run([this, enabled](CancelToken cancel) -> QCoro::Task<> {
        QPointer<BookAccountSection> self(this);
        QPointer<LibraryStore> store = m_store;
        if (!store)
            throw Cancellation();
        const bool stored = co_await store->accounts().modelPreference(enabled);
        ensure(self, cancel);
        // The answer is shown, not the wish: if `enabled` is true and the service returns false,
        // the switch stays off.
        m_model.ai = stored;
        render();
    });
}

void BookAccountSection::openGuestLibrary()
{
    if (!m_store || !m_model.guestEnabled())
        return;
    // An existing token means a library is already open, so no guest is started and the sheet just
    // closes. If startGuest throws, the method returns before the signal and the sheet stays open
    // with the message.
    if (m_store->token().isEmpty()) {
        try {
            m_store->startGuest();
        } catch (const UserFacingError &error) {
            m_model.message = error.text();
            render();
            return;
        } catch (...) {
            m_model.message = localFailureText;
            render();
            return;
        }
    }
    Q_EMIT dismissRequested();
}

void BookAccountSection::togglePrivacyOrHelp()
{
    if (const auto link = m_model.sheetPrivacyLink()) {
        browserLauncher().open(*link);
        return;
    }
    m_model.help = BookAccountModel::sampleHelpText();
    render();
}

// Builds the shared part of the three dialogs. The dialog deletes itself after closing, which
// empties the QPointer its opener keeps and lets it be opened again. The caller adds its own rows
// and must call open().
QDialog *BookAccountSection::makeDialog(const QString &name, const QString &title, const QString &message)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A dialog is a window of its own and does not take over its parent's palette by default, so
    // the panel's colours are copied when it is created.
    dialog->setPalette(palette());
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(12);
    auto *heading = new QLabel(title, dialog);
    // Plain text keeps Qt from guessing at rich text, so a title containing <b> would show those
    // characters as they are.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(TextStyle::font(TextStyle::Title3, QFont::DemiBold));
    layout->addWidget(heading);
    auto *text = new QLabel(message, dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    layout->addWidget(text);
    return dialog;
}

void BookAccountSection::openDeletionDialog()
{
    if (m_deletionDialog)
        return;
    QDialog *dialog = makeDialog(u"account-deletion-dialog"_s, u"永久删除账号？"_s,
        u"将删除账号、收藏、笔记与进度，并使所有设备退出。无法撤销。请输入「删除书库」确认。"_s);
    auto *word = new QLineEdit(dialog);
    word->setObjectName(u"account-deletion-word"_s);
    word->setPlaceholderText(u"删除书库"_s);
    word->setAccessibleName(u"删除书库"_s);
    connect(word, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.deletion = text; });
    dialog->layout()->addWidget(word);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = dialogButton(dialog, u"account-deletion-cancel"_s, u"取消"_s);
    auto *confirm = dialogButton(dialog, u"account-deletion-confirm"_s, u"永久删除"_s);
    QPalette red = confirm->palette();
    red.setColor(QPalette::ButtonText, SystemColors::red().resolve(m_model.effectiveDark()));
    confirm->setPalette(red);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    // The cast holds because makeDialog installs a QVBoxLayout.
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(dialog, &QDialog::finished, this, [this](int result) {
        if (result != QDialog::Accepted) {
            m_model.deletion.clear();
            m_model.deleting = false;
            render();
            return;
        }
        // The confirm button is enabled whatever was typed. The decision falls here, after the
        // dialog has closed: when confirmDeletion returns false, no call is made.
        if (!m_model.confirmDeletion()) {
            render();
            return;
        }
        render();
        run([this](CancelToken cancel) -> QCoro::Task<> {
            QPointer<LibraryStore> store = m_store;
            ensure(this, cancel);
            if (!store)
                throw Cancellation();
            co_await store->accounts().deleteAccount(cancel);
        });
    });
    m_deletionDialog = dialog;
    dialog->open();
}

void BookAccountSection::openSmartDialog()
{
    if (m_smartDialog)
        return;
    QDialog *dialog = makeDialog(u"account-model-dialog"_s, u"开启智能整理？"_s, m_model.smartDialogMessage());
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = dialogButton(dialog, u"account-model-cancel"_s, u"取消"_s);
    auto *confirm = dialogButton(dialog, u"account-model-confirm"_s, u"同意并开启"_s);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(dialog, &QDialog::finished, this, [this](int result) {
        // Cleared for both answers, before the preference call starts.
        m_model.askModel = false;
        render();
        if (result != QDialog::Accepted)
            return;
        setModelPreference(true);
    });
    m_smartDialog = dialog;
    dialog->open();
}

void BookAccountSection::openConsentDialog()
{
    if (!m_consent)
        return;
    // An older dialog's finished handler runs during reject(), but it looks for the older id. It
    // does not match the new consent, which therefore stays in m_consent.
    if (m_consentDialog)
        m_consentDialog->reject();
    const AccountConsent &consent = *m_consent;
    QDialog *dialog = makeDialog(u"account-consent-dialog"_s, consent.title(), consent.message());
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = dialogButton(dialog, u"account-consent-cancel"_s, u"取消"_s);
    auto *confirm = dialogButton(dialog, u"account-consent-confirm"_s, consent.confirmTitle());
    // The confirmation is the dialog's default answer: Return confirms.
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    // The id is copied because `consent` refers into m_consent, which may be empty or replaced by
    // the time the dialog finishes.
    const QUuid id = consent.id;
    connect(dialog, &QDialog::finished, this, [this, id](int result) {
        // The request this dialog was opened for; gone when cancelled meanwhile.
        std::optional<AccountConsent> request;
        // Moving the request out of m_consent means that it can be used only once, whatever the
        // answer was.
        if (m_consent && m_consent->id == id)
            request = std::exchange(m_consent, std::nullopt);
        render();
        if (result == QDialog::Accepted && request && request->action)
            run(request->action);
    });
    m_consentDialog = dialog;
    dialog->open();
}
