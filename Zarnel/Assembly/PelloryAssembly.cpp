/*
 * Lays out the sidebar beside a column with the toolbar and the page layers, and keeps the state
 * in step with the window. Size and show events set the narrow flag, article changes revalidate
 * the folder filter, and a changed notice restarts the timed coroutine that clears it.
 */
#include "Assembly/PelloryAssembly.h"

#include "Assembly/PelloryLayers.h"
#include "Assembly/PellorySheets.h"
#include "Core/Cancellation.h"
#include "Core/TaskClock.h"
#include "Library/LibraryStore.h"
#include "Pages/Sidebar.h"
#include "Window/PelloryState.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

PelloryAssembly::PelloryAssembly(PelloryState *state, QWidget *toolbar, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"pellory-content"_s);
    m_sidebar = new Sidebar(state, state->store(), this);
    auto *column = new QWidget(this);
    column->setObjectName(u"detail-column"_s);
    m_layers = new PelloryLayers(state, column);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    toolbar->setParent(column);
    columnLayout->addWidget(toolbar);
    columnLayout->addWidget(m_layers, 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_sidebar);
    layout->addWidget(column, 1);

    m_sheets = new PellorySheets(state, this);
    connect(m_sidebar, &Sidebar::settingsRequested, this, &PelloryAssembly::settingsRequested);
    connect(state, &PelloryState::noticeChanged, this, &PelloryAssembly::restartNotice);
    if (LibraryStore *store = state->store()) {
        m_folders = CollectionFilter::folders(store->articles());
        connect(store, &LibraryStore::articlesChanged, this, &PelloryAssembly::followFolders);
    }
    // A notice that was set before this widget existed gets its timer too.
    restartNotice();
}

PelloryAssembly::~PelloryAssembly()
{
    // The coroutine is static and nobody awaits it, so it may outlast this widget.
    if (m_notice)
        m_notice->cancel();
}

void PelloryAssembly::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_state)
        m_state->setNarrow(event->size().width() < narrowBelow);
}

void PelloryAssembly::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_state)
        m_state->setNarrow(width() < narrowBelow);
    m_sheets->windowShown();
}

void PelloryAssembly::followFolders()
{
    if (!m_state || !m_state->store())
        return;
    QList<QString> folders = CollectionFilter::folders(m_state->store()->articles());
    // Article changes that leave the folder list alone must not touch the filter.
    if (folders == m_folders)
        return;
    m_folders = std::move(folders);
    // If validated() yields no filter for the new folders, the active collection replaces it.
    m_state->setFilter(m_state->filter().validated(m_folders).value_or(CollectionFilter::active()));
}

void PelloryAssembly::restartNotice()
{
    if (m_notice)
        m_notice->cancel();
    m_notice = std::make_unique<CancelToken>();
    if (m_state && !m_state->notice().isEmpty())
        clearNotice(m_state, &m_state->clock(), m_state->notice(), *m_notice);
}

// Parameters are taken by value because the coroutine goes on after its caller has returned;
// references could dangle once it suspends.
QCoro::Task<> PelloryAssembly::clearNotice(
    QPointer<PelloryState> state, TaskClock *clock, QString notice, CancelToken cancel)
{
    try {
        co_await clock->sleep(noticeTime, cancel);
    } catch (...) {
        co_return;
    }
    // If notice A gave way to B during the wait, B stays: it has a timer of its own.
    if (cancel.isCancelled() || !state || state->notice() != notice)
        co_return;
    state->setNotice(QString());
}
