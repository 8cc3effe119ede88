#pragma once

class QWidget;

// Where the keyboard goes when the control that has it is about to be hidden or disabled by its
// own doing (a retry that greys its button, a stop button that goes once reading ends, a row that
// leaves its list). Qt would move the focus on by itself to the window's next control, often in
// another part of the window (the sidebar, the toolbar), or drop it; this keeps it in the page.
namespace FocusHandoff {

// Whether `control`, or a widget inside it, has the keyboard focus, or is the control its window
// will give the focus back to when it is next active (a sheet is open over it).
bool holds(const QWidget *control);

// Call before `control` is hidden or disabled. When it holds the focus, the focus moves to
// `preferred` if that can take it; else to the nearest control in `page` that can (the next in
// Tab order, else the one before); else to `page` itself. With `comeBack`, the focus returns to
// `control` once it is shown and enabled again, if the user has not moved it meanwhile.
void away(QWidget *control, QWidget *page, QWidget *preferred = nullptr, bool comeBack = false);

// Gives the focus to `target` in its window: at once when that window is active, else when it next
// becomes active (the window's own focus widget).
void give(QWidget *target);

} // namespace FocusHandoff
