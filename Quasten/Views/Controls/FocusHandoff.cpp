#include "Views/Controls/FocusHandoff.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

const char *const returnName = "quasten-focus-return";

bool inside(const QWidget *outer, const QWidget *widget)
{
    return widget && (widget == outer || outer->isAncestorOf(widget));
}

bool canTake(const QWidget *widget, const QWidget *leaving)
{
    return widget && !inside(leaving, widget) && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled()
        && widget->isVisibleTo(widget->window());
}

// The nearest control of `page` in Tab order from `control`: forwards first, then backwards.
QWidget *nearest(QWidget *control, QWidget *page)
{
    for (QWidget *next = control->nextInFocusChain(); next && next != control; next = next->nextInFocusChain()) {
        if (page->isAncestorOf(next) && canTake(next, control))
            return next;
    }
    for (QWidget *back = control->previousInFocusChain(); back && back != control; back = back->previousInFocusChain()) {
        if (page->isAncestorOf(back) && canTake(back, control))
            return back;
    }
    return nullptr;
}

// Brings the focus back to a control that was out of reach for a moment, when it can take it
// again and the focus is still where it was handed.
class Return : public QObject
{
public:
    Return(QWidget *control, QWidget *placed)
        : QObject(control)
        , m_control(control)
        , m_placed(placed)
    {
        setObjectName(QString::fromLatin1(returnName));
        control->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_control || (event->type() != QEvent::EnabledChange && event->type() != QEvent::Show))
            return false;
        if (!m_control->isEnabled() || !m_control->isVisible())
            return false;
        if (m_placed && m_control->window()->focusWidget() == m_placed)
            FocusHandoff::give(m_control);
        deleteLater();
        m_control->removeEventFilter(this);
        return false;
    }

private:
    QWidget *m_control;
    QPointer<QWidget> m_placed;
};

} // namespace

namespace FocusHandoff {

bool holds(const QWidget *control)
{
    if (!control)
        return false;
    if (inside(control, QApplication::focusWidget()))
        return true;
    return inside(control, control->window()->focusWidget());
}

void give(QWidget *target)
{
    if (!target)
        return;
    // After a key the ring stays on: the focus moved on for the keyboard's sake.
    const bool keyboard = target->window()->testAttribute(Qt::WA_KeyboardFocusChange);
    target->setFocus(keyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void away(QWidget *control, QWidget *page, QWidget *preferred, bool comeBack)
{
    if (!control || !page || !holds(control))
        return;
    QWidget *target = canTake(preferred, control) ? preferred : nearest(control, page);
    if (!target)
        target = page;
    give(target);
    if (!comeBack)
        return;
    delete control->findChild<QObject *>(QString::fromLatin1(returnName), Qt::FindDirectChildrenOnly);
    new Return(control, control->window()->focusWidget());
}

} // namespace FocusHandoff
