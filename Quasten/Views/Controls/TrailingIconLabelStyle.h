#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

// A label drawn as its text followed by its icon ("查看全部 ›", a quote's source with "↗"): one row,
// 5 px between text and icon, the icon at the caption-2 text size and centred on the text block.
// Qt's buttons and labels put the icon first, so the views that need it the other way round draw
// it with this (TrailingIconButton does for buttons).
class TrailingIconLabelStyle
{
public:
    TrailingIconLabelStyle() = delete;

    static constexpr int spacing = 5;
    // The icon's edge in pixels: the caption-2 size.
    static int iconSize();

    // Where text and icon go inside `bounds`. Without `wrap` the text keeps one line and is elided
    // when it does not fit; with it, the text breaks into lines aligned to the leading edge. The
    // icon is never pushed out of `bounds`.
    struct Layout {
        QRect text;
        QRect icon;
        QString shownText;
    };
    static Layout layout(const QRect &bounds, Qt::Alignment alignment, const QFont &font, const QString &text,
        bool wrap = false);

    // The size the label needs: its text on one line (or broken to `width` with `wrap`), then the icon.
    static QSize sizeHint(const QFont &font, const QString &text, bool wrap = false, int width = -1);

    // Paints the label into `bounds`; text and icon take `colour`.
    static void paint(QPainter &painter, const QRect &bounds, Qt::Alignment alignment, const QFont &font,
        const QString &text, const QString &symbol, const QColor &colour, bool wrap = false);
};
