#pragma once

#include <QWidget>

class AccountArtwork;
class BookAccountModel;
class MicrosoftButton;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

// The account panel's controls: the settings form's section box, or the two-column sign-in sheet
// around the same controls (the model's `standalone`). It draws the model it is given and reports
// every click and edit through its signals; what they do is BookAccountSection's.
class BookAccountForm : public QWidget
{
    Q_OBJECT

public:
    // `model` must outlive the form.
    explicit BookAccountForm(const BookAccountModel &model, QWidget *parent = nullptr);

    // Draws the model into the controls.
    void render();
    // The light or dark look beyond the palette: the artwork and the style sheets.
    void renderAppearance();

Q_SIGNALS:
    // The sheet's controls.
    void appearanceToggled();
    void guestLibraryRequested();
    void helpRequested();
    void sheetPrivacyRequested();

    void microsoftRequested();
    void browserCancelRequested();
    void retryRequested();

    void emailModeToggled();
    void emailEdited(const QString &text);
    void passwordEdited(const QString &text);
    void inviteEdited(const QString &text);
    void codeEdited(const QString &text);
    void sendCodeRequested();
    void submitRequested();
    void forgotToggled();
    void registrationToggled();

    void viewAccountRequested();
    void logoutRequested();
    void smartRequested();
    void deleteRequested();
    void settingsPrivacyRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildSheet();
    void buildSettings();
    QWidget *buildControls();
    // Shrinks the sheet's title, down to 0.68 of its size, until it fits on its one line.
    void fitTitle();

    const BookAccountModel &m_model;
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
};
