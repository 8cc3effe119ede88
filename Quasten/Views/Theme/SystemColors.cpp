/*
 * Defines one red pair and forwards the secondary label to the reading palette's own object.
 */
#include "Views/Theme/SystemColors.h"

#include "Views/Theme/ReadingPalette.h"

const ReadingColor &SystemColors::red()
{
    static const ReadingColor value = ReadingPalette::color(0xC0392B, 0xFF8F85);
    return value;
}

const ReadingColor &SystemColors::secondaryLabel()
{
    return ReadingPalette::secondary();
}
