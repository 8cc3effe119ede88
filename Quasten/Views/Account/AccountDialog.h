#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// One of the account panel's confirmations: a heading, the message, what the caller adds below it,
// and the answers; window-modal, deleted once closed. Cancel rejects, the confirmation accepts.
class AccountDialog : public QDialog
{
    Q_OBJECT

public:
    // `name` is the dialog's objectName; the dialog takes `palette`, which a window does not inherit.
    AccountDialog(const QString &name, const QString &title, const QString &message, const QPalette &palette, QWidget *parent);

    // A field below the message in which the user types `word`.
    QLineEdit *addWordField(const QString &name, const QString &word);
    // The cancel and the confirm button, right-aligned in that order; returns the confirm button.
    QPushButton *addAnswers(const QString &cancelName, const QString &confirmName, const QString &confirmTitle);
};
