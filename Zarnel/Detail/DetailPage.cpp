#include "Detail/DetailPage.h"

#include "Views/Controls/FocusHandoff.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// The widget with the keyboard in `content`, or the one its window gives it back to.
QWidget *focusIn(const QWidget *content)
{
    if (!content || !FocusHandoff::holds(content))
        return nullptr;
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !content->isAncestorOf(focus))
        focus = content->window()->focusWidget();
    return focus && content->isAncestorOf(focus) ? focus : nullptr;
}

bool takesKeyboard(const QWidget *widget, const QWidget *content)
{
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(content);
}

} // namespace

DetailPage::DetailPage(QWidget *parent)
    : QScrollArea(parent)
    , m_canvas(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls in the page, not to the page itself.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The canvas is sized here from the column's height for the viewport's width: the scroll
    // area's own resizing ignores a child's maximum width when it asks for a height.
    setWidgetResizable(false);
    m_canvas->setAutoFillBackground(false);
    setWidget(m_canvas);
    viewport()->setAutoFillBackground(false);
    viewport()->installEventFilter(this);
    // A place to come back to is reached as the content grows into it, unless the user scrolls
    // first.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &DetailPage::applyPendingScroll);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_pendingScroll.reset(); });
}

QWidget *DetailPage::makeContent(QVBoxLayout **layout)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop);
    if (layout)
        *layout = column;
    return content;
}

DetailPage::Place DetailPage::place() const
{
    Place result;
    result.scroll = verticalScrollBar()->value();
    QWidget *focus = focusIn(m_content);
    // A control's inner part (a text field's viewport) has the focus for its control.
    while (focus && focus != m_content && focus->objectName().isEmpty())
        focus = focus->parentWidget();
    if (!focus || focus == m_content)
        return result;
    result.focus = focus->objectName();
    result.occurrence = int(m_content->findChildren<QWidget *>(result.focus).indexOf(focus));
    return result;
}

QWidget *DetailPage::controlOf(const Place &place, QWidget *content) const
{
    if (!content || place.focus.isEmpty())
        return nullptr;
    QWidget *control = content->findChildren<QWidget *>(place.focus).value(place.occurrence);
    return control && control->isEnabled() && control->isVisibleTo(content) ? control : nullptr;
}

QWidget *DetailPage::nearestControl(QWidget *content, int y) const
{
    QWidget *nearest = nullptr;
    int distance = INT_MAX;
    for (QWidget *widget : content->findChildren<QWidget *>()) {
        if (!takesKeyboard(widget, content))
            continue;
        const int away = std::abs(widget->mapTo(m_canvas, QPoint(0, 0)).y() - y);
        if (away < distance) {
            distance = away;
            nearest = widget;
        }
    }
    return nearest;
}

void DetailPage::setContent(QWidget *content)
{
    const int position = verticalScrollBar()->value();
    const Place before = place();
    QWidget *focused = focusIn(m_content);
    const int focusedAt = focused ? focused->mapTo(m_canvas, QPoint(0, 0)).y() : 0;
    QWidget *old = m_content;
    if (old)
        old->removeEventFilter(this);
    m_content = content;
    if (m_content) {
        m_content->setParent(m_canvas);
        m_content->installEventFilter(this);
        m_content->show();
    }
    arrange();
    verticalScrollBar()->setValue(position);
    // The keyboard moves to the new content before the old one goes, so that it never passes
    // through another part of the window on the way.
    if (focused && m_content) {
        QWidget *target = controlOf(before, m_content);
        if (!target)
            target = nearestControl(m_content, focusedAt);
        FocusHandoff::give(target ? target : this);
    }
    if (old) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
}

void DetailPage::restore(const Place &place)
{
    m_restored = place;
    m_pendingScroll = place.scroll;
    arrange();
}

QWidget *DetailPage::restoredControl() const
{
    return m_restored ? controlOf(*m_restored, m_content) : nullptr;
}

QRect DetailPage::columnGeometry() const
{
    return m_content ? m_content->geometry() : QRect();
}

bool DetailPage::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_content && event->type() == QEvent::LayoutRequest)
        || (watched == viewport() && event->type() == QEvent::Resize))
        arrange();
    else if (watched == viewport() && event->type() == QEvent::Wheel)
        m_pendingScroll.reset();
    return QScrollArea::eventFilter(watched, event);
}

void DetailPage::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Once the layouts of the page's first showing have run, the place is as near as the content
    // allows: from then on only the user scrolls it (a content now shorter would otherwise snap to
    // the old place whenever it grows again).
    if (m_pendingScroll) {
        QMetaObject::invokeMethod(this, [this] {
            applyPendingScroll();
            m_pendingScroll.reset();
        }, Qt::QueuedConnection);
    }
}

void DetailPage::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    arrange();
}

void DetailPage::arrange()
{
    const int width = viewport()->width();
    const int columnWidth = std::clamp(width - 2 * inset, 0, maximumColumnWidth);
    int height = 0;
    if (m_content) {
        QLayout *layout = m_content->layout();
        if (layout) {
            layout->activate();
            height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(columnWidth)
                                                 : layout->totalSizeHint().height();
        } else {
            height = m_content->hasHeightForWidth() ? m_content->heightForWidth(columnWidth)
                                                    : m_content->sizeHint().height();
        }
        m_content->setGeometry((width - columnWidth) / 2, inset, columnWidth, height);
    }
    m_canvas->resize(width, height + 2 * inset);
    applyPendingScroll();
}

void DetailPage::applyPendingScroll()
{
    if (!m_pendingScroll)
        return;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(*m_pendingScroll);
    // Reached on screen: from here on the user's scrolling holds.
    if (bar->value() == *m_pendingScroll && isVisible())
        m_pendingScroll.reset();
}
