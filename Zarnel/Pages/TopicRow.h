#pragma once

#include "Library/Topic.h"

#include <QAbstractButton>

// One row of the topics page: the topic's symbol on a rounded panel, its name, its kind with the
// number of articles that discuss it, and a chevron, over a divider. Painted as one button that
// takes clicks over its whole rectangle, of the same height for every topic.
class TopicRow : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TopicRow(const Topic &topic, QWidget *parent = nullptr);

    const Topic &topic() const { return m_topic; }
    void setTopic(const Topic &topic);

    // The number of distinct articles among the topic's evidence (mentions do not count).
    static int articleCount(const Topic &topic);
    // "人物" topics get the person symbol.
    static QString symbol(const Topic &topic);
    // The caption line: the kind, " · ", the count and " 篇重点讨论".
    static QString caption(const Topic &topic);
    // Every row's height, its divider included.
    static int rowHeight();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    Topic m_topic;
};
