/*
 * A push button whose label and symbol are painted by TrailingIconLabelStyle, while the widget
 * style draws only the bezel or focus frame. The base class holds the text with "&" doubled;
 * m_label keeps it as given for measuring and painting. Flat buttons go without the bezel in both
 * sizeHint and paintEvent, so the two must change together.
 */
#include "Views/Controls/TrailingIconButton.h"

#include "Views/Controls/ButtonText.h"
#include "Views/Theme/FocusRing.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Controls/TrailingIconLabelStyle.h"

#include <QStyleOptionButton>
#include <QStylePainter>

TrailingIconButton::TrailingIconButton(const QString &text, QString symbol, QWidget *parent)
    : QPushButton(ButtonText::literal(text), parent), m_label(text), m_symbol(std::move(symbol))
{
    KeyActivation::install(this);
}

void TrailingIconButton::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    // The size is measured from font and label, not from this symbol, so a repaint is enough.
    update();
}

QSize TrailingIconButton::sizeHint() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize content = TrailingIconLabelStyle::sizeHint(font(), m_label);
    // No bezel margins here, only 8 pixels of height: content of 60 × 20 asks for 60 × 28.
    if (isFlat())
        return content + QSize(0, 8);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
}

QSize TrailingIconButton::minimumSizeHint() const
{
    return sizeHint();
}

void TrailingIconButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws the chrome and the focus frame; the label is ours.
    option.text.clear();
    // Cleared in the local option only; left in, the style would draw its own label under ours.
    option.icon = QIcon();
    if (!isFlat())
        painter.drawControl(QStyle::CE_PushButton, option);
    else if (FocusRing::shown(this))
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    const QRect content = isFlat() ? rect() : style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const Qt::Alignment alignment = isFlat() ? (Qt::AlignLeading | Qt::AlignVCenter) : Qt::AlignCenter;
    TrailingIconLabelStyle::paint(
        painter, content, alignment, font(), m_label, m_symbol, option.palette.color(QPalette::ButtonText));
}
