/*
 * Requires both the widget's own focus and its window's keyboard-focus-change attribute.
 */
#include "Views/Theme/FocusRing.h"

#include <QWidget>

bool FocusRing::shown(const QWidget *widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}
