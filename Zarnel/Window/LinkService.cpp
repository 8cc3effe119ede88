#include "Window/LinkService.h"

#include "Share/SharedLink.h"
#include "Shell/InstanceChannel.h"

#include <QWidget>

using namespace Qt::StringLiterals;

QString LinkService::noLinkText()
{
    return u"未找到可收藏的网页链接"_s;
}

QString LinkService::busyText()
{
    return u"请先处理上一条分享"_s;
}

LinkService::LinkService(QObject *parent)
    : QObject(parent)
{
}

void LinkService::clearIncoming()
{
    if (!m_incoming)
        return;
    m_incoming.reset();
    Q_EMIT incomingChanged();
}

std::optional<QString> LinkService::collectLink(const QString &text)
{
    const std::optional<QUrl> link = SharedLink::parse(text);
    if (!link)
        return noLinkText();
    if (m_incoming)
        return busyText();
    m_incoming = SharedLink::text(*link);
    // The window first: its sheet opens on incomingChanged, and a window raised after its own sheet
    // covers it where no window manager keeps the sheet on top.
    bringWindowForward();
    Q_EMIT incomingChanged();
    return std::nullopt;
}

InstanceChannel *LinkService::channel() const
{
    return m_channel;
}

void LinkService::serve(InstanceChannel &channel)
{
    m_channel = &channel;
    channel.setLinkHandler([service = QPointer<LinkService>(this)](const QString &text) -> std::optional<QString> {
        if (!service)
            return noLinkText();
        return service->collectLink(text);
    });
}

void LinkService::bringWindowForward()
{
    if (!m_window) {
        Q_EMIT windowRequested();
        return;
    }
    // A hidden or minimised window would leave the link waiting unseen and block every later one.
    if (m_window->isMinimized())
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
