/*
 * Finds the background and ink of a picture's region in two passes over its pixels. The first
 * sorts pixels into coarse shades and averages the fullest one; the second measures each pixel
 * against that average, so it cannot start earlier.
 */
#include "DrawnColours.h"

#include "ContrastRatio.h"

#include <QHash>
#include <QImage>

namespace {

// Colours this close count as one: a button's face is a gentle gradient, not one colour.
quint32 shade(QRgb pixel)
{
    // Keeps the upper five bits of each channel: 250 and 255 both become 31, while 247 becomes 30.
    return (qRed(pixel) >> 3) << 10 | (qGreen(pixel) >> 3) << 5 | qBlue(pixel) >> 3;
}

} // namespace

DrawnColours DrawnColours::of(const QImage &picture, const QRect &region)
{
    DrawnColours result;
    const QRect area = region.intersected(picture.rect());
    if (area.isEmpty())
        return result;
    struct Shade {
        int count = 0;
        qint64 red = 0, green = 0, blue = 0;
    };
    QHash<quint32, Shade> shades;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            Shade &seen = shades[shade(pixel)];
            ++seen.count;
            seen.red += qRed(pixel);
            seen.green += qGreen(pixel);
            seen.blue += qBlue(pixel);
        }
    }
    const Shade *most = nullptr;
    for (const Shade &seen : std::as_const(shades))
        if (!most || seen.count > most->count)
            most = &seen;
    // The area is not empty here, so at least one shade was counted and the division holds.
    result.background = QColor(int(most->red / most->count), int(most->green / most->count), int(most->blue / most->count));
    result.ink = result.background;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = QColor::fromRgb(picture.pixel(x, y) | 0xFF000000u);
            const double contrast = contrastRatio(pixel, result.background);
            // In a region of one flat colour nothing exceeds 1.0, and the ink stays the
            // background.
            if (contrast > result.contrast) {
                result.contrast = contrast;
                result.ink = pixel;
            }
        }
    }
    return result;
}
