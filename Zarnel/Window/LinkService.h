#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class InstanceChannel;


// Receives links that other programs hand to the application (`zarnel --collect-link`, the desktop
// entry's action on the selected text) through the single-instance channel, and passes one at a
// time to the main window through `incoming`. One exists for the life of the process; it survives
// every rebuild of the window's content.
class LinkService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> incoming READ incoming NOTIFY incomingChanged)

public:
    static QString noLinkText();
    static QString busyText();

    explicit LinkService(QObject *parent = nullptr);

    // The link the main window has not dealt with yet.
    const std::optional<QString> &incoming() const { return m_incoming; }
    // The main window sets it back to none once it dealt with the link.
    void clearIncoming();

    // Takes the first acceptable web link of `text`. Returns the text that tells the sender why it
    // was refused, or none when it was taken. Parses itself: any process of the user's may write
    // to the channel. Only a link still pending refuses the next one: a sheet the window shows for
    // something else is no reason, the link waits until it has closed.
    std::optional<QString> collectLink(const QString &text);

    // Serves the channel's link command with collectLink.
    void serve(InstanceChannel &channel);

    // The window shown, un-minimised, raised and activated when a link arrives.
    void setMainWindow(QWidget *window) { m_window = window; }
    QWidget *mainWindow() const { return m_window; }

    // The channel whose link command this serves; the sign-in sheet hears the browser's callback
    // on it. Null before serve().
    InstanceChannel *channel() const;

Q_SIGNALS:
    void incomingChanged();
    // A link arrived and no main window is registered to show it: the shell makes one.
    void windowRequested();

private:
    void bringWindowForward();

    std::optional<QString> m_incoming;
    QPointer<QWidget> m_window;
    QPointer<InstanceChannel> m_channel;
};
