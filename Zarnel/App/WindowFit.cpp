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

// Events after which the window system may have told the frame: its placement, the window's first
// paint once mapped, its activation.
bool mayTellTheFrame(QEvent::Type type)
{
    return type == QEvent::Move || type == QEvent::Resize || type == QEvent::Paint || type == QEvent::WindowActivate;
}

} // namespace

QMargins WindowFit::frame(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom()};
}

void WindowFit::fit(QWidget *window, bool placed)
{
    const QScreen *screen = window->screen();
    // A layout that sets the size itself (a sheet as large as its content) is left to it.
    if (!screen || (window->layout() && window->layout()->sizeConstraint() == QLayout::SetFixedSize))
        return;
    const QRect available = screen->availableGeometry();
    const QSize room = available.size().shrunkBy(frame(window)).expandedTo(QSize(1, 1));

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

    // A new window is placed by the window system; one placed already (shown before, moved by the
    // program, or framed by the window manager) has a position of its own to correct.
    if (placed || window->testAttribute(Qt::WA_Moved)) {
        const QSize outer = window->size().grownBy(frame(window));
        const QPoint placedAt = window->frameGeometry().topLeft();
        QPoint to = placedAt;
        to.setX(std::clamp(to.x(), available.left(), std::max(available.left(), available.right() - outer.width() + 1)));
        to.setY(std::clamp(to.y(), available.top(), std::max(available.top(), available.bottom() - outer.height() + 1)));
        if (to != placedAt)
            window->move(to);
    }
}

bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (!watched->isWidgetType() || (type != QEvent::Show && type != QEvent::Hide && !mayTellTheFrame(type)))
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    if (type == QEvent::Show && isFitted(widget)) {
        fit(widget);
        if (!m_frames.contains(widget))
            connect(widget, &QObject::destroyed, this, [this, widget] { m_frames.remove(widget); });
        m_frames.insert(widget, frame(widget));
    } else if (type == QEvent::Hide) {
        // Shown again, it is fitted again.
        if (m_frames.contains(widget))
            m_frames[widget] = QMargins(-1, -1, -1, -1);
    } else if (const auto fitted = m_frames.constFind(widget); fitted != m_frames.cend() && widget->isVisible()) {
        const QMargins now = frame(widget);
        if (now != *fitted) {
            m_frames.insert(widget, now);
            fit(widget, true);
        }
    }
    return QObject::eventFilter(watched, event);
}
