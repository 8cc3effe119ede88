/*
 * Draws a capsule button and sizes it to its title and symbols. The selected state has no field
 * here: it is written and read through AccessibleRole, so the painting and assistive technology
 * share one source. Selection adds a checkmark and so changes the width, which means contentWidth
 * and paintEvent must agree on the symbols and their spacing.
 */
#include "Views/Article/CollectionChip.h"

#include "Views/Controls/AccessibleRole.h"
#include "Views/Controls/ButtonText.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/FocusRing.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/TextStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {
constexpr int symbolSide = 12;
constexpr int spacing = 4;
constexpr int horizontalMargin = 12;
constexpr int verticalMargin = 8;
// The least height of the widget, not of the capsule, which is drawn centred inside it.
constexpr int frameHeight = 44;
} // namespace

CollectionChip::CollectionChip(const CollectionFilter &value, QWidget *parent)
    : QAbstractButton(parent)
    , m_value(value)
{
    setFocusPolicy(Qt::TabFocus);
    KeyActivation::install(this);
    setCursor(Qt::PointingHandCursor);
    setFont(TextStyle::font(TextStyle::Subheadline));
    // A folder's name as the user typed it: an "&" in it is no shortcut letter.
    setText(ButtonText::literal(value.title()));
    setAccessibleName(value.title());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AccessibleRole::set(this, QAccessible::ListItem);
    AccessibleRole::setSelected(this, false);
}

bool CollectionChip::isSelected() const
{
    return AccessibleRole::isSelected(this);
}

void CollectionChip::setSelected(bool selected)
{
    if (!AccessibleRole::setSelected(this, selected))
        return;
    // The checkmark makes the chip 16 pixels wider or narrower, so the layout has to ask for the
    // size again before the repaint fits.
    updateGeometry();
    update();
}

// The whole widget takes clicks, also the strips above and below the capsule.
bool CollectionChip::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

int CollectionChip::contentHeight() const
{
    return qMax(QFontMetrics(font()).height(), symbolSide);
}

int CollectionChip::contentWidth() const
{
    // Measured from the title, as it is painted, and not from text(), which holds the form made
    // for button labels.
    int width = QFontMetrics(font()).horizontalAdvance(m_value.title());
    if (isSelected())
        width += symbolSide + spacing;
    if (m_value.kind() == CollectionFilter::Kind::Folder)
        width += symbolSide + spacing;
    return width;
}

QSize CollectionChip::sizeHint() const
{
    // With a content height of 16 the capsule is 32 high and the widget 44. A selected folder with
    // a title 40 wide gets 40 + 16 + 16 + 24 = 96.
    return {contentWidth() + 2 * horizontalMargin, qMax(frameHeight, contentHeight() + 2 * verticalMargin)};
}

QSize CollectionChip::minimumSizeHint() const
{
    return sizeHint();
}

void CollectionChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isSelected();
    const qreal capsuleHeight = contentHeight() + 2 * verticalMargin;
    const QRectF capsule(0, (height() - capsuleHeight) / 2, width(), capsuleHeight);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsuleHeight / 2, capsuleHeight / 2);
    painter.fillPath(shape, (selected ? ReadingPalette::selected() : ReadingPalette::panel()).resolve(this));
    // Set after the capsule is filled, so a press fades the symbols and the title but not the
    // background.
    if (isDown())
        painter.setOpacity(0.6);

    const QColor colour = (selected ? ReadingPalette::accent() : ReadingPalette::secondary()).resolve(this);
    qreal x = horizontalMargin;
    const qreal middle = capsule.center().y();
    // Each symbol moves x on, so the order of the calls is the order on screen and the title
    // starts after the last one.
    const auto symbol = [&](const QString &name) {
        const QImage image = SymbolIcon::image(name, symbolSide, colour, devicePixelRatioF());
        painter.drawImage(QRectF(x, middle - symbolSide / 2.0, symbolSide, symbolSide), image);
        x += symbolSide + spacing;
    };
    if (selected)
        symbol(u"checkmark"_s);
    if (m_value.kind() == CollectionFilter::Kind::Folder)
        symbol(u"folder"_s);
    painter.setPen(colour);
    painter.setFont(font());
    // At the hinted width this is the measured title width plus one pixel of slack.
    const QRectF textRect(x, capsule.top(), width() - x - horizontalMargin + 1, capsule.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_value.title());
    if (FocusRing::shown(this)) {
        QColor ring = ReadingPalette::accent().resolve(this);
        ring.setAlphaF(0.6f);
        // Undoes the pressed fade, so the ring keeps its own 0.6 alpha.
        painter.setOpacity(1);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
}
