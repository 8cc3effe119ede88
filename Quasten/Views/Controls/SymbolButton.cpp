/*
 * Paints one tinted symbol in a fixed square. The setters store a value and ask for a repaint only
 * when it differs; paintEvent then resolves the colours and draws the image at the current symbol
 * size, so changing symbol, tint or symbol size leaves the layout alone.
 */
#include "Views/Controls/SymbolButton.h"

#include "Views/Theme/FocusRing.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"

#include <QPainter>

SymbolButton::SymbolButton(const QString &symbol, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_tint(ReadingPalette::ink())
{
    // Tab reaches the button, but a click does not move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
    KeyActivation::install(this);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(side, side);
}

void SymbolButton::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolButton::setTint(const ReadingColor &tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

void SymbolButton::setSymbolSize(int pixels)
{
    if (m_symbolSize == pixels)
        return;
    m_symbolSize = pixels;
    update();
}

QSize SymbolButton::sizeHint() const
{
    return {side, side};
}

QSize SymbolButton::minimumSizeHint() const
{
    return sizeHint();
}

bool SymbolButton::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = m_tint.resolve(this);
    if (!isEnabled())
        painter.setOpacity(0.35);
    else if (isDown())
        painter.setOpacity(0.55);
    if (FocusRing::shown(this)) {
        QColor ring = ReadingPalette::accent().resolve(this);
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by 4 on each side, the ring is 36 pixels wide, which keeps its 2-pixel pen inside
        // the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 8, 8);
    }
    const QImage image = SymbolIcon::image(m_symbol, m_symbolSize, colour, devicePixelRatioF());
    if (image.isNull())
        return;
    // A symbol size of 18 starts at (44 - 18) / 2 = 13 on both axes; dividing by 2.0 keeps the
    // half pixel of an odd size.
    const QPointF origin((width() - m_symbolSize) / 2.0, (height() - m_symbolSize) / 2.0);
    painter.drawImage(QRectF(origin, QSizeF(m_symbolSize, m_symbolSize)), image);
}
