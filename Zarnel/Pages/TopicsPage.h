#pragma once

#include "Pages/ListingPage.h"

#include <QPointer>

class LibraryStore;
class PelloryState;
class QLabel;
class TopicRows;

// The topics shelf: one row per topic in the store's order, or a line saying there are none.
class TopicsPage : public ListingPage
{
    Q_OBJECT

public:
    TopicsPage(PelloryState *state, LibraryStore *store, QWidget *parent = nullptr);

    TopicRows *rows() const { return m_rows; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();
    void recolour();

    QPointer<PelloryState> m_state;
    QPointer<LibraryStore> m_store;
    QLabel *m_empty;
    TopicRows *m_rows;
};
