#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

// The interface's symbols: our own SVG files under ":/icons/", drawn in black and tinted with the
// colour they are shown in. Never a system icon theme. Rendered images are kept per name, size,
// colour and scale; only the main thread may ask.
class SymbolIcon
{
public:
    SymbolIcon() = delete;

    // The symbol `name` (":/icons/<name>.svg") as an image of `pixels` square at `scale`, in `colour`.
    // A null image when there is no such symbol.
    static QImage image(const QString &name, int pixels, const QColor &colour, qreal scale = 1.0);
    static QIcon icon(const QString &name, int pixels, const QColor &colour);
};
