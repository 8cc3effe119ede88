/*
 * Measures and paints one sidebar entry. The setters ignore unchanged values and otherwise request
 * both a new layout and a repaint, since selection, count and narrow form all affect the size.
 * sizeHint() and paintEvent() add up the same constants and fonts separately, so a change to one
 * needs the same change in the other. The selected state is held through AccessibleRole, not in a
 * field, so what is painted and what is announced come from one place.
 */
#include "Pages/SideButton.h"

#include "Views/Controls/AccessibleRole.h"
#include "Views/Theme/FocusRing.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/TextStyle.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {

// In the wide form the title starts at 12 + 22 + 12 = 46 px, whatever the width of the symbol.
constexpr int iconWidth = 22;
constexpr int symbolPixels = 18;
constexpr int gap = 12;
constexpr int sideMargin = 12;
constexpr int radius = 9;

} // namespace

SideButton::SideButton(const QString &title, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_title(title), m_symbol(symbol)
{
    // Reached by Tab but not by click, so a mouse click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    KeyActivation::install(this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The title may come from the user (a folder): no mnemonic, and a tool tip that shows it as
    // written (a tool tip is rich text whenever it looks like markup, so it is always made rich).
    setText(QString(title).replace(u'&', u"&&"_s));
    setToolTip(Qt::convertFromPlainText(title));
    // The plain title, because text() holds doubled ampersands: "R&D" is stored there as "R&&D".
    // Painting uses m_title for the same reason.
    setAccessibleName(title);
    // Selected, not checked: one entry of the column is the page shown.
    AccessibleRole::set(this, QAccessible::PageTab);
}

bool SideButton::isSelected() const
{
    return AccessibleRole::isSelected(this);
}

void SideButton::setSelected(bool selected)
{
    if (!AccessibleRole::setSelected(this, selected))
        return;
    // The selected title is heavier and therefore wider, so the size hint changes too.
    updateGeometry();
    update();
}

void SideButton::setCount(std::optional<int> count)
{
    // No count and a count of 0 differ: the first paints nothing, the second a zero.
    if (m_count == count)
        return;
    m_count = count;
    updateGeometry();
    update();
}

QString SideButton::countText() const
{
    return m_count ? QLocale().toString(*m_count) : QString();
}

void SideButton::setNarrow(bool narrow)
{
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    updateGeometry();
    update();
}

QFont SideButton::titleFont() const
{
    QFont font = TextStyle::font(TextStyle::Body, isSelected() ? QFont::DemiBold : QFont::Normal);
    // Replaces the size of the body style and keeps its weight.
    font.setPixelSize(15);
    return font;
}

QSize SideButton::sizeHint() const
{
    if (m_narrow)
        return {iconWidth + 2 * 12, minimumHeight};
    // A title of 60 px gives 24 + 22 + 12 + 60 = 118; a count of 20 px adds 12 + 20, making 150.
    int width = 2 * sideMargin + iconWidth + gap + QFontMetrics(titleFont()).horizontalAdvance(m_title);
    if (m_count)
        width += gap + QFontMetrics(TextStyle::font(TextStyle::Caption)).horizontalAdvance(countText());
    return {width, std::max(minimumHeight, QFontMetrics(titleFont()).height() + 8)};
}

QSize SideButton::minimumSizeHint() const
{
    // Narrower than the title needs on purpose: a tight layout may squeeze the entry, and painting
    // then elides the title.
    return {iconWidth, minimumHeight};
}

bool SideButton::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void SideButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isSelected();
    if (selected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, ReadingPalette::selected().resolve(this));
    }
    const QColor colour = (selected ? ReadingPalette::accent() : ReadingPalette::secondary()).resolve(this);
    const int margin = m_narrow ? 0 : sideMargin;
    // Narrow ignores the side margin: at a width of 48 the box starts at (48 - 22) / 2 = 13.
    const QRect iconBox = m_narrow ? QRect((width() - iconWidth) / 2, 0, iconWidth, height())
                                   : QRect(margin, 0, iconWidth, height());
    const QImage icon = SymbolIcon::image(m_symbol, symbolPixels, colour, devicePixelRatioF());
    if (!icon.isNull()) {
        // The image is in device pixels: 36 px at a ratio of 2 is drawn 18 wide.
        const QSizeF shown = QSizeF(icon.size()) / icon.devicePixelRatio();
        // QRect::center() rounds down: a box from 12 to 33 gives 22, and adding 1 reaches the true
        // middle, 23.
        painter.drawImage(QRectF(iconBox.center().x() + 1 - shown.width() / 2, iconBox.center().y() + 1 - shown.height() / 2,
                              shown.width(), shown.height()),
            icon);
    }
    if (!m_narrow) {
        // The count is placed first and the title gets the rest. At a width of 200 the edge is
        // 188; a count of 20 px moves it to 156, leaving 156 - 46 = 110 for the title.
        int right = width() - margin;
        if (m_count) {
            const QFont caption = TextStyle::font(TextStyle::Caption);
            const QString text = countText();
            const int countWidth = QFontMetrics(caption).horizontalAdvance(text);
            painter.setFont(caption);
            painter.setPen(colour);
            painter.drawText(QRect(right - countWidth, 0, countWidth, height()), Qt::AlignVCenter | Qt::AlignRight, text);
            right -= countWidth + gap;
        }
        const QFont font = titleFont();
        const int left = iconBox.right() + 1 + gap;
        painter.setFont(font);
        painter.setPen(colour);
        // The lower bound keeps the width from going negative when the count leaves no room.
        const QString shown = QFontMetrics(font).elidedText(m_title, Qt::ElideRight, std::max(0, right - left));
        painter.drawText(QRect(left, 0, std::max(0, right - left), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
    if (FocusRing::shown(this)) {
        painter.setPen(QPen(ReadingPalette::accent().resolve(this), 2));
        painter.setBrush(Qt::NoBrush);
        // Painted last, over the selection. The 2 px pen straddles its path, so an inset of 1
        // keeps the whole stroke inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
}
