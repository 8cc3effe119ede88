/*
 * Builds a small window-modal dialog in steps. The constructor lays out heading and message, then
 * the caller adds any input fields and last the answer buttons. Each step appends to the same
 * vertical layout, so a field added after the answers would land below them. The buttons end the
 * dialog through QDialog's accept and reject.
 */
#include "Views/Account/AccountDialog.h"

#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QPushButton *dialogButton(QDialog *dialog, const QString &name, const QString &text)
{
    auto *button = new QPushButton(text, dialog);
    button->setObjectName(name);
    // Buttons in a QDialog start as auto-default, so Enter in a field could click Cancel, the
    // first one added.
    button->setAutoDefault(false);
    button->setDefault(false);
    KeyActivation::install(button);
    return button;
}

} // namespace

AccountDialog::AccountDialog(const QString &name, const QString &title, const QString &message, const QPalette &palette, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, so it must be created with new, and its fields must
    // be read before they go with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setPalette(palette);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(12);
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(TextStyle::font(TextStyle::Title3, QFont::DemiBold));
    layout->addWidget(heading);
    auto *text = new QLabel(message, this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    layout->addWidget(text);
}

QLineEdit *AccountDialog::addWordField(const QString &name, const QString &word)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setPlaceholderText(word);
    edit->setAccessibleName(word);
    layout()->addWidget(edit);
    return edit;
}

QPushButton *AccountDialog::addAnswers(const QString &cancelName, const QString &confirmName, const QString &confirmTitle)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = dialogButton(this, cancelName, u"取消"_s);
    auto *confirm = dialogButton(this, confirmName, confirmTitle);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    // QLayout has no addLayout(); the cast holds because the constructor installs a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    return confirm;
}
