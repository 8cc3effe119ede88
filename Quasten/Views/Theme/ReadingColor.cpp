/*
 * Turns a light/dark pair into one QColor: the palette, widget and application variants each
 * reduce their source to a dark flag and end in resolve(bool).
 */
#include "Views/Theme/ReadingColor.h"

#include "Views/Theme/Appearance.h"

#include <QPalette>
#include <QWidget>

QColor ReadingColor::fromRgb(quint32 value)
{
    // 0x205840 gives red 0x20, green 0x58 and blue 0x40; bits above the low 24 are ignored.
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF), 255);
}

bool ReadingColor::isDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

QColor ReadingColor::resolve(bool dark) const
{
    return fromRgb(dark ? m_dark : m_light);
}

QColor ReadingColor::resolve(const QPalette &palette) const
{
    return resolve(isDark(palette));
}

QColor ReadingColor::resolve(const QWidget *widget) const
{
    if (!widget)
        return current();
    return resolve(widget->palette());
}

QColor ReadingColor::current() const
{
    return resolve(Appearance::shared().isDark());
}
