#include "App/SettingsWindow.h"

#include "Pages/VorthSettings.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Account/BookAccountSection.h"

#include <QKeyEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SettingsWindow::SettingsWindow(LibraryStore *store, InstanceChannel *channel, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_settings(new VorthSettings(store, this))
{
    // The form inside is "settings".
    setObjectName(u"settings-window"_s);
    setWindowTitle(u"设置"_s);
    AccessibleRole::set(this, QAccessible::Window);
    m_settings->accountSection()->setBrowserServices(nullptr, channel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_settings);
    setFixedSize(VorthSettings::windowWidth, VorthSettings::windowHeight);
}

void SettingsWindow::keyPressEvent(QKeyEvent *event)
{
    // Reaches here only when the focused control has no use for Escape (an open list keeps it).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::bringForward()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}
