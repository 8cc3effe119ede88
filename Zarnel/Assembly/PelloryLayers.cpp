#include "Assembly/PelloryLayers.h"

#include "Assembly/DestinationLayer.h"
#include "Assembly/ReaderPage.h"
#include "Library/LibraryStore.h"
#include "Pages/AllReadingPage.h"
#include "Pages/HomePage.h"
#include "Pages/LibraryPage.h"
#include "Pages/TopicsPage.h"
#include "Reader/ArticleReader.h"
#include "Window/PelloryState.h"

#include <QApplication>

using namespace Qt::StringLiterals;

PelloryLayers::PelloryLayers(PelloryState *state, QWidget *parent)
    : QStackedWidget(parent)
    , m_state(state)
    , m_store(state->store())
    , m_destination(new DestinationLayer(state, this))
{
    setObjectName(u"detail-layers"_s);
    addWidget(m_destination);
    m_shelf = state->shelf();
    renderShelf();
    connect(state, &PelloryState::shelfChanged, this, [this] {
        if (m_state && m_state->shelf() != m_shelf) {
            m_shelf = m_state->shelf();
            renderShelf();
        }
    });
    connect(state, &PelloryState::trailChanged, this, &PelloryLayers::renderTrail);
    const auto destination = [this] { m_destination->render(); };
    connect(state, &PelloryState::fontSizeChanged, this, destination);
    connect(state, &PelloryState::pageTurnChanged, this, destination);
    if (m_store) {
        connect(m_store, &LibraryStore::articlesChanged, this, destination);
        connect(m_store, &LibraryStore::topicsChanged, this, destination);
        connect(m_store, &LibraryStore::tokenChanged, this, destination);
        connect(m_store, &LibraryStore::serviceURLChanged, this, destination);
    }
    renderTrail();
}

AllReadingPage *PelloryLayers::allReading() const
{
    return m_allReading;
}

void PelloryLayers::renderShelf()
{
    QWidget *page = nullptr;
    switch (m_shelf) {
    case Shelf::Home:
        page = new HomePage(m_state, m_store, this);
        break;
    case Shelf::Library:
        page = new LibraryPage(m_state, m_store, this);
        break;
    case Shelf::Topics:
        page = new TopicsPage(m_state, m_store, this);
        break;
    }
    page->setObjectName(page->objectName().isEmpty() ? u"shelf-page"_s : page->objectName());
    insertWidget(0, page);
    if (m_shelfPage) {
        removeWidget(m_shelfPage);
        // The sidebar button that chose the shelf may still be running its click.
        m_shelfPage->deleteLater();
    }
    m_shelfPage = page;
    renderTrail();
}

void PelloryLayers::renderTrail()
{
    if (!m_state)
        return;
    const bool allReading = m_state->showingAllReading();
    if (allReading && !m_allReading) {
        m_allReading = new AllReadingPage(m_state, m_store, this);
        insertWidget(indexOf(m_destination), m_allReading);
    } else if (!allReading && m_allReading) {
        removeWidget(m_allReading);
        m_allReading->deleteLater();
        m_allReading = nullptr;
    }
    m_destination->render();
    const int depth = int(m_state->trail().size());
    if (depth == 0)
        setCurrentWidget(m_shelfPage);
    else if (depth == 1 && m_allReading)
        setCurrentWidget(m_allReading);
    else
        setCurrentWidget(m_destination);
    focusNewReader();
}

void PelloryLayers::focusNewReader()
{
    auto *reader = qobject_cast<ReaderPage *>(m_destination->page());
    if (!reader || reader == m_focusedReader || currentWidget() != m_destination)
        return;
    m_focusedReader = reader;
    // The article opened from a row or a card takes the keyboard, so that its text scrolls and
    // selects at once; focus that the user put outside the pages (sidebar, toolbar) stays.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !focus->isVisible() || isAncestorOf(focus))
        reader->reader()->setFocus(Qt::OtherFocusReason);
}
