#pragma once

#include "Core/CancelToken.h"
#include "Views/Account/AccountConsent.h"
#include "Views/Account/BookAccountModel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AccountArtwork;
class BrowserLauncher;
class InstanceChannel;
class LibraryStore;
class MicrosoftButton;
class MicrosoftSheet;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The account panel: sign-in by Microsoft or e-mail, registration, password reset, the sample
// library, and the signed-in account's controls. Shown as a section of the settings form
// (`standalone` false, working on the address typed there) and as the two-column sign-in sheet
// (`standalone` true, working on the store's saved address). All rules live in BookAccountModel;
// this widget runs the calls and renders the model.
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
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildSheet();
    void buildSettings();
    QWidget *buildControls();
    void render();
    void renderAppearance();
    // Shrinks the sheet's title, down to 0.68 of its size, until it fits on its one line.
    void fitTitle();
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
    void openGuestLibrary();
    void togglePrivacyOrHelp();

    // Dialogs, window-modal and opened with open().
    void openDeletionDialog();
    void openSmartDialog();
    void openConsentDialog();
    QDialog *makeDialog(const QString &name, const QString &title, const QString &message);

    // The launcher given to setBrowserServices, else the desktop's browser.
    BrowserLauncher &browserLauncher();

    // Ends an action quietly once the panel is gone or the action was cancelled.
    static void ensure(const QPointer<BookAccountSection> &self, const CancelToken &cancel);

    QPointer<LibraryStore> m_store;
    BookAccountModel m_model;
    std::optional<CancelToken> m_task;
    std::optional<CancelToken> m_appearTask;
    QPointer<MicrosoftSheet> m_browser;
    std::optional<AccountConsent> m_consent;
    BrowserLauncher *m_launcher = nullptr;
    QPointer<InstanceChannel> m_channel;
    QString m_lastServiceURL;
    QString m_lastToken;
    bool m_rendering = false;

    // Sheet frame.
    AccountArtwork *m_artwork = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_appearanceButton = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_guestButton = nullptr;
    QPushButton *m_helpButton = nullptr;
    QPushButton *m_privacyButton = nullptr;
    QLabel *m_help = nullptr;
    // The settings form's section box.
    QFrame *m_section = nullptr;

    // Controls.
    QLabel *m_accountLine = nullptr;
    QWidget *m_linkedRow = nullptr;
    QLabel *m_linkedIcon = nullptr;
    QLabel *m_expired = nullptr;
    QLabel *m_settingsHint = nullptr;
    MicrosoftButton *m_microsoft = nullptr;
    QPushButton *m_browserCancel = nullptr;
    QLabel *m_checking = nullptr;
    QWidget *m_noticeRow = nullptr;
    QLabel *m_notice = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_divider = nullptr;
    QLabel *m_unsaved = nullptr;
    QPushButton *m_emailMode = nullptr;
    QWidget *m_form = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_invite = nullptr;
    QLineEdit *m_code = nullptr;
    QPushButton *m_sendCode = nullptr;
    QLabel *m_resetNote = nullptr;
    QLabel *m_delivery = nullptr;
    QPushButton *m_main = nullptr;
    QPushButton *m_forgot = nullptr;
    QPushButton *m_register = nullptr;
    QPushButton *m_viewAccount = nullptr;
    QPushButton *m_logout = nullptr;
    QPushButton *m_smart = nullptr;
    QPushButton *m_delete = nullptr;
    QLabel *m_footerText = nullptr;
    QPushButton *m_footerLink = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_message = nullptr;

    QPointer<QDialog> m_deletionDialog;
    QPointer<QDialog> m_smartDialog;
    QPointer<QDialog> m_consentDialog;
};
