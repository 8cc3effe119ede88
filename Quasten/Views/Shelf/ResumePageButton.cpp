/*
 * Shows a page number as a button and draws the text character by character. setPage() builds the
 * visible and the spoken text; digitWidth() and textWidth() measure it in cells, and sizeHint()
 * and paintEvent() both use that measure, so the reserved width matches the drawn one.
 */
#include "Views/Shelf/ResumePageButton.h"

#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/FocusRing.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/TextStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
constexpr int minimumSide = 44;
constexpr int padding = 6;
} // namespace

ResumePageButton::ResumePageButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(u"all-reading"_s);
    setFocusPolicy(Qt::TabFocus);
    KeyActivation::install(this);
    setCursor(Qt::PointingHandCursor);
    setFont(TextStyle::font(TextStyle::Subheadline));
    // Gives the button a text, and so a size, before its owner sets the real page.
    setPage(1, 1);
}

void ResumePageButton::setPage(int page, int count)
{
    setText(QString::number(page) + u" / "_s + QString::number(count));
    setAccessibleName(u"全部在读，第 %1 页，共 %2 页"_s.arg(page).arg(count));
    // The number of digits may change, as from 9 / 9 to 9 / 10.
    updateGeometry();
    update();
}

qreal ResumePageButton::digitWidth() const
{
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
}

qreal ResumePageButton::textWidth() const
{
    const QFontMetricsF metrics(font());
    const qreal digit = digitWidth();
    qreal width = 0;
    // Characters are measured one by one, just as paintEvent() draws them.
    for (const QChar c : text())
        width += c.isDigit() ? digit : metrics.horizontalAdvance(c);
    return width;
}

QSize ResumePageButton::sizeHint() const
{
    // A text 40 wide gives 40 + 12 = 52; one 20 wide gives 32 and is raised to 44.
    return {std::max(minimumSide, int(std::ceil(textWidth())) + 2 * padding), minimumSide};
}

QSize ResumePageButton::minimumSizeHint() const
{
    return sizeHint();
}

bool ResumePageButton::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void ResumePageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring of the arrows beside it: the keyboard may rest here after an arrow greyed out.
    if (FocusRing::shown(this)) {
        QColor ring = ReadingPalette::accent().resolve(this);
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 8, 8);
    }
    if (isDown())
        painter.setOpacity(0.55);
    // The ring is already drawn, so the pressed opacity dims the text alone.
    painter.setPen(ReadingPalette::ink().resolve(this));
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const qreal digit = digitWidth();
    qreal x = (width() - textWidth()) / 2;
    const qreal baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    for (const QChar c : text()) {
        const qreal advance = metrics.horizontalAdvance(c);
        const qreal cell = c.isDigit() ? digit : advance;
        // A narrow digit is centred in its cell: with a cell of 10 and an advance of 6 it moves 2
        // to the right.
        painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(c));
        x += cell;
    }
}
