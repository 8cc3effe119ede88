#include "Assembly/PelloryLayers.h"

#include "Assembly/DestinationLayer.h"
#include "Detail/DetailPage.h"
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
        connect(m_store, &LibraryStore::epochChanged, this, destination);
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
    // Where the keyboard was before the pages change: a control in the page that is leaving.
    QWidget *focus = QApplication::focusWidget();
    // A sheet over the window (a saved capture shows the home page beneath it) decides itself where
    // the keyboard goes when it closes.
    const bool sheetOpen = QApplication::activeModalWidget() && QApplication::activeModalWidget()->window() != window();
    const bool focusInPages = !sheetOpen && (!focus || isAncestorOf(focus));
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
    if (focusInPages)
        focusShownPage();
}

void PelloryLayers::focusShownPage()
{
    // The keyboard was in the page that went, and Qt has moved it to the window's next control
    // (the sidebar's first entry) by now. Focus that the user put in the sidebar or the toolbar
    // stays there.
    QWidget *page = currentWidget() == m_destination ? m_destination->page() : currentWidget();
    if (!page || page == m_focusedPage)
        return;
    m_focusedPage = page;
    // A page under the trail again takes the control it had (the window's own focus rule may then
    // choose another).
    if (page != m_destination->page()) {
        if (QWidget *last = page->focusWidget(); last && last->isVisibleTo(page) && last->isEnabled()) {
            last->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // A page come back to takes the control it was left on.
    if (auto *detail = qobject_cast<DetailPage *>(page)) {
        if (QWidget *control = detail->restoredControl()) {
            control->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    // A new page: a reader in its text, so that it scrolls and selects at once; another page at its
    // first control, or itself until it has one.
    if (auto *reader = page->findChild<ArticleReader *>()) {
        reader->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (QWidget *next = page->nextInFocusChain(); next != page; next = next->nextInFocusChain()) {
        if (page->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(page)
            && next->isEnabled() && !next->focusProxy()) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    page->setFocus(Qt::OtherFocusReason);
}
