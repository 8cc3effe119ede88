/*
 * Lists the store's topics and pushes the opened one's destination onto the window state. render
 * runs once at construction and again on each topicsChanged, handing the rows the complete list.
 * The label's colour is stored resolved, so a palette change has to run recolour again.
 */
#include "Pages/TopicsPage.h"

#include "Library/LibraryStore.h"
#include "Pages/TopicRows.h"
#include "Views/Theme/SystemColors.h"
#include "Window/PelloryState.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TopicsPage::TopicsPage(PelloryState *state, LibraryStore *store, QWidget *parent)
    : ListingPage(u"知识"_s, parent), m_state(state), m_store(store)
{
    setObjectName(u"topics-page"_s);
    m_empty = new QLabel(u"还没有知识条目"_s, column());
    m_empty->setObjectName(u"topics-empty"_s);
    content()->addWidget(m_empty);
    m_rows = new TopicRows(column());
    m_rows->setAccessibleName(u"知识"_s);
    m_rows->setScrollArea(this);
    content()->addWidget(m_rows);
    connect(m_rows, &TopicRows::topicActivated, this, [this](const QString &id) {
        // The pointer clears itself if the state is destroyed; opening a row then does nothing.
        if (m_state)
            m_state->push(Destination::topic(id));
    });
    if (m_store)
        connect(m_store, &LibraryStore::topicsChanged, this, &TopicsPage::render);
    if (m_state) {
        connect(m_state, &PelloryState::narrowChanged, this, &ListingPage::setNarrow);
        // The signal reports only later changes, so the current form is applied here.
        setNarrow(m_state->narrow());
    }
    render();
    recolour();
}

void TopicsPage::changeEvent(QEvent *event)
{
    ListingPage::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void TopicsPage::recolour()
{
    QPalette secondary = m_empty->palette();
    secondary.setColor(QPalette::WindowText, SystemColors::secondaryLabel().resolve(this));
    m_empty->setPalette(secondary);
}

void TopicsPage::render()
{
    // A null store counts as no topics, which shows the label.
    const QList<Topic> topics = m_store ? m_store->topics() : QList<Topic>();
    m_empty->setVisible(topics.isEmpty());
    m_rows->setTopics(topics);
}
