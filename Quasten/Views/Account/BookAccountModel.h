#pragma once

#include "Accounts/BookAccount.h"
#include "Accounts/LoginOptions.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// Every rule of the account panel, without widgets: the panel's state, the store facts it reads,
// what each row shows, which control is enabled and what the panel's own buttons change. The
// widget (BookAccountSection) keeps one, copies the store's published state into `store` on every
// change and runs the calls; its BookAccountForm draws whatever this model says.
class BookAccountModel
{
public:
    // The store's published state that the panel reads.
    struct StoreFacts {
        QString serviceURL;
        QString token;
        bool sessionExpired = false;
        std::optional<BookAccount> account;
    };

    // The footer or settings line about privacy: a link, or a text, or nothing.
    struct PrivacyLine {
        std::optional<QUrl> link;
        QString text;
    };

    explicit BookAccountModel(QString serviceAddress = QString(), bool standalone = false);

    // Constant.
    QString serviceAddress;
    bool standalone = false;

    StoreFacts store;

    // Appearance: the system's and the panel's own choice (the light/dark button).
    bool systemDark = false;
    std::optional<bool> overrideDark;

    bool checkingLogin = true;
    QString providerNotice;
    QUuid checkID = QUuid::createUuid();
    // A browser sign-in waits for its callback.
    bool browserWaiting = false;
    QString help;
    // An action runs (the panel's `task` is set).
    bool busy = false;
    QString message;
    QString email;
    QString password;
    bool showEmail = false;
    bool creating = false;
    bool resetting = false;
    QString mailCode;
    QString delivery;
    QString invite;
    QString deletion;
    bool deleting = false;
    bool askModel = false;
    bool ai = false;
    LoginOptions options;

    // --- Derived values ---
    bool signedIn() const;
    bool addressIsSaved() const;
    bool needsCode() const;
    bool effectiveDark() const;

    // --- Sheet frame ---
    QString title() const;
    bool showsSubtitle() const;
    QString guestTitle() const;
    bool guestEnabled() const { return !busy; }
    static QString helpText(const QString &serviceURL);
    static QString sampleHelpText();
    // The sheet's "隐私说明": a link when one can be made, else the help button.
    std::optional<QUrl> sheetPrivacyLink() const;

    // --- Rows of the controls ---
    bool showsAccountLine() const { return signedIn(); }
    QString accountLineText() const;
    bool showsMicrosoftLinked() const;
    bool showsExpiredNotice() const { return !signedIn() && store.sessionExpired; }
    bool showsSettingsHint() const { return !signedIn() && !standalone; }
    bool showsMicrosoftButton() const;
    bool showsOptionsLine() const { return showsMicrosoftButton() && !signedIn(); }
    bool showsCheckingText() const { return showsOptionsLine() && checkingLogin; }
    bool showsProviderNotice() const { return showsOptionsLine() && !checkingLogin && !providerNotice.isEmpty(); }
    bool showsDivider() const { return showsOptionsLine() && standalone; }
    bool showsUnsavedHint() const { return !addressIsSaved(); }
    bool showsEmailEntry() const { return !signedIn(); }
    bool showsEmailForm() const { return !signedIn() && showEmail; }
    bool showsInviteField() const;
    bool showsCodeRow() const { return showsEmailForm() && needsCode(); }
    bool showsResetNote() const { return showsCodeRow() && resetting; }
    bool showsDelivery() const { return showsEmailForm() && !delivery.isEmpty(); }
    bool showsForgot() const;
    bool showsRegisterToggle() const;
    bool showsViewAccount() const { return signedIn() && !store.account; }
    bool showsLogout() const { return !store.token.isEmpty(); }
    bool showsSmartButton() const;
    bool showsDeleteButton() const;
    bool showsFooter() const { return !standalone; }
    PrivacyLine settingsPrivacyLine() const;
    bool showsProgress() const { return busy; }
    bool showsMessage() const { return !message.isEmpty(); }
    bool showsBrowserCancel() const { return browserWaiting; }

    // --- Texts ---
    QString microsoftTitle() const;
    QString emailEntryTitle() const;
    QString passwordTitle() const;
    QString mainTitle() const;
    QString forgotTitle() const;
    QString registerTitle() const;
    QString smartTitle() const;
    QString smartDialogMessage() const;

    // --- Enabled ---
    bool microsoftEnabled() const;
    bool retryEnabled() const { return !busy; }
    bool emailEntryEnabled() const { return !busy; }
    bool sendCodeEnabled() const;
    bool mainEnabled() const;
    bool forgotEnabled() const { return !busy; }
    bool registerToggleEnabled() const { return true; }
    bool accountButtonsEnabled() const { return !busy && addressIsSaved(); }

    // --- The panel's own changes ---
    void toggleEmailMode();
    void toggleForgot();
    void toggleRegistration();
    void toggleAppearance();
    void openDeletion();
    // The on-appear task's first step.
    void resetForms();
    // The deletion dialog's "永久删除": true when the typed word is exact (then emptied);
    // otherwise the refusal goes to `message`.
    bool confirmDeletion();
    // After a successful e-mail sign-in or registration.
    void signedInByEmail();
    // After a successful password reset.
    void passwordReset();
    void codeSent();

    // The options check: `beginCheck` takes a new identity; a result lands only while it is still
    // the latest and was not cancelled; only the latest check clears `checkingLogin`.
    QUuid beginCheck();
    void checkSucceeded(const QUuid &id, bool cancelled, const LoginOptions &result);
    void checkFailed(const QUuid &id, bool cancelled, const QString &notice);
    void checkEnded(const QUuid &id);

    static QString normalisedAddress(const QString &address);
    static QString codeSentText();
    static QString deletionWord();
};
