// The account panel's work: the store followed, the one-at-a-time gate, the login-options check,
// the on-appear task, the Microsoft flow, the e-mail and account calls and the three confirmation
// dialogs. The controls are BookAccountForm's.
#include "Views/Account/BookAccountSection.h"

#include "Accounts/DesktopBrowserLauncher.h"
#include "Accounts/MicrosoftSheet.h"
#include "Core/Cancellation.h"
#include "Core/CoreFailure.h"
#include "Core/UserFacingError.h"
#include "Library/AccountCalls.h"
#include "Library/LibraryStore.h"
#include "Shell/InstanceChannel.h"
#include "Views/Account/AccountDialog.h"
#include "Views/Account/BookAccountForm.h"
#include "Views/Theme/Appearance.h"
#include "Views/Theme/SystemColors.h"

#include <QApplication>
#include <QHideEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Stands in for a failed options check when the error is neither a Cancellation nor a CoreFailure,
// which brings its own text. Failures inside `run` use localFailureText instead.
const auto unreachableText = u"无法连接书库，请检查网络"_s;
// An error of this program's own that carries no text for the user: it happened on this computer,
// so it must not be passed off as a network problem.
const auto localFailureText = u"本机出错，操作未完成。"_s;

} // namespace

// With a null `store` nothing is connected and the model keeps its default facts; the calls that
// need a store then end as a silent Cancellation. The model is filled before the form is built,
// because the form draws straight from `m_model`.
BookAccountSection::BookAccountSection(LibraryStore *store, QString serviceAddress, bool standalone, QWidget *parent)
    : QWidget(parent), m_store(store), m_model(std::move(serviceAddress), standalone)
{
    setObjectName(standalone ? u"account-sheet"_s : u"account-settings"_s);
    m_model.systemDark = Appearance::shared().isDark();
    connect(&Appearance::shared(), &Appearance::changed, this, [this](bool dark) {
        m_model.systemDark = dark;
        renderAppearance();
        render();
    });
    if (store) {
        connect(store, &LibraryStore::serviceURLChanged, this, &BookAccountSection::syncStore);
        connect(store, &LibraryStore::tokenChanged, this, &BookAccountSection::syncStore);
        connect(store, &LibraryStore::sessionExpiredChanged, this, &BookAccountSection::syncStore);
        connect(store, &LibraryStore::accountChanged, this, &BookAccountSection::syncStore);
        m_model.store = {store->serviceURL(), store->token(), store->sessionExpired(), store->account()};
        // Seeded from the store so that the first signal is compared with the state already
        // copied. Left empty, any first signal would look like a change of address and would
        // cancel the running work.
        m_lastServiceURL = store->serviceURL();
        m_lastToken = store->token();
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new BookAccountForm(m_model, this);
    layout->addWidget(m_form);
    connectForm();
    renderAppearance();
    render();
}

BookAccountSection::~BookAccountSection()
{
    // Ends a waiting sign-in while every member still exists: its flow resumes now, not from a
    // child's destructor.
    if (m_appearTask)
        m_appearTask->cancel();
    // This still redraws through `m_form`, which works here because QWidget deletes its children
    // only after this destructor body has ended.
    cancelAuthorization();
}

// Both go to the sheet when a browser sign-in creates it, so a later call affects the next
// sign-in, not one already waiting. A null launcher makes browserLauncher() fall back to the
// desktop one.
void BookAccountSection::setBrowserServices(BrowserLauncher *launcher, InstanceChannel *channel)
{
    m_launcher = launcher;
    m_channel = channel;
}

// Redraws without a new options check: that check is restarted by the store's own address, through
// syncStore, not by the address set here.
void BookAccountSection::setServiceAddress(const QString &address)
{
    if (m_model.serviceAddress == address)
        return;
    m_model.serviceAddress = address;
    render();
}

void BookAccountSection::connectForm()
{
    BookAccountForm *form = m_form;
    connect(form, &BookAccountForm::appearanceToggled, this, [this] {
        m_model.toggleAppearance();
        renderAppearance();
        render();
    });
    connect(form, &BookAccountForm::guestLibraryRequested, this, &BookAccountSection::openGuestLibrary);
    connect(form, &BookAccountForm::helpRequested, this, [this] {
        m_model.help = BookAccountModel::helpText(m_model.store.serviceURL);
        render();
    });
    connect(form, &BookAccountForm::sheetPrivacyRequested, this, &BookAccountSection::togglePrivacyOrHelp);

    connect(form, &BookAccountForm::microsoftRequested, this, &BookAccountSection::beginMicrosoft);
    connect(form, &BookAccountForm::browserCancelRequested, this, &BookAccountSection::cancelAuthorization);
    connect(form, &BookAccountForm::retryRequested, this, [this] { retryCheck(); });

    // A typed field goes into the model, which the form then draws again.
    const auto edited = [this](QString BookAccountModel::*field) {
        // The returned slot holds copies of `this` and the member pointer, so it outlives
        // `edited`, which is gone when connectForm returns. The four text fields differ in nothing
        // but that pointer.
        return [this, field](const QString &text) {
            m_model.*field = text;
            render();
        };
    };
    connect(form, &BookAccountForm::emailEdited, this, edited(&BookAccountModel::email));
    connect(form, &BookAccountForm::passwordEdited, this, edited(&BookAccountModel::password));
    connect(form, &BookAccountForm::inviteEdited, this, edited(&BookAccountModel::invite));
    connect(form, &BookAccountForm::codeEdited, this, edited(&BookAccountModel::mailCode));
    connect(form, &BookAccountForm::emailModeToggled, this, [this] {
        m_model.toggleEmailMode();
        render();
    });
    connect(form, &BookAccountForm::forgotToggled, this, [this] {
        m_model.toggleForgot();
        render();
    });
    connect(form, &BookAccountForm::registrationToggled, this, [this] {
        m_model.toggleRegistration();
        render();
    });
    connect(form, &BookAccountForm::sendCodeRequested, this, &BookAccountSection::sendCode);
    connect(form, &BookAccountForm::submitRequested, this, &BookAccountSection::submitEmailForm);

    connect(form, &BookAccountForm::viewAccountRequested, this, [this] {
        runAccountCall([](AccountCalls &calls, CancelToken cancel) { return calls.loadAccount(cancel); });
    });
    connect(form, &BookAccountForm::logoutRequested, this, [this] {
        // logoutDevice is given no token, so cancelling the action does not reach the call itself;
        // it only keeps a later error from being shown.
        runAccountCall([](AccountCalls &calls, CancelToken) { return calls.logoutDevice(); });
    });
    connect(form, &BookAccountForm::smartRequested, this, &BookAccountSection::toggleSmartOrganisation);
    connect(form, &BookAccountForm::deleteRequested, this, [this] {
        // The model is prepared before the dialog opens, because the dialog writes the typed word
        // into `deletion` and confirmDeletion() reads it from there.
        m_model.openDeletion();
        render();
        openDeletionDialog();
    });
    connect(form, &BookAccountForm::settingsPrivacyRequested, this, [this] {
        if (const auto link = m_model.settingsPrivacyLine().link)
            browserLauncher().open(*link);
    });
}

void BookAccountSection::render()
{
    m_form->render();
}

void BookAccountSection::renderAppearance()
{
    // The palette is the whole panel's, and the dialogs take it from here; the form draws the rest.
    setPalette(Appearance::palette(m_model.effectiveDark()));
    m_form->renderAppearance();
}

// Runs for each of the four store signals. Example: the token goes from empty to filled while the
// URL stays the same, so `addressChanged` is false and `keyChanged` true: the appear task
// restarts, but a running action and its message are left alone. A new URL does both.
void BookAccountSection::syncStore()
{
    if (!m_store)
        return;
    m_model.store = {m_store->serviceURL(), m_store->token(), m_store->sessionExpired(), m_store->account()};
    const bool addressChanged = m_store->serviceURL() != m_lastServiceURL;
    const bool keyChanged = addressChanged || m_store->token() != m_lastToken;
    // Remembered before anything below reacts, so that a nested signal from the store compares
    // with the new values and does not handle the same change twice.
    m_lastServiceURL = m_store->serviceURL();
    m_lastToken = m_store->token();
    if (addressChanged)
        storeAddressChanged();
    // A hidden panel skips the restart; hideEvent has dropped the task, so the next showEvent
    // starts one with the new facts. The restart cancels `m_appearTask` and not `m_task`, so a
    // sign-in whose own new token leads here can finish.
    if (keyChanged && isVisible())
        restartAppearTask();
    render();
}

// Work begun against the old address must not report into the panel for the new one. Cancelling
// comes first; runTask then drops the late error of the cancelled action, so the emptied message
// stays empty.
void BookAccountSection::storeAddressChanged()
{
    cancelAuthorization();
    m_model.message.clear();
}

void BookAccountSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // `m_appearTask` stays set after its coroutine has ended and is emptied only by hideEvent.
    // Restoring a minimised window therefore does not reset the forms or repeat the check.
    if (!m_appearTask)
        restartAppearTask();
}

void BookAccountSection::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised.
    // The panel must keep waiting then, since the user may be finishing the sign-in in the
    // browser.
    if (event->spontaneous())
        return;
    cancelAuthorization();
    if (m_appearTask)
        m_appearTask->cancel();
    m_appearTask.reset();
}

// The old run is cancelled but not awaited: it notices its token after its next await and leaves.
// Both runs can thus overlap for a while, which the check identity in the model allows for.
void BookAccountSection::restartAppearTask()
{
    if (m_appearTask)
        m_appearTask->cancel();
    CancelToken cancel;
    // The stored copy shares its state with the one passed on, so cancelling the member reaches
    // the coroutine. It is stored first because the coroutine starts running inside the call.
    m_appearTask = cancel;
    appearTask(cancel);
}

// Called after an await and before any member is used again: meanwhile the panel may have been
// destroyed or the action cancelled. The Cancellation thrown here ends the action without a
// message, because runTask swallows it.
void BookAccountSection::ensure(const QPointer<BookAccountSection> &self, const CancelToken &cancel)
{
    if (!self || cancel.isCancelled())
        throw Cancellation();
}

BrowserLauncher &BookAccountSection::browserLauncher()
{
    // Created on first use and kept until the program ends, so the returned reference stays valid
    // for a sheet that holds on to it.
    static DesktopBrowserLauncher desktop;
    return m_launcher ? *m_launcher : desktop;
}

// The one gate for actions: while `m_task` is set a further request is dropped, not queued.
void BookAccountSection::run(Action action)
{
    if (m_task)
        return;
    m_model.message.clear();
    CancelToken cancel;
    // Must be set before runTask, which starts at once and may end without ever suspending. Set
    // afterwards, it would overwrite the reset made there and the panel would stay busy.
    m_task = cancel;
    m_model.busy = true;
    render();
    runTask(std::move(action), cancel);
}

// Taking `action` by value matters: the actions are lambda coroutines whose captures live in the
// lambda object, and this coroutine's frame keeps that object alive until the await is over.
QCoro::Task<> BookAccountSection::runTask(Action action, CancelToken cancel)
{
    QPointer<BookAccountSection> self(this);
    QString failure;
    try {
        co_await action(cancel);
    } catch (const Cancellation &) {
    } catch (const UserFacingError &error) {
        failure = error.text();
    } catch (...) {
        failure = localFailureText;
    }
    if (!self)
        co_return;
    // An action cancelled meanwhile stays silent even when it ended with a real error, such as a
    // network failure after the address changed.
    if (!failure.isEmpty() && !cancel.isCancelled())
        m_model.message = failure;
    // The gate opens here, when the action has really ended, and not at the moment of cancelling.
    // Until then `run` refuses new actions, so the token being reset is this action's own.
    m_task.reset();
    m_model.busy = false;
    render();
}

QCoro::Task<> BookAccountSection::checkLoginOptions(CancelToken cancel)
{
    QPointer<BookAccountSection> self(this);
    QPointer<LibraryStore> store = m_store;
    // Example: a retry starts check B while check A is out. A's late answer carries an old
    // identity, so the model ignores it, and `checkingLogin` stays true until B ends.
    const QUuid id = m_model.beginCheck();
    render();
    std::optional<LoginOptions> result;
    std::optional<QString> notice;
    try {
        // Without a store neither `result` nor `notice` is set, so the check ends with no change
        // except that checkEnded clears the checking state.
        if (!store)
            throw Cancellation();
        result = co_await store->accounts().loginOptions();
    } catch (const Cancellation &) {
    } catch (const CoreFailure &error) {
        notice = error.text();
    } catch (...) {
        notice = unreachableText;
    }
    // The model belongs to the widget, so nothing of it may be touched once the widget is gone.
    // Cancellation is handed to the model instead of returning here, so that checkEnded still
    // runs.
    if (!self)
        co_return;
    if (result)
        m_model.checkSucceeded(id, cancel.isCancelled(), *result);
    else if (notice)
        m_model.checkFailed(id, cancel.isCancelled(), *notice);
    m_model.checkEnded(id);
    render();
}

// Goes round `run`, so a retry does not make the panel busy or clear its message. It passes on no
// token of the panel's, so hiding the panel does not cancel it.
QCoro::Task<> BookAccountSection::retryCheck()
{
    // Detached: catches everything itself.
    try {
        co_await checkLoginOptions();
    } catch (...) {
    }
}

// The steps depend on their order: the options decide whether the preference is asked for, and the
// account comes last. Errors stay silent, since the user did not ask for this work. After each
// await whose result is used, the widget, token and store are tested again.
QCoro::Task<> BookAccountSection::appearTask(CancelToken cancel)
{
    QPointer<BookAccountSection> self(this);
    QPointer<LibraryStore> store = m_store;
    try {
        m_model.resetForms();
        render();
        co_await checkLoginOptions(cancel);
        if (!self || cancel.isCancelled() || !store)
            co_return;
        if (m_model.signedIn() && m_model.options.model) {
            bool enabled = false;
            try {
                enabled = co_await store->accounts().modelPreference(std::nullopt);
            } catch (...) {
                // A preference that cannot be read counts as off, so the next press on the smart
                // button leads to the consent dialog rather than straight to a call.
                enabled = false;
            }
            if (!self || cancel.isCancelled() || !store)
                co_return;
            m_model.ai = enabled;
            render();
        }
        const auto &account = store->account();
        // An account already known as linked is not loaded again. An account change coming back
        // through syncStore restarts nothing, as neither URL nor token differs, so this cannot
        // loop.
        if (m_model.signedIn() && (!account || !account->microsoftLinked)) {
            try {
                co_await store->accounts().loadAccount(cancel);
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

// Reaches further than the browser sign-in: it cancels whichever action is running, drops an open
// consent request and empties the typed password. It is used for the cancel button, a hidden
// panel, a changed address and destruction.
void BookAccountSection::cancelAuthorization()
{
    // Cancelled before the sheet is finished, because finishing can resume microsoftFlow at once
    // and the flow must then find its token cancelled.
    if (m_task)
        m_task->cancel();
    // No Sign in with Apple sheet exists on this platform; only the browser sign-in can wait.
    if (m_browser)
        m_browser->finish(std::make_exception_ptr(Cancellation()));
    // Emptied before the dialog is rejected, so that the dialog's finished handler finds no
    // request to run.
    m_consent.reset();
    if (m_consentDialog)
        m_consentDialog->reject();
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
    // Fixed at the press: someone signed in links Microsoft to the account, anyone else signs in
    // with it. The flow must not change its kind if the session changes while it waits.
    const bool link = m_model.signedIn();
    run([this, link, anchor](CancelToken cancel) -> QCoro::Task<> {
        co_await microsoftFlow(link, anchor, std::move(cancel));
    });
}

// Runs as one action: fetch a request, wait for the browser's callback, then exchange the ticket.
// If the service does not finish on the first exchange, the flow ends with a consent dialog, and
// the answer starts a separate action.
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

    QPointer<MicrosoftSheet> sheet = new MicrosoftSheet(anchor, browserLauncher(), m_channel, this);
    // Registered before the wait begins, since cancelAuthorization ends the wait through this
    // pointer.
    m_browser = sheet;
    m_model.browserWaiting = true;
    render();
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
            // Only a fresh sign-in closes the standalone sheet; after linking, the user stays in
            // the panel.
            if (!request.link && m_model.standalone && m_model.signedIn())
                Q_EMIT dismissRequested();
        } else {
            AccountConsent consent;
            consent.id = QUuid::createUuid();
            consent.provider = u"Microsoft"_s;
            consent.link = true;
            // Captures the request and ticket by value because this flow has ended long before the
            // user answers. The `true` passed to finishMicrosoft is what differs from the first
            // try.
            consent.action = [store, request, ticket](CancelToken cancel) -> QCoro::Task<> {
                if (!store)
                    throw Cancellation();
                co_await store->accounts().finishMicrosoft(request, ticket, true, cancel);
            };
            m_consent = std::move(consent);
            openConsentDialog();
        }
    } catch (...) {
        // Kept instead of handled here, so that the clean-up below runs for success and failure
        // alike; it is then thrown on for runTask to turn into a message or silence.
        failure = std::current_exception();
    }
    if (self) {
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

void BookAccountSection::submitEmailForm()
{
    if (!m_model.mainEnabled())
        return;
    // Copied before the call starts, because the fields can be edited, or the password emptied by
    // cancelAuthorization, while the action waits.
    const QString email = m_model.email;
    const QString password = m_model.password;
    const QString invite = m_model.invite;
    const QString code = m_model.mailCode;
    if (m_model.resetting) {
        // Resetting is tested before `creating`, so it wins if both are set. resetPassword takes
        // no token; a cancel during the call is noticed by ensure, and the form is then left as it
        // was.
        run([this, email, password, code](CancelToken cancel) -> QCoro::Task<> {
            QPointer<BookAccountSection> self(this);
            QPointer<LibraryStore> store = m_store;
            if (!store)
                throw Cancellation();
            co_await store->accounts().resetPassword(email, password, code);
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
        m_model.signedInByEmail();
        render();
        if (!store)
            throw Cancellation();
        // Comes after the form has been settled, so a failed refresh shows its message while the
        // sign-in itself stands.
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

// Switching on needs the user's consent first; switching off is sent at once.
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
        // Takes the value the call returned, not the one asked for, so the button shows what was
        // actually stored.
        m_model.ai = stored;
        render();
    });
}

void BookAccountSection::runAccountCall(std::function<QCoro::Task<>(AccountCalls &calls, CancelToken cancel)> call)
{
    run([this, call](CancelToken cancel) -> QCoro::Task<> {
        QPointer<LibraryStore> store = m_store;
        ensure(this, cancel);
        if (!store)
            throw Cancellation();
        // No check follows this await, as nothing after it touches the panel; runTask makes its
        // own before it does.
        co_await call(store->accounts(), cancel);
    });
}

void BookAccountSection::openGuestLibrary()
{
    if (!m_store || !m_model.guestEnabled())
        return;
    // A store that already has a token is left as it is and the panel just closes. If startGuest
    // throws, the panel stays open with the reason and no dismissal is sent.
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

void BookAccountSection::openDeletionDialog()
{
    if (m_deletionDialog)
        return;
    auto *dialog = new AccountDialog(u"account-deletion-dialog"_s, u"永久删除账号？"_s,
        u"将删除账号、收藏、笔记与进度，并使所有设备退出。无法撤销。请输入「删除书库」确认。"_s, palette(), this);
    QLineEdit *word = dialog->addWordField(u"account-deletion-word"_s, u"删除书库"_s);
    connect(word, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.deletion = text; });
    QPushButton *confirm = dialog->addAnswers(u"account-deletion-cancel"_s, u"account-deletion-confirm"_s, u"永久删除"_s);
    QPalette red = confirm->palette();
    red.setColor(QPalette::ButtonText, SystemColors::red().resolve(m_model.effectiveDark()));
    confirm->setPalette(red);
    // Three endings: a dismissed dialog empties the word, a wrong word puts the refusal into the
    // panel's message, and the exact word starts the deletion.
    connect(dialog, &QDialog::finished, this, [this](int result) {
        if (result != QDialog::Accepted) {
            m_model.deletion.clear();
            m_model.deleting = false;
            render();
            return;
        }
        if (!m_model.confirmDeletion()) {
            render();
            return;
        }
        render();
        runAccountCall([](AccountCalls &calls, CancelToken cancel) { return calls.deleteAccount(cancel); });
    });
    m_deletionDialog = dialog;
    dialog->open();
}

void BookAccountSection::openSmartDialog()
{
    if (m_smartDialog)
        return;
    auto *dialog = new AccountDialog(u"account-model-dialog"_s, u"开启智能整理？"_s, m_model.smartDialogMessage(), palette(), this);
    dialog->addAnswers(u"account-model-cancel"_s, u"account-model-confirm"_s, u"同意并开启"_s);
    connect(dialog, &QDialog::finished, this, [this](int result) {
        // Cleared for either answer, before the call, so the question does not stay open in the
        // model.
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
    // Rejecting runs the old dialog's finished handler right here. Its id differs from that of the
    // new request, so it leaves `m_consent` alone; otherwise the reference taken below would point
    // at an emptied value.
    if (m_consentDialog)
        m_consentDialog->reject();
    const AccountConsent &consent = *m_consent;
    auto *dialog = new AccountDialog(u"account-consent-dialog"_s, consent.title(), consent.message(), palette(), this);
    QPushButton *confirm = dialog->addAnswers(u"account-consent-cancel"_s, u"account-consent-confirm"_s, consent.confirmTitle());
    // The confirmation is the dialog's default answer: Return confirms.
    confirm->setDefault(true);
    const QUuid id = consent.id;
    connect(dialog, &QDialog::finished, this, [this, id](int result) {
        // The request this dialog was opened for; gone when cancelled meanwhile.
        std::optional<AccountConsent> request;
        if (m_consent && m_consent->id == id)
            request = std::exchange(m_consent, std::nullopt);
        render();
        if (result == QDialog::Accepted && request && request->action)
            run(request->action);
    });
    m_consentDialog = dialog;
    dialog->open();
}
