#pragma once

#include <QMainWindow>
#include <QPointer>

class Pellory;
class QAction;
class ReadingCommands;

// The application's main window: the current library's `Pellory` as its central widget, titled
// with its page title, and the menu bar with the reading commands, the settings and quitting.
class PelloryWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr QSize defaultSize {1000, 695};
    static constexpr QSize minimumContentSize {660, 440};

    explicit PelloryWindow(QWidget *parent = nullptr);

    // Shows `content` in place of the current one, which is deleted later: the signal that led
    // here may come from a widget inside it.
    void setContent(Pellory *content);
    Pellory *content() const;

    ReadingCommands *commands() const { return m_commands; }
    QAction *settingsAction() const { return m_settings; }
    QAction *quitAction() const { return m_quit; }

    // Un-minimises, shows, raises and activates the window.
    void bringForward();

Q_SIGNALS:
    void settingsRequested();
    // The window was closed or "退出" chosen: the application ends.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<Pellory> m_content;
    ReadingCommands *m_commands;
    QAction *m_settings;
    QAction *m_quit;
};
