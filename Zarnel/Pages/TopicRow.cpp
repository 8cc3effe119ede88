/*
 * Keeps one topic and draws it as a clickable row. setTopic copies the topic into the member and
 * mirrors it into the button's name, text and accessible strings; paintEvent then works from the
 * member alone, resolving fonts and colours afresh at each paint. rowHeight and paintEvent repeat
 * the same font arithmetic, so a changed gap or font in one must be matched in the other.
 */
#include "Pages/TopicRow.h"

#include "Views/Controls/ButtonText.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

constexpr int iconBox = 42;
constexpr int padding = 10;
constexpr int spacing = 12;

} // namespace

TopicRow::TopicRow(const Topic &topic, QWidget *parent) : QAbstractButton(parent)
{
    // The list takes the keyboard focus for its rows (RowList).
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTopic(topic);
}

void TopicRow::setTopic(const Topic &topic)
{
    // A row built with a default topic equals the member already, so the empty object name lets
    // that first call through. Later the name holds at least "topic-", and an equal topic returns
    // without a repaint.
    if (topic == m_topic && !objectName().isEmpty())
        return;
    m_topic = topic;
    setObjectName(u"topic-"_s + topic.id);
    setText(ButtonText::literal(topic.name));
    setAccessibleName(topic.name);
    setAccessibleDescription(caption(topic));
    update();
}

int TopicRow::articleCount(const Topic &topic)
{
    // The set drops repeats: evidence from articles a, a and b gives 2.
    QSet<QString> articles;
    for (const Evidence &evidence : topic.evidence)
        articles.insert(evidence.articleId);
    return int(articles.size());
}

QString TopicRow::symbol(const Topic &topic)
{
    // Either spelling of the kind matches; any other kind, an empty one included, gets the stack.
    return topic.kind == "person"_L1 || topic.kind == u"人物"_s ? u"person"_s : u"square.stack.3d.up"_s;
}

QString TopicRow::caption(const Topic &topic)
{
    return topic.kindLabel() + u" · "_s + QString::number(articleCount(topic)) + u" 篇重点讨论"_s;
}

int TopicRow::rowHeight()
{
    const int texts = QFontMetrics(TextStyle::font(TextStyle::Headline)).height() + 4
        + QFontMetrics(TextStyle::font(TextStyle::Caption)).height();
    // The taller of icon and texts decides: texts of 36 give 20 + 42 + 1 = 63, texts of 50 give
    // 71.
    return 2 * padding + std::max(iconBox, texts) + 1;
}

QSize TopicRow::sizeHint() const
{
    return {iconBox + spacing + 200, rowHeight()};
}

QSize TopicRow::minimumSizeHint() const
{
    return {iconBox + spacing + 40, rowHeight()};
}

bool TopicRow::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void TopicRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The divider's pixel is left out of the centring: a height of 63 gives a body of 62 and the
    // box starts at 10.
    const int body = height() - 1;
    const QRectF box(0, (body - iconBox) / 2.0, iconBox, iconBox);
    QPainterPath panel;
    panel.addRoundedRect(box, 10, 10);
    painter.fillPath(panel, ReadingPalette::panel().resolve(this));
    const QColor ink = ReadingPalette::ink().resolve(this);
    const QImage icon = SymbolIcon::image(symbol(m_topic), 17, ink, devicePixelRatioF());
    if (!icon.isNull()) {
        // The image's size counts device pixels; dividing by its ratio draws 34 pixels at ratio 2
        // as 17 units.
        const QSizeF shown = QSizeF(icon.size()) / icon.devicePixelRatio();
        painter.drawImage(QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), icon);
    }

    const QColor secondary = SystemColors::secondaryLabel().resolve(this);
    const int chevron = TextStyle::pixelSize(TextStyle::Caption);
    const QImage arrow = SymbolIcon::image(u"chevron.right"_s, chevron, secondary, devicePixelRatioF());
    if (!arrow.isNull())
        painter.drawImage(QRectF(width() - chevron, (body - chevron) / 2.0, chevron, chevron), arrow);

    const int left = iconBox + spacing;
    // Clamped because a row narrower than the icon, chevron and gaps would give a negative width.
    const int room = std::max(0, width() - left - chevron - spacing);
    const QFont headline = TextStyle::font(TextStyle::Headline);
    const QFont caption = TextStyle::font(TextStyle::Caption);
    const QFontMetrics headMetrics(headline);
    const QFontMetrics captionMetrics(caption);
    const int textHeight = headMetrics.height() + 4 + captionMetrics.height();
    const int top = (body - textHeight) / 2;
    painter.setFont(headline);
    painter.setPen(ink);
    painter.drawText(QRect(left, top, room, headMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        headMetrics.elidedText(m_topic.name, Qt::ElideRight, room));
    painter.setFont(caption);
    painter.setPen(secondary);
    // The class name is needed here: the local font called caption hides the method.
    painter.drawText(QRect(left, top + headMetrics.height() + 4, room, captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, captionMetrics.elidedText(TopicRow::caption(m_topic), Qt::ElideRight, room));

    painter.fillRect(QRect(0, height() - 1, width(), 1), ReadingPalette::rule().resolve(this));
}
