#pragma once

#include "Views/Theme/ReadingColor.h"

#include <QPalette>

class QWidget;

// Gives a standard widget (a label, a selectable text) one of the interface's named colours as its
// text colour and keeps it when the appearance switches: a widget's own palette no longer follows
// the application's, so the colour is set again for the new appearance.
class ColorTint
{
public:
    ColorTint() = delete;

    static void apply(QWidget *widget, const ReadingColor &colour, QPalette::ColorRole role = QPalette::WindowText);
};
