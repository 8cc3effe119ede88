/*
 * Lets Fusion draw each primitive, then paints a one-pixel outline over check box indicators.
 */
#include "Views/Theme/ReadingStyle.h"

#include "Views/Theme/ReadingPalette.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

using namespace Qt::StringLiterals;

// The proxy style takes ownership of the Fusion instance.
ReadingStyle::ReadingStyle() : QProxyStyle(QStyleFactory::create(u"Fusion"_s))
{
}

void ReadingStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox)
        return;
    // Fusion's own keyboard-focus outline stays.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // An antialiased one-pixel line is centred on its path, so without the half-pixel shift it
    // would blur across two pixel rows.
    painter->translate(0.5, 0.5);
    painter->setBrush(Qt::NoBrush);
    QColor outline = ReadingPalette::secondary().resolve(option->palette);
    if (!(option->state & State_Enabled))
        outline.setAlphaF(0.5f);
    painter->setPen(QPen(outline, 1));
    // The far edges move in by one: a 14-pixel-wide rectangle at 0 is stroked from 0.5 to 13.5,
    // covering pixels 0 to 13.
    painter->drawRect(QRectF(option->rect).adjusted(0, 0, -1, -1));
    painter->restore();
}
