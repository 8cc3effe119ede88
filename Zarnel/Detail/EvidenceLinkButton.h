#pragma once

#include <QAbstractButton>
#include <QString>

// A claim's evidence button on a topic page: a plain button whose label is its text followed by an
// arrow (TrailingIconLabelStyle) in the accent colour, breaking into lines at the leading edge when
// it is narrower than its text. The full quote is its tool tip and its accessible description. The
// text (a source's name) shows as written: an "&" in it marks no shortcut.
class EvidenceLinkButton : public QAbstractButton
{
    Q_OBJECT

public:
    EvidenceLinkButton(const QString &text, const QString &quote, QWidget *parent = nullptr);

    // The text shown; text() holds it with every "&" doubled.
    const QString &label() const { return m_label; }
    const QString &quote() const { return m_quote; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int padding = 5;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_label;
    QString m_quote;
    mutable QSize m_hint;
};
