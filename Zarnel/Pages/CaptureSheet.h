#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class LibraryStore;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The small sheet that saves one web link into the library. Window-modal and opened with open():
// Escape closes it in every state, Return saves. A save that is under way when the sheet closes
// runs to its end and still reports an accepted link through `onReceipt`, whose owner guards itself.
class CaptureSheet : public QDialog
{
    Q_OBJECT

public:
    // `shared` fills the field each time the sheet is shown (a link handed over by another program).
    CaptureSheet(LibraryStore *store, std::optional<QString> shared, std::function<void()> onReceipt,
        QWidget *parent = nullptr);

    // The save action of the button and of Return.
    void submit();

    bool isSubmitting() const { return m_submitting; }
    QString failure() const { return m_failure; }

    // The link as the store receives it, or none when the text is not an http or https link without
    // user information.
    static std::optional<QString> acceptedLink(const QString &text);

    static QString invalidLinkText();
    static QString notSavedText();

Q_SIGNALS:
    void submittingChanged(bool submitting);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setSubmitting(bool submitting);
    void setFailure(const QString &failure);
    void renderReceipt();
    void recolour();
    // Runs detached; it may outlive the sheet and catches everything itself.
    static QCoro::Task<> save(
        QPointer<CaptureSheet> sheet, QPointer<LibraryStore> store, std::function<void()> onReceipt, QString link);

    QPointer<LibraryStore> m_store;
    std::optional<QString> m_shared;
    std::function<void()> m_onReceipt;
    QString m_failure;
    bool m_submitting = false;

    QLineEdit *m_input = nullptr;
    QLabel *m_error = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_receipt = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};
