#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class BookAccountSection;
class LibraryStore;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings window's content: the account panel, the reading service's address and a personal
// access token, and the appearance of both windows. The form scrolls inside the fixed window.
//
// Return saves only from the address and token fields: the window has no default button, because
// Return in any line edit of a dialog also clicks its default button, and the account panel's own
// fields must not save the settings.
class VorthSettings : public QWidget
{
    Q_OBJECT

public:
    static constexpr int windowWidth = 460;
    static constexpr int windowHeight = 510;

    explicit VorthSettings(LibraryStore *store, QWidget *parent = nullptr);

    // Hands address and token to the store and reports in the feedback line whether it took them.
    // The button is disabled until the store has answered.
    void save();

    QString feedback() const { return m_feedback; }
    bool failed() const { return m_failed; }
    bool isSaving() const { return m_saving; }
    BookAccountSection *accountSection() const { return m_account; }

    static QString savedText();

Q_SIGNALS:
    void savingChanged(bool saving);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void storeTokenChanged();
    void setFeedback(const QString &feedback, bool failed);
    void setSaving(bool saving);
    void recolour();
    // Runs detached: the window may close while the store works.
    static QCoro::Task<> run(QPointer<VorthSettings> settings, QPointer<LibraryStore> store, QString address,
        QString token);

    QPointer<LibraryStore> m_store;
    QString m_feedback;
    bool m_failed = false;
    bool m_saving = false;

    BookAccountSection *m_account = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_token = nullptr;
    QLabel *m_feedbackLabel = nullptr;
    QPushButton *m_save = nullptr;
    QComboBox *m_appearance = nullptr;
};
