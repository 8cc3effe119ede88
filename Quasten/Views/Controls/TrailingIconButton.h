#pragma once

#include <QPushButton>

// A push button whose label is its text followed by its symbol (TrailingIconLabelStyle). Flat, it
// is the plain style: no chrome, the label at the leading edge in the button-text colour; otherwise
// the style's bordered button with the label centred. The label shows as written: an "&" in it
// marks no shortcut (it may be a topic's name).
class TrailingIconButton : public QPushButton
{
    Q_OBJECT

public:
    TrailingIconButton(const QString &text, QString symbol, QWidget *parent = nullptr);

    // The text shown; text() holds it with every "&" doubled.
    const QString &label() const { return m_label; }
    const QString &symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_symbol;
};
