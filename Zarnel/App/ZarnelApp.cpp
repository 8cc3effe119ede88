#include "App/ZarnelApp.h"

#include "App/PelloryWindow.h"
#include "App/SettingsWindow.h"
#include "App/WindowFit.h"
#include "Assembly/Pellory.h"
#include "Core/DetachedTask.h"
#include "Library/LibraryStore.h"
#include "Shell/InstanceChannel.h"
#include "Views/Theme/Appearance.h"
#include "Web/WebPageCapture.h"
#include "Window/LinkService.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

ZarnelApp::ZarnelApp(
    std::unique_ptr<LibraryStore> store, std::unique_ptr<InstanceChannel> channel, TaskClock *clock, QObject *parent)
    : QObject(parent)
    , m_channel(std::move(channel))
    , m_links(std::make_unique<LinkService>())
    , m_store(std::move(store))
    , m_clock(clock)
{
    QCoreApplication::instance()->installEventFilter(new WindowFit(this));
    if (m_channel) {
        m_links->serve(*m_channel);
        connect(m_channel.get(), &InstanceChannel::raiseRequested, this, [this] {
            if (m_window)
                m_window->bringForward();
        });
    }
    connect(m_links.get(), &LinkService::windowRequested, this, [this] {
        if (m_window)
            m_window->bringForward();
    });
    connect(m_store.get(), &LibraryStore::tokenChanged, this, &ZarnelApp::followScope);
    connect(m_store.get(), &LibraryStore::serviceURLChanged, this, &ZarnelApp::followScope);
    connect(m_store.get(), &LibraryStore::epochChanged, this, &ZarnelApp::followScope);
}

ZarnelApp::~ZarnelApp()
{
    // Windows first, while the store still takes the readers' last positions.
    m_window.reset();
    m_settings.reset();
}

Pellory *ZarnelApp::pellory() const
{
    return m_window ? m_window->content() : nullptr;
}

QCoro::Task<> ZarnelApp::start()
{
    const QPointer<ZarnelApp> self(this);
    co_await m_store->start();
    if (!self || m_started)
        co_return;
    m_started = true;
    m_window = std::make_unique<PelloryWindow>();
    m_links->setMainWindow(m_window.get());
    connect(m_window.get(), &PelloryWindow::settingsRequested, this, &ZarnelApp::showSettings);
    connect(m_window.get(), &PelloryWindow::quitRequested, this, &ZarnelApp::quitRequested);
    install();
    m_window->show();
}

void ZarnelApp::showSettings()
{
    if (!m_settings)
        m_settings = std::make_unique<SettingsWindow>(m_store.get(), m_channel.get());
    m_settings->bringForward(m_window.get());
}

void ZarnelApp::followScope()
{
    if (!m_window || m_rebuildQueued)
        return;
    // Never inside the store's signal: the account panel that caused it is still on the stack, and
    // address and token may change one after the other in one save.
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        if (m_window && LibraryScope::of(*m_store) != m_scope)
            install();
    });
}

void ZarnelApp::install()
{
    m_scope = LibraryScope::of(*m_store);
    auto *content = new Pellory(m_store.get(), m_links.get(), m_clock);
    m_window->setContent(content);
    Q_EMIT contentReplaced(content);
}

int ZarnelApp::main()
{
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    auto channel = std::make_unique<InstanceChannel>();
    InstanceChannel::Role role = channel->claim();
    if (role == InstanceChannel::Role::Secondary) {
        if (!arguments.isEmpty() && arguments.first().startsWith("zarnel:"_L1, Qt::CaseInsensitive))
            return InstanceChannel::forward(InstanceChannel::signInCallbackCommand(), arguments.first()) ? 0 : 1;
        // Like a relaunch: the running instance shows its window.
        if (InstanceChannel::forward(InstanceChannel::raiseCommand(), QString()))
            return 0;
        // Nobody answered: the holder of the lock went away meanwhile, or was no instance. A start
        // that finds no live instance becomes the instance.
        role = channel->claim();
        if (role == InstanceChannel::Role::Secondary) {
            std::fputs("澜筑没有响应，请稍后再试。\n", stderr);
            return 1;
        }
    }
    if (role == InstanceChannel::Role::Unavailable) {
        std::fputs((channel->problem() + u'\n').toUtf8().constData(), stderr);
        return 1;
    }
    // A callback address with nobody waiting for it is dropped.
    Appearance::shared().install();
    auto store = std::make_unique<LibraryStore>();
    store->setPageCapture(std::make_unique<WebPageCapture>());
    ZarnelApp application(std::move(store), std::move(channel));
    QObject::connect(&application, &ZarnelApp::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    // The store's start publishes its problems itself.
    runDetached(application.start());
    return QApplication::exec();
}
