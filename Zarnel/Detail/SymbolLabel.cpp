/*
 * Paints a symbol followed by wrapping text in one colour, with optional padding and background.
 * textBounds is the shared measure: heightForWidth takes its height from it and paintEvent draws
 * into the same rectangle, so the text gets the room that was reported.
 */
#include "Detail/SymbolLabel.h"

#include "Views/Theme/SymbolIcon.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
// Used for both measuring and drawing; different flags would wrap the text differently from its
// measured height.
constexpr int textFlags = Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap;
} // namespace

SymbolLabel::SymbolLabel(QString symbol, QString text, const QFont &font, const ReadingColor &colour, QWidget *parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_text(std::move(text))
    , m_colour(colour)
{
    setFont(font);
    setAccessibleName(m_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SymbolLabel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

void SymbolLabel::setBackground(const std::optional<ReadingColor> &background)
{
    m_background = background;
    // A background does not alter the size, so a repaint is enough; text and padding also need
    // updateGeometry.
    update();
}

void SymbolLabel::setPadding(const QMargins &padding)
{
    m_padding = padding;
    updateGeometry();
    update();
}

int SymbolLabel::iconSide() const
{
    // Multiplied before the integer division: a 20 px line gives 180 / 10 = 18.
    return QFontMetrics(font()).height() * 9 / 10;
}

QRect SymbolLabel::textBounds(int width) const
{
    const int left = m_padding.left() + iconSide() + spacing;
    const int room = qMax(1, width - left - m_padding.right());
    const QRect bounds = QFontMetrics(font()).boundingRect(QRect(0, 0, room, QWIDGETSIZE_MAX), textFlags, m_text);
    // The width is capped at the room even if a word is wider, and the height is at least one
    // line, so empty text still leaves space for the symbol.
    return {left, m_padding.top(), qMin(bounds.width(), room), qMax(bounds.height(), QFontMetrics(font()).height())};
}

QSize SymbolLabel::sizeHint() const
{
    // The natural size is for one unwrapped line. The extra pixel gives textBounds a room one
    // wider than the measured advance.
    const QFontMetrics metrics(font());
    return {m_padding.left() + iconSide() + spacing + metrics.horizontalAdvance(m_text) + m_padding.right() + 1,
        m_padding.top() + metrics.height() + m_padding.bottom()};
}

QSize SymbolLabel::minimumSizeHint() const
{
    return {m_padding.left() + iconSide() + spacing + m_padding.right(),
        m_padding.top() + QFontMetrics(font()).height() + m_padding.bottom()};
}

int SymbolLabel::heightForWidth(int width) const
{
    return textBounds(width).height() + m_padding.top() + m_padding.bottom();
}

void SymbolLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_background)
        painter.fillRect(rect(), m_background->resolve(this));
    const QColor colour = m_colour.resolve(this);
    const QRect text = textBounds(width());
    const int side = iconSide();
    const int lineHeight = QFontMetrics(font()).height();
    const QImage image = SymbolIcon::image(m_symbol, side, colour, devicePixelRatioF());
    // Centres the symbol on the first line, not the whole text: a 20 px line and an 18 px symbol
    // give an offset of 1.
    if (!image.isNull())
        painter.drawImage(QPoint(m_padding.left(), text.top() + (lineHeight - side) / 2), image);
    painter.setFont(font());
    painter.setPen(colour);
    painter.drawText(text, textFlags, m_text);
}
