#pragma once

#include "Library/CollectionFilter.h"

#include <QAbstractButton>

// One choice of the collection picker: a capsule with the collection's title, a folder symbol for a
// folder and a checkmark while selected. Clicking a chip selects nothing by itself: the picker
// decides. Assistive technology meets a selectable item of a list, not a check box.
class CollectionChip : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CollectionChip(const CollectionFilter &value, QWidget *parent = nullptr);

    const CollectionFilter &value() const { return m_value; }
    bool isSelected() const;
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    int contentHeight() const;
    int contentWidth() const;

    CollectionFilter m_value;
};
