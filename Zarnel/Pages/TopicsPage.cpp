#include "Pages/TopicsPage.h"

#include "Library/LibraryStore.h"
#include "Pages/TopicRow.h"
#include "Views/SystemColors.h"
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
    m_list = new QWidget(column());
    auto *list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    content()->addWidget(m_list);
    if (m_store)
        connect(m_store, &LibraryStore::topicsChanged, this, &TopicsPage::render);
    if (m_state) {
        connect(m_state, &PelloryState::narrowChanged, this, &ListingPage::setNarrow);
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

QList<TopicRow *> TopicsPage::rows() const
{
    QList<TopicRow *> result;
    for (int i = 0; i < m_list->layout()->count(); ++i) {
        if (auto *row = qobject_cast<TopicRow *>(m_list->layout()->itemAt(i)->widget()))
            result.append(row);
    }
    return result;
}

void TopicsPage::render()
{
    const QList<Topic> topics = m_store ? m_store->topics() : QList<Topic>();
    m_empty->setVisible(topics.isEmpty());
    auto *list = static_cast<QVBoxLayout *>(m_list->layout());
    QHash<QString, TopicRow *> kept;
    for (const Topic &topic : topics) {
        if (kept.contains(topic.id))
            continue;
        TopicRow *row = m_rows.take(topic.id);
        if (row) {
            row->setTopic(topic);
        } else {
            row = new TopicRow(topic, m_list);
            const QString id = topic.id;
            connect(row, &QAbstractButton::clicked, this, [this, id] {
                if (m_state)
                    m_state->push(Destination::topic(id));
            });
        }
        kept.insert(topic.id, row);
        list->removeWidget(row);
        list->addWidget(row);
    }
    qDeleteAll(m_rows);
    m_rows = std::move(kept);
}
