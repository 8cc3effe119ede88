#pragma once

class QWidget;

// Whether a widget of ours that paints its own focus ring shows it now. As with Qt's own styles,
// the ring follows the keyboard: it shows once focus moved by Tab or a shortcut in that window, so
// a click (or a page that hands its first control the focus after a click) draws none.
namespace FocusRing {

bool shown(const QWidget *widget);

} // namespace FocusRing
