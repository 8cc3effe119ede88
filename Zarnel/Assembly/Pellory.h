#pragma once

#include <QPointer>
#include <QWidget>

class LibraryStore;
class LinkService;
class PelloryAssembly;
class PelloryState;
class PelloryToolbar;
class TaskClock;

// The main window's content for one library: its state, its toolbar and the area its pages fill.
// The application's main window shows one at a time and replaces it whole when the library changes.
class Pellory : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)

public:
    // `clock` null means the process's own clock.
    Pellory(LibraryStore *store, LinkService *linkService, TaskClock *clock = nullptr, QWidget *parent = nullptr);
    ~Pellory() override;

    PelloryState *state() const { return m_state; }
    PelloryToolbar *toolbar() const { return m_toolbar; }
    // The two columns, the layers of pages and the sheets.
    PelloryAssembly *assembly() const { return m_assembly; }
    // The window title of the current page.
    QString title() const;

Q_SIGNALS:
    void titleChanged(const QString &title);
    // The sidebar's settings link was pressed; the application shows its settings window.
    void settingsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    // The reader disappears with the window: its position is saved now.
    void hideEvent(QHideEvent *event) override;

private:
    PelloryState *m_state;
    PelloryToolbar *m_toolbar;
    PelloryAssembly *m_assembly;
};
