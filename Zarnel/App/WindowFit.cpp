#include "App/WindowFit.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

bool isFitted(const QWidget *widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

} // namespace

void WindowFit::fit(QWidget *window)
{
    const QScreen *screen = window->screen();
    // A layout that sets the size itself (a sheet as large as its content) is left to it.
    if (!screen || (window->layout() && window->layout()->sizeConstraint() == QLayout::SetFixedSize))
        return;
    const QRect available = screen->availableGeometry();
    // The frame is known once the window was shown; before, the window system has not said.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom());
    const QSize room = available.size().shrunkBy(margins).expandedTo(QSize(1, 1));

    const QSize minimum = window->minimumSize();
    if (minimum.width() > room.width() || minimum.height() > room.height())
        window->setMinimumSize(minimum.boundedTo(room));
    const QSize maximum = window->maximumSize();
    if (maximum.width() > room.width() && maximum.width() < QWIDGETSIZE_MAX)
        window->setMaximumWidth(room.width());
    if (maximum.height() > room.height() && maximum.height() < QWIDGETSIZE_MAX)
        window->setMaximumHeight(room.height());
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));

    // Only a window placed already (shown before, or moved) has a position of its own to correct;
    // the window system places new ones.
    if (window->testAttribute(Qt::WA_Moved)) {
        const QRect placed = window->frameGeometry();
        QPoint to = placed.topLeft();
        to.setX(std::clamp(to.x(), available.left(), std::max(available.left(), available.right() - placed.width() + 1)));
        to.setY(std::clamp(to.y(), available.top(), std::max(available.top(), available.bottom() - placed.height() + 1)));
        if (to != placed.topLeft())
            window->move(to);
    }
}

bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (isFitted(widget))
            fit(widget);
    }
    return QObject::eventFilter(watched, event);
}
