#pragma once

#include "Views/Theme/ReadingColor.h"

// The interface's named colours. Each is a light/dark pair that views resolve while painting
// (`ReadingPalette::ink().resolve(this)`), so they follow the appearance without being rebuilt.
// The reader page's style sheet repeats paper, ink, secondary, panel, accent and rule: keep equal.
class ReadingPalette
{
public:
    ReadingPalette() = delete;

    static const ReadingColor &paper();
    static const ReadingColor &panel();
    static const ReadingColor &hero();
    static const ReadingColor &selected();
    static const ReadingColor &ink();
    static const ReadingColor &secondary();
    static const ReadingColor &accent();
    static const ReadingColor &rule();

    // A colour from its light and its dark 0xRRGGBB value; the same value twice gives a fixed colour.
    static ReadingColor color(quint32 light, quint32 dark);
};
