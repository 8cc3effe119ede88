#pragma once

#include <QObject>

class QWidget;

// Keeps every window of the application inside the available area of its screen. Sizes are in
// device-independent pixels: with the desktop's text or interface scaled up, the main window's
// default 1000 × 695, the settings window's fixed size or a sheet's minimum can be larger than a
// small screen, and parts of the window would lie out of reach. Installed on the application
// object, it fits each window when it is shown, before the window system places it.
class WindowFit : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Shrinks the window, and a minimum or fixed size larger than the room, to the available area
    // of its screen less the window frame; moves a placed window back inside.
    static void fit(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
