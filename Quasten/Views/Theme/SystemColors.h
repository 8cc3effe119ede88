#pragma once

#include "Views/Theme/ReadingColor.h"

// The platform's own text colours that the Parts name beside the reading palette: the red of
// destructive buttons and error texts, and the dimmed secondary foreground. Both keep a contrast
// of at least 4.5:1 against every background of their appearance (paper, panel and field), so they
// stay readable in the dark appearance too.
class SystemColors
{
public:
    SystemColors() = delete;

    static const ReadingColor &red();
    // The secondary foreground style. Qt 6.4 has no such role; the interface draws it with the
    // palette's secondary colour, which the placeholder texts use as well.
    static const ReadingColor &secondaryLabel();
};
