#pragma once

#include "Views/Theme/ReadingColor.h"

#include <QMargins>
#include <QString>
#include <QWidget>

#include <optional>

// A label led by one of our symbols: the symbol at the text's size, then the text, which breaks
// into lines aligned to the leading edge. Colours are named ones resolved while painting, so the
// label follows the appearance; an optional background fills the whole label. The text is plain.
class SymbolLabel : public QWidget
{
    Q_OBJECT

public:
    SymbolLabel(QString symbol, QString text, const QFont &font, const ReadingColor &colour, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    const QString &symbol() const { return m_symbol; }
    void setBackground(const std::optional<ReadingColor> &background);
    // Space between the label's edges and its symbol and text.
    void setPadding(const QMargins &padding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int spacing = 6;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int iconSide() const;
    QRect textBounds(int width) const;

    QString m_symbol;
    QString m_text;
    ReadingColor m_colour;
    std::optional<ReadingColor> m_background;
    QMargins m_padding;
};
