/*
 * Loads bundled PNG pictures from the Qt resources and draws a symbol when one cannot be read.
 * logo() and study() keep their result in a function-local static, so the references they return
 * stay valid until the program ends.
 */
#include "Views/Account/VemmickArtwork.h"

#include "Views/Theme/SymbolIcon.h"

#include <QImageReader>

using namespace Qt::StringLiterals;

std::optional<QImage> VemmickArtwork::image(const QString &name)
{
    QImageReader reader(u":/vemmick/"_s + name + u".png"_s);
    QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

QColor VemmickArtwork::markColour()
{
    return QColor::fromRgbF(0.086f, 0.294f, 0.243f, 1.0f);
}

QImage VemmickArtwork::pictureOrSymbol(const QString &name, const QString &symbol, const QColor &colour)
{
    if (auto picture = image(name))
        return *picture;
    QImage fallback = SymbolIcon::image(symbol, 256, colour);
    // If the symbol cannot be drawn either, a plain 256 pixel square in `colour` keeps the result
    // non-null.
    if (fallback.isNull()) {
        fallback = QImage(256, 256, QImage::Format_ARGB32_Premultiplied);
        fallback.fill(colour);
    }
    return fallback;
}

const QImage &VemmickArtwork::logo()
{
    static const QImage picture = pictureOrSymbol(u"vemmick"_s, u"book"_s, markColour());
    return picture;
}

const QImage &VemmickArtwork::study()
{
    static const QImage picture = pictureOrSymbol(u"study"_s, u"mountain.2"_s, markColour());
    return picture;
}
