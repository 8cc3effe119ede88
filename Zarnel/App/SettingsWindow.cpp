#include "App/SettingsWindow.h"

#include "Pages/VorthSettings.h"
#include "Views/Controls/AccessibleRole.h"
#include "Views/Account/BookAccountSection.h"

#include <QAction>
#include <QKeyEvent>
#include <QWindow>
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
    // The desktop's close key where it has one, and Ctrl+W everywhere, as in every other window of
    // the desktop.
    QList<QKeySequence> closing = QKeySequence::keyBindings(QKeySequence::Close);
    if (!closing.contains(QKeySequence(Qt::CTRL | Qt::Key_W)))
        closing.append(QKeySequence(Qt::CTRL | Qt::Key_W));
    auto *close = new QAction(u"关闭"_s, this);
    close->setObjectName(u"settings-close"_s);
    close->setShortcuts(closing);
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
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

void SettingsWindow::bringForward(const QWidget *over)
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!isVisible() && over && over->isVisible()) {
        // Centred over the main window's frame; WindowFit keeps it on the screen. Its transient
        // parent tells the window manager whose window it is: kept above it, placed over it where the
        // manager places windows itself.
        winId();
        if (QWindow *own = windowHandle(); own && over->window()->windowHandle())
            own->setTransientParent(over->window()->windowHandle());
        QRect placed(QPoint(), frameGeometry().size());
        placed.moveCenter(over->frameGeometry().center());
        move(placed.topLeft());
    }
    show();
    raise();
    activateWindow();
}
