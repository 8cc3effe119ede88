#pragma once

#include <QColor>
#include <QRect>

class QImage;

// The colours a stretch of a picture is drawn in, read from its pixels: the background is the
// shade most of them have (near colours taken together, so a gentle gradient counts as one), the
// ink the pixel that stands out most from it (text, an icon, a rule), and `contrast` their
// contrast ratio (ContrastRatio.h). Antialiased text still has pixels of its full colour in its
// strokes, so a line of text reads as its own colour.
struct DrawnColours {
    QColor background;
    QColor ink;
    double contrast = 1.0;

    static DrawnColours of(const QImage &picture, const QRect &region);
};
