/*
 * Draws a named SVG from the application's resources as a single-colour picture, using only the
 * drawing's opacity. An icon holds the same picture rendered at scales 1 and 2, and stays null
 * when the name has no usable drawing.
 */
#include "Views/SymbolIcon.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

QImage SymbolIcon::image(const QString &name, int pixels, const QColor &colour, qreal scale)
{
    const QString path = u":/icons/"_s + name + u".svg"_s;
    if (!QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    // 16 pixels at scale 1.5 give a 24-pixel side; the floor of 1 avoids a null image.
    const int side = qMax(1, qRound(pixels * scale));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // SourceIn keeps the alpha already drawn and replaces its colour, so this must follow the
    // render.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}

QIcon SymbolIcon::icon(const QString &name, int pixels, const QColor &colour)
{
    QIcon result;
    for (const qreal scale : {1.0, 2.0}) {
        const QImage picture = image(name, pixels, colour, scale);
        if (!picture.isNull())
            result.addPixmap(QPixmap::fromImage(picture));
    }
    return result;
}
