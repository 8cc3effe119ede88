/*
 * Paints a badge with a logo and two lines of names, sized from the measured text. sizeHint and
 * paintEvent share the same margins, fonts and namesWidth, so a change to one of these affects
 * both. Compact mode stops after the logo. When the widget is narrower than its hint, the badge
 * shrinks with it and drawLine fits the names into what is left.
 */
#include "Views/Account/VemmickBrand.h"

#include "Views/Account/VemmickArtwork.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

constexpr int margin = 6;
constexpr int logoSide = 36;
constexpr int spacing = 8;
constexpr int lineSpacing = 1;
const auto chineseName = u"澜筑"_s;
const auto englishName = u"OSTREL VEMMICK"_s;

QColor badgeColour()
{
    return QColor::fromRgbF(0.98f, 0.965f, 0.925f, 0.95f);
}

} // namespace

VemmickBrand::VemmickBrand(bool compact, QWidget *parent)
    : QWidget(parent), m_compact(compact), m_logo(VemmickArtwork::logo())
{
    setAccessibleName(u"澜筑 · Ostrel Vemmick"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void VemmickBrand::setLogo(const QImage &logo)
{
    m_logo = logo;
    update();
}

QFont VemmickBrand::chineseFont() const
{
    QFont font(u"Noto Serif CJK SC"_s);
    // Replaces the family given to the constructor; the families are tried in this order.
    font.setFamilies({u"Songti SC"_s, u"Noto Serif CJK SC"_s, u"serif"_s});
    font.setPixelSize(21);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    return font;
}

QFont VemmickBrand::englishFont() const
{
    QFont font(u"Noto Serif"_s);
    font.setFamilies({u"Noto Serif"_s, u"Noto Serif CJK SC"_s, u"serif"_s});
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.3);
    return font;
}

int VemmickBrand::namesWidth() const
{
    return qMax(QFontMetrics(chineseFont()).horizontalAdvance(chineseName),
        QFontMetrics(englishFont()).horizontalAdvance(englishName));
}

QSize VemmickBrand::sizeHint() const
{
    const int height = logoSide + 2 * margin;
    if (m_compact)
        return {logoSide + 2 * margin, height};
    return {2 * margin + logoSide + spacing + namesWidth() + 2, height};
}

QSize VemmickBrand::minimumSizeHint() const
{
    if (m_compact)
        return sizeHint();
    // Asks for only three quarters of the names' width, since drawLine can shrink the font by
    // about that much before it has to elide.
    return {2 * margin + logoSide + spacing + namesWidth() * 3 / 4, logoSide + 2 * margin};
}

void VemmickBrand::drawLine(QPainter &painter, const QRect &box, const QString &text, QFont font) const
{
    const int full = font.pixelSize();
    // The lower limit is three quarters rounded up: 21 pixels goes down to (63 + 3) / 4 = 16, and
    // 10 pixels down to 33 / 4 = 8. If even the last size is too wide, the text is elided at that
    // size.
    for (int size = full; size >= (full * 3 + 3) / 4; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= box.width())
            break;
    }
    painter.setFont(font);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void VemmickBrand::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QSize hint = sizeHint();
    // The badge does not grow past the hint, so extra width in the layout stays unpainted.
    const int badgeWidth = m_compact ? hint.width() : qMin(width(), hint.width());
    const QRectF badge(0, 0, badgeWidth, hint.height());
    QPainterPath shape;
    shape.addRoundedRect(badge, 12, 12);
    painter.fillPath(shape, badgeColour());

    const QRect logoBox(margin, margin, logoSide, logoSide);
    if (!m_logo.isNull()) {
        // Fits the logo into the 36 pixel square without distortion and centres it: a 200 by 100
        // picture becomes 36 by 18, moved down by 9.
        const QSizeF scaled = QSizeF(m_logo.size()).scaled(logoBox.size(), Qt::KeepAspectRatio);
        const QRectF target(logoBox.x() + (logoSide - scaled.width()) / 2,
            logoBox.y() + (logoSide - scaled.height()) / 2, scaled.width(), scaled.height());
        painter.drawImage(target, m_logo);
    }
    if (m_compact)
        return;

    painter.setPen(VemmickArtwork::markColour());
    const int left = margin + logoSide + spacing;
    // At full width this leaves the names 4 pixels more than their measured width: the hint is 56
    // + names + 2, and 50 + 6 - 2 is taken off again.
    const QRect names(left, margin, badgeWidth - left - margin + 2, logoSide);
    const int chineseHeight = QFontMetrics(chineseFont()).height();
    const int englishHeight = QFontMetrics(englishFont()).height();
    // Centres both lines as one block beside the logo.
    const int top = names.y() + (names.height() - chineseHeight - lineSpacing - englishHeight) / 2;
    drawLine(painter, QRect(names.x(), top, names.width(), chineseHeight), chineseName, chineseFont());
    drawLine(painter, QRect(names.x(), top + chineseHeight + lineSpacing, names.width(), englishHeight),
        englishName, englishFont());
}
