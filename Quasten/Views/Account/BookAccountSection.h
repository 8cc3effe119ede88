#pragma once

#include "Core/CancelToken.h"
#include "Views/Account/AccountConsent.h"
#include "Views/Account/BookAccountModel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AccountCalls;
class BookAccountForm;
class BrowserLauncher;
class InstanceChannel;
class LibraryStore;
class MicrosoftSheet;
class QDialog;

// The account panel: sign-in by Microsoft or e-mail, registration, password reset, the sample
// library, and the signed-in account's controls. Shown as a section of the settings form
// (`standalone` false, working on the address typed there) and as the two-column sign-in sheet
// (`standalone` true, working on the store's saved address). All rules live in BookAccountModel
// and the controls in BookAccountForm; this widget runs the calls the form asks for.
//
// Account calls run one at a time through `run`; the panel's buttons stay disabled until the
// running one has ended, and a second one is dropped.
class BookAccountSection : public QWidget
{
    Q_OBJECT

public:
    // An account action; it ends with Cancellation once `cancel` is cancelled.
    using Action = std::function<QCoro::Task<>(CancelToken cancel)>;

    BookAccountSection(LibraryStore *store, QString serviceAddress, bool standalone, QWidget *parent = nullptr);
    ~BookAccountSection() override;

    // Where the browser sign-in opens its page and hears the callback. Without a launcher the
    // desktop's browser is used; without a channel no callback arrives (cancel only).
    void setBrowserServices(BrowserLauncher *launcher, InstanceChannel *channel);

    const BookAccountModel &model() const { return m_model; }
    // The settings form hands in its typed address on every edit; the panel's state stays.
    void setServiceAddress(const QString &address);
    bool standalone() const { return m_model.standalone; }

    // Starts `action` unless one is running; returns at once.
    void run(Action action);
    // Loads the service's login options; only the latest of overlapping checks writes the panel.
    QCoro::Task<> checkLoginOptions(CancelToken cancel = CancelToken());
    // Stops the running action and a waiting browser sign-in, drops a pending consent, forgets the
    // typed password.
    void cancelAuthorization();
    // The Microsoft button: sign in when signed out, link when signed in.
    void beginMicrosoft();

Q_SIGNALS:
    // The sign-in sheet that shows the panel should close (sample library opened, Microsoft
    // sign-in done).
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void connectForm();
    void render();
    void renderAppearance();
    void syncStore();
    void storeAddressChanged();
    void restartAppearTask();
    QCoro::Task<> appearTask(CancelToken cancel);
    QCoro::Task<> runTask(Action action, CancelToken cancel);
    QCoro::Task<> retryCheck();
    QCoro::Task<> microsoftFlow(bool link, QPointer<QWidget> anchor, CancelToken cancel);

    // Buttons.
    void submitEmailForm();
    void sendCode();
    void toggleSmartOrganisation();
    // Asks the service to turn smart organisation on or off and shows what it answered.
    void setModelPreference(bool enabled);
    // Runs one of the store's account calls that needs nothing but the panel still being there.
    void runAccountCall(std::function<QCoro::Task<>(AccountCalls &calls, CancelToken cancel)> call);
    void openGuestLibrary();
    void togglePrivacyOrHelp();

    // Dialogs, window-modal and opened with open().
    void openDeletionDialog();
    void openSmartDialog();
    void openConsentDialog();

    // The launcher given to setBrowserServices, else the desktop's browser.
    BrowserLauncher &browserLauncher();

    // Ends an action quietly once the panel is gone or the action was cancelled.
    static void ensure(const QPointer<BookAccountSection> &self, const CancelToken &cancel);

    QPointer<LibraryStore> m_store;
    BookAccountModel m_model;
    BookAccountForm *m_form = nullptr;
    std::optional<CancelToken> m_task;
    std::optional<CancelToken> m_appearTask;
    QPointer<MicrosoftSheet> m_browser;
    std::optional<AccountConsent> m_consent;
    BrowserLauncher *m_launcher = nullptr;
    QPointer<InstanceChannel> m_channel;
    QString m_lastServiceURL;
    QString m_lastToken;

    QPointer<QDialog> m_deletionDialog;
    QPointer<QDialog> m_smartDialog;
    QPointer<QDialog> m_consentDialog;
};
