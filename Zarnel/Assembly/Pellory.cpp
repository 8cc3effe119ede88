/*
 * Puts together the content of one library's window: the state comes first, because the toolbar
 * and the assembly are both built on it. Showing the widget starts the state, and hiding it
 * flushes the current reading session.
 */
#include "Assembly/Pellory.h"

#include "Assembly/PelloryAssembly.h"
#include "Window/PelloryState.h"
#include "Window/PelloryToolbar.h"
#include "Window/ReadingSession.h"

#include <QVBoxLayout>

Pellory::Pellory(LibraryStore *store, LinkService *linkService, TaskClock *clock, QWidget *parent)
    : QWidget(parent)
    , m_state(new PelloryState(store, linkService, clock, this))
{
    // This parent is temporary: PelloryAssembly moves the toolbar into its detail column.
    m_toolbar = new PelloryToolbar(m_state, this);
    m_assembly = new PelloryAssembly(m_state, m_toolbar, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_assembly);
    connect(m_assembly, &PelloryAssembly::settingsRequested, this, &Pellory::settingsRequested);
    connect(m_state, &PelloryState::titleChanged, this, &Pellory::titleChanged);
}

// The state goes with its parent, flushing the open reader on its way.
Pellory::~Pellory() = default;

QString Pellory::title() const
{
    return m_state->title();
}

void Pellory::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events can repeat, so start() is called again after each hide and show.
    m_state->start();
}

void Pellory::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_state->flush(m_state->currentSession());
}
