#pragma once

#include "Window/LibraryScope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>

class InstanceChannel;
class LibraryStore;
class LinkService;
class Pellory;
class PelloryWindow;
class SettingsWindow;
class TaskClock;

// The application: one store, one link receiver and the channel it listens on for the whole
// process, and the main and settings windows. The main window's content is one `Pellory` per
// library (`LibraryScope`): a sign-in, a sign-out, a new address or token, and entering or
// leaving the sample library start it over.
//
// The windows are declared last so that they go first: a reader closing with its window still
// writes its position into the store, and the store's cache then waits for that write.
class ZarnelApp : public QObject
{
    Q_OBJECT

public:
    // `channel` is the claimed single-instance channel (null: no other process can reach this
    // one); `clock` null means the process's own clock.
    ZarnelApp(std::unique_ptr<LibraryStore> store, std::unique_ptr<InstanceChannel> channel,
        TaskClock *clock = nullptr, QObject *parent = nullptr);
    ~ZarnelApp() override;

    // Starts the store (it may wait for the keychain) and then shows the main window.
    QCoro::Task<> start();
    bool started() const { return m_started; }

    LibraryStore *store() const { return m_store.get(); }
    LinkService *linkService() const { return m_links.get(); }
    InstanceChannel *channel() const { return m_channel.get(); }
    // Null until start() finished.
    PelloryWindow *window() const { return m_window.get(); }
    Pellory *pellory() const;
    // Null until first asked for.
    SettingsWindow *settingsWindow() const { return m_settings.get(); }

    void showSettings();

    // The program's entry once the application object exists and the names are set: claims the
    // channel, hands a second launch's argument to the running instance, or runs the application.
    static int main();

Q_SIGNALS:
    // The main window closed: the program ends.
    void quitRequested();
    // A new `Pellory` was put in the window.
    void contentReplaced(Pellory *content);

private:
    void followScope();
    void install();

    std::unique_ptr<InstanceChannel> m_channel;
    std::unique_ptr<LinkService> m_links;
    std::unique_ptr<LibraryStore> m_store;
    TaskClock *m_clock;
    bool m_started = false;
    bool m_rebuildQueued = false;
    LibraryScope m_scope;
    std::unique_ptr<SettingsWindow> m_settings;
    std::unique_ptr<PelloryWindow> m_window;
};
