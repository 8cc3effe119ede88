#include "Views/Theme/SymbolIcon.h"

#include <QCache>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace {
// Rows and toolbars ask for the same few symbols over and over; parsing and rendering the SVG each
// time would cost every repaint. Bounded by bytes, so odd sizes cannot grow it for good.
QCache<QString, QImage> &renderedSymbols()
{
    static QCache<QString, QImage> cache(8 * 1024 * 1024);
    return cache;
}

QImage render(const QString &name, int pixels, const QColor &colour, qreal scale)
{
    const QString path = u":/icons/"_s + name + u".svg"_s;
    if (!QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    const int side = qMax(1, qRound(pixels * scale));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}
} // namespace

QImage SymbolIcon::image(const QString &name, int pixels, const QColor &colour, qreal scale)
{
    const QString key = name + u'\n' + QString::number(pixels) + u'\n' + colour.name(QColor::HexArgb) + u'\n'
        + QString::number(scale);
    QCache<QString, QImage> &cache = renderedSymbols();
    if (const QImage *cached = cache.object(key))
        return *cached;
    QImage image = render(name, pixels, colour, scale);
    // A missing symbol is remembered too, at the cost of one entry.
    cache.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes()));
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
