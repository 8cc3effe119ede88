/*
 * Supplies RowList with the topics' names, captions, widgets and height through its overrides, and
 * turns both clicks and item activation into one signal carrying the topic's id.
 */
#include "Pages/TopicRows.h"

#include "Pages/TopicRow.h"

TopicRows::TopicRows(QWidget *parent) : RowList(parent) {}

void TopicRows::setTopics(const QList<Topic> &topics)
{
    // Stored before the ids are set, since the overrides index this list.
    m_topics = topics;
    setIdsOf(topics);
}

TopicRow *TopicRows::rowAt(int index) const
{
    return static_cast<TopicRow *>(rowWidgetAt(index));
}

QString TopicRows::itemName(int index) const
{
    return m_topics[index].name;
}

QString TopicRows::itemDescription(int index) const
{
    return TopicRow::caption(m_topics[index]);
}

void TopicRows::activateItem(int index)
{
    Q_EMIT topicActivated(m_topics[index].id);
}

QWidget *TopicRows::createRow()
{
    // Starts with an empty topic; showItem fills it.
    auto *row = new TopicRow(Topic(), this);
    connect(row, &QAbstractButton::clicked, this, [this, row] {
        // The row may show another topic by now than when it was made.
        Q_EMIT topicActivated(row->topic().id);
    });
    return row;
}

void TopicRows::showItem(QWidget *row, int index)
{
    static_cast<TopicRow *>(row)->setTopic(m_topics[index]);
}

int TopicRows::rowHeight() const
{
    return TopicRow::rowHeight();
}
