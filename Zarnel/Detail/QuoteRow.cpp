/*
 * Paints a quote, its source line and an arrow as one clickable row whose height follows its
 * width. quoteLayout breaks the quote into lines and keeps the result with its column width and
 * height; measuring and painting both go through it, so they agree on the line breaks. The source
 * line and the arrow are placed from that same layout.
 */
#include "Detail/QuoteRow.h"

#include "Views/Theme/FocusRing.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/TextStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtMath>
#include <QStyleOptionFocusRect>
#include <QTextLine>

using namespace Qt::StringLiterals;

namespace {
QFont quoteFont()
{
    return TextStyle::bookTitle(18, QFont::Normal);
}

QFont captionFont()
{
    return TextStyle::font(TextStyle::Caption);
}

int iconSide()
{
    return TextStyle::pixelSize(TextStyle::Caption);
}
} // namespace

QuoteRow::QuoteRow(const QString &quote, const QString &source, QWidget *parent)
    : QAbstractButton(parent)
    , m_quote(u"“"_s + quote + u"”"_s)
    , m_source(source)
{
    setFocusPolicy(Qt::StrongFocus);
    KeyActivation::install(this);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_quote);
    setAccessibleDescription(m_source);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString QuoteRow::shownQuote() const
{
    return m_quote;
}

int QuoteRow::textWidth(int width) const
{
    // Takes the arrow and its gap off the row: a 400 px row with a 12 px icon leaves 400 - 12 - 12
    // = 376 px. The floor of 1 keeps the line width positive in a very narrow row.
    return qMax(1, width - iconGap - iconSide());
}

const QTextLayout &QuoteRow::quoteLayout(int width) const
{
    // The cache is keyed by the text column's width, so measuring and then painting at one width
    // lays the quote out once.
    const int room = textWidth(width);
    if (m_layout && m_layoutWidth == room)
        return *m_layout;
    m_layout = std::make_unique<QTextLayout>(m_quote, quoteFont());
    QTextOption option(Qt::AlignLeading);
    // Breaks inside a word when no word boundary fits, so a long unbroken run stays within the
    // column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);
    qreal y = 0;
    m_layout->beginLayout();
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(room);
        line.setPosition(QPointF(0, y));
        y += line.height() + lineGap;
    }
    m_layout->endLayout();
    m_layoutWidth = room;
    // The loop adds a gap after the last line too, which is taken off here: three 24 px lines end
    // at y = 84 and give 80. With no lines the result is held at 0.
    m_layoutHeight = qCeil(qMax<qreal>(0, y - lineGap));
    return *m_layout;
}

int QuoteRow::quoteHeight(int width) const
{
    // Called for its effect: it brings m_layoutHeight up to date for this width.
    quoteLayout(width);
    return m_layoutHeight;
}

int QuoteRow::heightForWidth(int width) const
{
    return padding + quoteHeight(width) + sourceGap + QFontMetrics(captionFont()).height() + padding;
}

QSize QuoteRow::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

QSize QuoteRow::minimumSizeHint() const
{
    // Leaves the quote a 40 px column once the icon and its gap are taken off.
    return {iconGap + iconSide() + 40, heightForWidth(iconGap + iconSide() + 40)};
}

void QuoteRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isDown())
        painter.fillRect(rect(), ReadingPalette::selected().resolve(this));
    const QColor ink = ReadingPalette::ink().resolve(this);
    const QColor secondary = ReadingPalette::secondary().resolve(this);

    painter.setPen(ink);
    quoteLayout(width()).draw(&painter, QPointF(0, padding));
    const int sourceTop = padding + quoteHeight(width()) + sourceGap;
    const QFontMetrics caption(captionFont());
    painter.setFont(captionFont());
    painter.setPen(secondary);
    painter.drawText(QRect(0, sourceTop, textWidth(width()), caption.height()), Qt::AlignLeading | Qt::AlignVCenter,
        caption.elidedText(m_source, Qt::ElideRight, textWidth(width())));

    const int side = iconSide();
    // Centres the arrow on the quote's first line, not on the row: a 24 px line and a 12 px icon
    // put it 6 px below the padding.
    const int firstLine = quoteLayout(width()).lineCount() > 0 ? qRound(quoteLayout(width()).lineAt(0).height()) : side;
    const QImage image = SymbolIcon::image(u"arrow.up.right"_s, side, secondary, devicePixelRatioF());
    if (!image.isNull())
        painter.drawImage(QPoint(width() - side, padding + (firstLine - side) / 2), image);

    if (FocusRing::shown(this)) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
