#pragma once

#include <QWidget>

class InstanceChannel;
class LibraryStore;
class VorthSettings;

// The one settings window: not modal, fixed in size, its account panel given the channel on which
// the browser sign-in's callback arrives. Escape closes it. Assistive technology meets it as a
// window with its title (a plain top-level widget would be a nameless client area).
class SettingsWindow : public QWidget
{
    Q_OBJECT

public:
    SettingsWindow(LibraryStore *store, InstanceChannel *channel, QWidget *parent = nullptr);

    VorthSettings *settings() const { return m_settings; }

    // Shows the window, or brings it forward when it is open.
    void bringForward();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    VorthSettings *m_settings;
};
