#pragma once

#include <QHash>
#include <QMargins>
#include <QObject>

class QWidget;

// Keeps every window of the application inside the available area of its screen. Sizes are in
// device-independent pixels: with the desktop's text or interface scaled up, the main window's
// default 1000 × 695, the settings window's fixed size or a sheet's minimum can be larger than a
// small screen, and parts of the window would lie out of reach. Installed on the application
// object, it fits each window when it is shown, before the window system places it, and once more
// when the window system has framed it: a window manager tells the frame (the title bar) only
// after the window is mapped, so at first show the frame counts as nothing.
class WindowFit : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Shrinks the window, and a minimum or fixed size larger than the room, to the available area
    // of its screen less the window frame; moves a window back inside when it has a place already
    // (`placed`, or moved by the program).
    static void fit(QWidget *window, bool placed = false);
    // The frame around the window as the window system reports it now; nothing before it framed it.
    static QMargins frame(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Each shown window and the frame it was last fitted with.
    QHash<const QWidget *, QMargins> m_frames;
};
