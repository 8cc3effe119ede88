/*
 * Arranges child widgets in a row if their natural widths and gaps fit, and in a column otherwise.
 * fitsInRow makes that choice for both heightForWidth and arrange, so the height reported to a
 * parent layout matches the placement. Adding a widget resets the cached natural width; showing or
 * resizing places the children.
 */
#include "Detail/RowOrColumn.h"

#include <QStyle>

#include <algorithm>

RowOrColumn::RowOrColumn(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RowOrColumn::addWidget(QWidget *widget)
{
    widget->setParent(this);
    m_widgets.append(widget);
    m_naturalWidth = -1;
    // setParent hides a widget, so it must be shown again explicitly.
    widget->show();
    // Placed when the row gets its size, not per widget added: a claim may have thousands.
    updateGeometry();
    if (isVisible())
        arrange();
}

int RowOrColumn::naturalWidth() const
{
    if (m_naturalWidth >= 0)
        return m_naturalWidth;
    int width = 0;
    for (QWidget *widget : m_widgets)
        width += widget->sizeHint().width();
    // Gaps stand between widgets: widths 100, 80 and 60 give 240 + 2 * 8 = 256. The max keeps an
    // empty list at 0 instead of -8.
    m_naturalWidth = width + rowSpacing * std::max<int>(0, int(m_widgets.size()) - 1);
    return m_naturalWidth;
}

bool RowOrColumn::fitsInRow(int width) const
{
    return naturalWidth() <= width;
}

int RowOrColumn::childHeight(QWidget *widget, int width) const
{
    // Text that wraps needs its height at the width it will really get; a fixed sizeHint height
    // would cut it off.
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

QSize RowOrColumn::sizeHint() const
{
    const int width = naturalWidth();
    return {width, heightForWidth(width)};
}

QSize RowOrColumn::minimumSizeHint() const
{
    int width = 0;
    for (QWidget *widget : m_widgets)
        width = std::max(width, widget->minimumSizeHint().width());
    // The widest child's minimum is enough, since the children can stand in a column. The height
    // is left to heightForWidth.
    return {width, 0};
}

int RowOrColumn::heightForWidth(int width) const
{
    if (m_widgets.isEmpty())
        return 0;
    int height = 0;
    if (fitsInRow(width)) {
        for (QWidget *widget : m_widgets)
            height = std::max(height, widget->sizeHint().height());
        return height;
    }
    for (QWidget *widget : m_widgets)
        height += childHeight(widget, std::min(width, widget->sizeHint().width()));
    // Three children 20, 20 and 40 px high need 80 + 2 * 5 = 90.
    return height + columnSpacing * (int(m_widgets.size()) - 1);
}

void RowOrColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void RowOrColumn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Widgets added while hidden were not placed, and showing need not bring a resize.
    arrange();
}

void RowOrColumn::arrange()
{
    const int width = this->width();
    if (fitsInRow(width)) {
        const int rowHeight = heightForWidth(width);
        int x = 0;
        for (QWidget *widget : m_widgets) {
            const QSize size = widget->sizeHint();
            // visualRect mirrors the left-to-right rectangle in a right-to-left layout.
            widget->setGeometry(QStyle::visualRect(layoutDirection(), rect(),
                QRect(x, (rowHeight - size.height()) / 2, size.width(), size.height())));
            x += size.width() + rowSpacing;
        }
        return;
    }
    int y = 0;
    for (QWidget *widget : m_widgets) {
        const int childWidth = std::min(width, widget->sizeHint().width());
        const int height = childHeight(widget, childWidth);
        widget->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(0, y, childWidth, height)));
        y += height + columnSpacing;
    }
}
