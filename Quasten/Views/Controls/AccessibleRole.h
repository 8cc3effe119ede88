#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

// What assistive technology is told about a widget where Qt's interface for its class says the
// wrong thing: a title label is a heading, a notice line a status bar (Orca reads a status bar's
// name again when it changes; Qt 6.4 has no announcement call), a checkable sidebar entry a
// selectable tab rather than a check box, a plain top-level widget a window. Such a widget's name is
// its accessible name, else its text; its description is only the accessible description (a tool
// tip that repeats the name would be read twice).
namespace AccessibleRole {

// Exposes `widget` with `role`. A checkable button shown as a tab or a list item reports its checked
// state as selected.
void set(QWidget *widget, QAccessible::Role role);

// Leaves `widget` and everything in it out: decoration that a screen reader should not visit.
void hide(QWidget *widget);

// Exposes `widget` (a tab, a list item) as selectable and selected or not, and tells assistive
// technology when that changes; true when it changed. The selected state is kept here rather than
// as a checked button's: Qt announces every checked change of a button as a "checked" state, which
// a tab or an item reports as off.
bool setSelected(QWidget *widget, bool selected);
bool isSelected(const QWidget *widget);

// Makes `line` a status line (role StatusBar) named `text`, its own children left out. A screen
// reader reads it when it appears with a text and when its text changes while it is shown; the
// same text again, or a change while it is hidden, tells it nothing.
void setStatusText(QWidget *line, const QString &text);

} // namespace AccessibleRole
