/*
 * Paints a logo-and-title button by hand on top of QAbstractButton, which supplies the click
 * handling but no drawing. setProminent switches between two sets of size limits, and both size
 * hints read the same flag, so heights and widths there must be changed together. titleFont is
 * shared by measuring and painting, which keeps the reserved width true to the drawn text.
 */
#include "Views/Account/MicrosoftButton.h"

#include "Views/Theme/FocusRing.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/ReadingColor.h"
#include "Views/Theme/ReadingPalette.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int square = 9;
constexpr int gap = 1;
// Two squares and the gap between them: 2 * 9 + 1 = 19 pixels.
constexpr int logoSide = 2 * square + gap;
constexpr int spacing = 10;
constexpr int padding = 16;

} // namespace

MicrosoftButton::MicrosoftButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    KeyActivation::install(this);
    setProminent(false);
}

void MicrosoftButton::setProminent(bool prominent)
{
    m_prominent = prominent;
    if (prominent) {
        setMinimumHeight(52);
        // Lifts the 290 pixel cap that the constructor's setProminent(false) has set.
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setMinimumHeight(44);
        setMaximumWidth(290);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    updateGeometry();
}

QFont MicrosoftButton::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize MicrosoftButton::sizeHint() const
{
    const int textWidth = QFontMetrics(titleFont()).horizontalAdvance(text());
    // A title 100 pixels wide gives 32 + 19 + 10 + 100 = 161. In the compact form, titles over 229
    // pixels reach the cap of 290 and are elided when painted.
    const int width = qMin(2 * padding + logoSide + spacing + textWidth, m_prominent ? QWIDGETSIZE_MAX : 290);
    return {width, m_prominent ? 52 : 44};
}

QSize MicrosoftButton::minimumSizeHint() const
{
    return {2 * padding + logoSide, m_prominent ? 52 : 44};
}

void MicrosoftButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = ReadingColor::isDark(palette());
    // Disabled, the button fades but its title stays readable: the palette's disabled text is
    // faded already, and faded again by the opacity it would fall far below 4.5:1.
    if (!isEnabled())
        painter.setOpacity(0.5);

    // The half-pixel inset centres the one-pixel outline on a pixel row, so it stays sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    QColor fill = dark ? QColor(Qt::black) : QColor(Qt::white);
    if (isDown())
        fill = dark ? QColor(0x26, 0x26, 0x26) : QColor(0xEE, 0xEE, 0xEE);
    painter.fillPath(shape, fill);
    QColor outline = ReadingPalette::secondary().resolve(dark);
    outline.setAlphaF(0.6f);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
    if (FocusRing::shown(this)) {
        QPainterPath ring;
        // Inset by 2 with the radius reduced from 10 to 8, so the ring's corners run parallel to
        // the outline.
        ring.addRoundedRect(box.adjusted(2, 2, -2, -2), 8, 8);
        painter.setPen(QPen(ReadingPalette::accent().resolve(dark), 1.5));
        painter.drawPath(ring);
    }

    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    const int available = width() - 2 * padding - logoSide - spacing;
    // At the minimum width of 51 the space left is 51 - 32 - 19 - 10 = -10, hence the clamp to
    // zero.
    const QString title = metrics.elidedText(text(), Qt::ElideRight, qMax(0, available));
    const int contentWidth = logoSide + spacing + metrics.horizontalAdvance(title);
    const qreal left = (width() - contentWidth) / 2.0;
    const qreal top = (height() - logoSide) / 2.0;

    const QColor squares[4] = {QColor(242, 80, 34), QColor(127, 186, 0), QColor(0, 164, 239), QColor(255, 185, 0)};
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        // `i % 2` is the column and `i / 2` the row, each step being 10 pixels; i = 3 lands at the
        // bottom right.
        const qreal x = left + (i % 2) * (square + gap);
        const qreal y = top + (i / 2) * (square + gap);
        painter.fillRect(QRectF(x, y, square, square), squares[i]);
    }

    // Ends the fading before the title is drawn, so a disabled button shows it in the full
    // secondary colour.
    painter.setOpacity(1.0);
    painter.setFont(font);
    painter.setPen(isEnabled() ? palette().color(QPalette::Active, QPalette::WindowText)
                               : ReadingPalette::secondary().resolve(dark));
    const QRectF textBox(left + logoSide + spacing, 0, width() - left - logoSide - spacing, height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}
