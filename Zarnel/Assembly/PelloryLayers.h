#pragma once

#include "Window/Shelf.h"

#include <QPointer>
#include <QStackedWidget>

class AllReadingPage;
class DestinationLayer;
class LibraryStore;
class PelloryState;

// The detail column's three layers: the shelf's page, the list of all articles in progress and the
// page of the trail's last entry. One stack shows the top one; the layers under it stay alive with
// their scroll positions and fields, and, being hidden, cannot be reached by pointer, Tab or
// accessibility.
class PelloryLayers : public QStackedWidget
{
    Q_OBJECT

public:
    PelloryLayers(PelloryState *state, QWidget *parent = nullptr);

    // The current shelf's page.
    QWidget *shelfPage() const { return m_shelfPage; }
    // Present while the trail starts with the all-reading list.
    AllReadingPage *allReading() const;
    DestinationLayer *destination() const { return m_destination; }

private:
    void renderShelf();
    void renderTrail();
    void focusShownPage();

    QPointer<PelloryState> m_state;
    QPointer<LibraryStore> m_store;
    Shelf m_shelf = Shelf::Home;
    QPointer<QWidget> m_shelfPage;
    QPointer<AllReadingPage> m_allReading;
    DestinationLayer *m_destination;
    // The page last given the focus: each page takes it once, when it appears.
    QPointer<QWidget> m_focusedPage;
};
