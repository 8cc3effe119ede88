#pragma once

#include <QAbstractButton>
#include <QString>
#include <QTextLayout>

#include <memory>

// One quote of a topic page's quote list as a plain button over the whole row: the quote between
// corner quotation marks in the book face (18 px, 4 px between lines), its source beneath in the
// caption style, and an arrow at the top right. It is one painted widget, not a set of labels, so
// a topic of thousands of quotes builds as fast as plain labels would. The texts are plain.
class QuoteRow : public QAbstractButton
{
    Q_OBJECT

public:
    QuoteRow(const QString &quote, const QString &source, QWidget *parent = nullptr);

    // The quote as shown, quotation marks included.
    QString shownQuote() const;
    const QString &source() const { return m_source; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int padding = 5;
    static constexpr int lineGap = 4;
    static constexpr int sourceGap = 7;
    static constexpr int iconGap = 12;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the quote out for the text column of a row `width` wide; kept until the width changes.
    const QTextLayout &quoteLayout(int width) const;
    int textWidth(int width) const;
    int quoteHeight(int width) const;

    QString m_quote;
    QString m_source;
    mutable std::unique_ptr<QTextLayout> m_layout;
    mutable int m_layoutWidth = -1;
    mutable int m_layoutHeight = 0;
};
