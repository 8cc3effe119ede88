#include "App/PelloryWindow.h"

#include "Reader/ReaderWebView.h"
#include "Assembly/Pellory.h"
#include "Window/PelloryState.h"
#include "Window/ReadingCommands.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

using namespace Qt::StringLiterals;

PelloryWindow::PelloryWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(u"pellory"_s);
    setWindowTitle(u"澜筑 · Ostrel Vemmick"_s);
    m_commands = new ReadingCommands(menuBar(), this);
    QMenu *file = m_commands->fileMenu();
    file->addSeparator();
    m_settings = file->addAction(u"设置…"_s);
    m_settings->setObjectName(u"open-settings"_s);
    // The desktop's own key where it has one; Linux desktops have none (QKeySequence::Preferences is
    // empty there), so Ctrl+, as elsewhere.
    QList<QKeySequence> preferences = QKeySequence::keyBindings(QKeySequence::Preferences);
    if (!preferences.contains(QKeySequence(Qt::CTRL | Qt::Key_Comma)))
        preferences.append(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settings->setShortcuts(preferences);
    m_settings->setMenuRole(QAction::PreferencesRole);
    connect(m_settings, &QAction::triggered, this, &PelloryWindow::settingsRequested);
    m_quit = file->addAction(u"退出"_s);
    m_quit->setObjectName(u"quit"_s);
    m_quit->setShortcut(QKeySequence::Quit);
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, this, &PelloryWindow::close);
    // F10 opens the menu bar, as in the desktop's own applications.
    auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    menuKey->setObjectName(u"open-menu-bar"_s);
    connect(menuKey, &QShortcut::activated, this, [this] {
        const QList<QAction *> menus = menuBar()->actions();
        if (!menus.isEmpty())
            menuBar()->setActiveAction(menus.first());
    });
    resize(defaultSize);
    // Reader pages come later; the window is ready for them before it is first shown.
    ReaderWebView::prepareWindow(this);
}

void PelloryWindow::setContent(Pellory *content)
{
    if (m_content)
        m_content->disconnect(this);
    m_content = content;
    content->setMinimumSize(minimumContentSize);
    // QMainWindow hides the old central widget and deletes it later.
    setCentralWidget(content);
    m_commands->setSource(content->state());
    setWindowTitle(content->title());
    connect(content, &Pellory::titleChanged, this, &QWidget::setWindowTitle);
    connect(content, &Pellory::settingsRequested, this, &PelloryWindow::settingsRequested);
}

Pellory *PelloryWindow::content() const
{
    return m_content;
}

void PelloryWindow::bringForward()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void PelloryWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT quitRequested();
}
