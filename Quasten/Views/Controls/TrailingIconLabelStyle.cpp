/*
 * Measures, places and paints a label made of text with a symbol to its right. Painting goes
 * through the layout step, which fits the text into what the symbol and gap leave free. The size
 * hint measures separately with the same gap and icon size, so a change to one must reach the
 * other. Nothing is kept between calls.
 */
#include "Views/Controls/TrailingIconLabelStyle.h"

#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/TextStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QWidget>

namespace {

int textFlags(bool wrap)
{
    return Qt::AlignLeading | Qt::AlignVCenter | (wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
}

} // namespace

int TrailingIconLabelStyle::iconSize()
{
    return TextStyle::pixelSize(TextStyle::Caption2);
}

QSize TrailingIconLabelStyle::sizeHint(const QFont &font, const QString &text, bool wrap, int width)
{
    const QFontMetrics metrics(font);
    QSize textSize;
    if (wrap && width > 0) {
        const int room = qMax(1, width - spacing - iconSize());
        textSize = metrics.boundingRect(QRect(0, 0, room, QWIDGETSIZE_MAX), textFlags(true), text).size();
    } else {
        textSize = QSize(metrics.horizontalAdvance(text), metrics.height());
    }
    return {textSize.width() + spacing + iconSize(), qMax(textSize.height(), iconSize())};
}

TrailingIconLabelStyle::Layout TrailingIconLabelStyle::layout(
    const QRect &bounds, Qt::Alignment alignment, const QFont &font, const QString &text, bool wrap)
{
    const QFontMetrics metrics(font);
    const int icon = iconSize();
    // Gap and icon are reserved first, so the text gives way: with an 11 px icon, 100 px of bounds
    // leave 84 px for text, and 16 px or less leave 0.
    const int room = qMax(0, bounds.width() - spacing - icon);
    Layout result;
    QSize textSize;
    if (wrap) {
        result.shownText = text;
        textSize = metrics.boundingRect(QRect(0, 0, qMax(1, room), QWIDGETSIZE_MAX), textFlags(true), text).size();
        // Word wrap does not break inside a word, so one long word can measure wider than the
        // room; without the cap it would push the icon out.
        textSize.setWidth(qMin(textSize.width(), room));
    } else {
        result.shownText = metrics.elidedText(text, Qt::ElideRight, room);
        textSize = QSize(qMin(metrics.horizontalAdvance(result.shownText), room), metrics.height());
    }
    const QSize whole(textSize.width() + spacing + icon, qMax(textSize.height(), icon));
    const QRect placed = QStyle::alignedRect(Qt::LeftToRight, alignment, whole, bounds);
    result.text = QRect(placed.left(), placed.top() + (placed.height() - textSize.height()) / 2, textSize.width(),
        textSize.height());
    // QRect::right() is left + width - 1, hence the extra 1: text at 0 and 40 px wide ends at 39,
    // and the icon starts at 45.
    result.icon = QRect(result.text.right() + 1 + spacing, placed.top() + (placed.height() - icon) / 2, icon, icon);
    return result;
}

void TrailingIconLabelStyle::paint(QPainter &painter, const QRect &bounds, Qt::Alignment alignment,
    const QFont &font, const QString &text, const QString &symbol, const QColor &colour, bool wrap)
{
    const Layout parts = layout(bounds, alignment, font, text, wrap);
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(parts.text, textFlags(wrap), parts.shownText);
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage image = SymbolIcon::image(symbol, parts.icon.width(), colour, scale);
    if (!image.isNull())
        painter.drawImage(parts.icon.topLeft(), image);
    painter.restore();
}
