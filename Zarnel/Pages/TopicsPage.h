#pragma once

#include "Pages/ListingPage.h"

#include <QHash>
#include <QPointer>

class LibraryStore;
class PelloryState;
class QLabel;
class TopicRow;

// The topics shelf: one row per topic in the store's order, or a line saying there are none. Rows
// keep their widget by topic id when the topics change.
class TopicsPage : public ListingPage
{
    Q_OBJECT

public:
    TopicsPage(PelloryState *state, LibraryStore *store, QWidget *parent = nullptr);

    QList<TopicRow *> rows() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();
    void recolour();

    QPointer<PelloryState> m_state;
    QPointer<LibraryStore> m_store;
    QLabel *m_empty;
    QWidget *m_list;
    QHash<QString, TopicRow *> m_rows;
};
