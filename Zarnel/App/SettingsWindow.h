#pragma once

#include <QWidget>

class InstanceChannel;
class LibraryStore;
class VorthSettings;

// The one settings window: not modal, fixed in size, its account panel given the channel on which
// the browser sign-in's callback arrives.
class SettingsWindow : public QWidget
{
    Q_OBJECT

public:
    SettingsWindow(LibraryStore *store, InstanceChannel *channel, QWidget *parent = nullptr);

    VorthSettings *settings() const { return m_settings; }

    // Shows the window, or brings it forward when it is open.
    void bringForward();

private:
    VorthSettings *m_settings;
};
