#pragma once

#include "Library/CollectionFilter.h"

#include <QAbstractButton>

// One choice of the collection picker: a capsule with the collection's title, a folder symbol for a
// folder and a checkmark while selected. Checked means selected; clicking a chip never unchecks it,
// the picker decides.
class CollectionChip : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CollectionChip(const CollectionFilter &value, QWidget *parent = nullptr);

    const CollectionFilter &value() const { return m_value; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    void nextCheckState() override;

private:
    int contentHeight() const;
    int contentWidth() const;

    CollectionFilter m_value;
};
