/*
 * Supplies the light/dark pairs that views paint with. Each accessor builds its pair through
 * color() on the first call and returns a reference to that same constant object afterwards. No
 * appearance is chosen here; that happens when the caller resolves the pair.
 */
#include "Views/Theme/ReadingPalette.h"

// Function-local statics: built once on first use, thread-safe, never released.

const ReadingColor &ReadingPalette::paper()
{
    static const ReadingColor value = color(0xFCFCFA, 0x191E1C);
    return value;
}

const ReadingColor &ReadingPalette::panel()
{
    static const ReadingColor value = color(0xF2F4F0, 0x222A26);
    return value;
}

const ReadingColor &ReadingPalette::hero()
{
    static const ReadingColor value = color(0xF9F0E1, 0x242F29);
    return value;
}

const ReadingColor &ReadingPalette::selected()
{
    static const ReadingColor value = color(0xDEEAE2, 0x30483C);
    return value;
}

const ReadingColor &ReadingPalette::ink()
{
    static const ReadingColor value = color(0x202922, 0xEFF2E9);
    return value;
}

const ReadingColor &ReadingPalette::secondary()
{
    static const ReadingColor value = color(0x657169, 0xB1BFB7);
    return value;
}

const ReadingColor &ReadingPalette::accent()
{
    static const ReadingColor value = color(0x205840, 0xA3D9BE);
    return value;
}

const ReadingColor &ReadingPalette::rule()
{
    static const ReadingColor value = color(0xE4E8E2, 0x38443D);
    return value;
}

ReadingColor ReadingPalette::color(quint32 light, quint32 dark)
{
    // Masking drops the top byte, so 0xFF202922 and 0x202922 are stored alike and compare equal in
    // ReadingColor's operator==, which looks at the raw values.
    return ReadingColor(light & 0xFFFFFF, dark & 0xFFFFFF);
}
