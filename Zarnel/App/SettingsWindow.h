#pragma once

#include <QWidget>

class InstanceChannel;
class LibraryStore;
class VorthSettings;

// The one settings window: not modal, fixed in size, its account panel given the channel on which
// the browser sign-in's callback arrives. It opens over the main window and belongs to it (the
// window manager keeps it above the main window). Escape and the desktop's close key (Ctrl+W)
// close it. Assistive technology meets it as a window with its title (a plain top-level widget
// would be a nameless client area).
class SettingsWindow : public QWidget
{
    Q_OBJECT

public:
    SettingsWindow(LibraryStore *store, InstanceChannel *channel, QWidget *parent = nullptr);

    VorthSettings *settings() const { return m_settings; }

    // Shows the window, or brings it forward when it is open. Shown anew, it opens centred over
    // `over` (the main window) when that is shown.
    void bringForward(const QWidget *over = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    VorthSettings *m_settings;
};
