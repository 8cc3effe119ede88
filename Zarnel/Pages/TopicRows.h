#pragma once

#include "Library/Topic.h"
#include "Pages/RowList.h"

#include <QList>

class TopicRow;

// The topics of the topics page in uniform rows (RowList), one per topic in the order given.
class TopicRows : public RowList
{
    Q_OBJECT

public:
    explicit TopicRows(QWidget *parent = nullptr);

    void setTopics(const QList<Topic> &topics);
    const QList<Topic> &topics() const { return m_topics; }
    // The row widget showing the topic at `index`; null when none exists now.
    TopicRow *rowAt(int index) const;

    QString itemName(int index) const override;
    QString itemDescription(int index) const override;
    void activateItem(int index) override;

Q_SIGNALS:
    // A topic was opened by click or key; its page should show.
    void topicActivated(const QString &id);

protected:
    QWidget *createRow() override;
    void showItem(QWidget *row, int index) override;
    int rowHeight() const override;

private:
    QList<Topic> m_topics;
};
