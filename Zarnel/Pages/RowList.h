#pragma once

#include <QAccessible>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

class QScrollArea;

// A list of uniform rows inside a scroll area, made only around the viewport: every row has the
// same height, so each row's place is known without laying out any text, and row widgets exist
// only for the part of the list in view and one screen above and below it. Rows that scroll away
// are reused for others unless they are busy (focus inside, or whatever the subclass counts).
// New lists update in place by id: an item still listed keeps its row widget; an id listed twice
// gets two rows.
//
// For the keyboard and assistive technology the list is one control over its data, not over the
// row widgets: one Tab stop with a current item that the arrow keys, Home, End, Page Up and Page
// Down move (scrolling it into view) and Return, Enter or Space open. The current row's own
// controls follow the list in the Tab order. Screen readers see a list of every item in order,
// named by the subclass (RowListAccessible).
class RowList : public QWidget
{
    Q_OBJECT

public:
    // An item's place: its id and which of the items with that id it is.
    using Key = QPair<QString, int>;

    explicit RowList(QWidget *parent = nullptr);
    ~RowList() override;

    // The scroll area the list sits in (found among the ancestors when not set).
    void setScrollArea(QScrollArea *area);

    int count() const { return int(m_keys.size()); }
    // The index of the first item with that id; -1 when none.
    int indexOf(const QString &id) const;
    int indexOfKey(const Key &key) const;
    const Key &keyAt(int index) const { return m_keys[index]; }
    // The item's rectangle in the list's coordinates, whether or not its row exists.
    QRect itemRect(int index) const;
    // The distance from one row's top to the next.
    int pitch() const { return rowHeight() + rowGap(); }

    // The row widget showing the item at `index`; null when none exists now.
    QWidget *rowWidgetAt(int index) const;
    // The index a live row widget shows; -1 for anything else.
    int indexOfRow(const QWidget *row) const;
    // Row widgets that exist now, in no particular order.
    QList<QWidget *> rowWidgets() const;
    // How many row widgets were ever made (a measure for benchmarks and tests).
    int createdRows() const { return m_created; }

    // The item the keyboard is on; -1 before the list was first entered and while it is empty.
    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);
    // Makes the item current, scrolls it into view and gives the list the focus; false when the
    // id is not listed.
    bool focusRow(const QString &id);

    // What assistive technology reads for an item, and what opening it does.
    virtual QString itemName(int index) const = 0;
    virtual QString itemDescription(int index) const;
    virtual void activateItem(int index) = 0;
    // The widgets of a row shown to assistive technology inside its item (not the part that the
    // item itself stands for); the row's keyboard controls unless a subclass says more.
    virtual QList<QWidget *> rowParts(QWidget *row) const;

    // The interface of one item, made and kept on first use (for RowListAccessible).
    QAccessibleInterface *accessibleItem(int index) const;
    // Children of the list that are not rows (an empty list's message, for instance).
    QList<QWidget *> otherChildren() const;

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    // The current item changed; `id` is empty when there is none.
    void currentChanged(const QString &id);

protected:
    // The ids shown, in order. The subclass holds the data behind them and has it in place
    // before calling: rows still listed are shown again with it.
    void setIds(const QStringList &ids);
    // The same for records that carry their `id`.
    template<class Item>
    void setIdsOf(const QList<Item> &items)
    {
        QStringList ids;
        ids.reserve(items.size());
        for (const Item &item : items)
            ids.append(item.id);
        setIds(ids);
    }

    virtual QWidget *createRow() = 0;
    // Shows the item at `index` in `row`.
    virtual void showItem(QWidget *row, int index) = 0;
    // Whether a row holds something that must not be moved to another item; the focus inside it
    // counts in any case.
    virtual bool isRowBusy(QWidget *row) const;
    // The row's controls that the keyboard reaches after the list, in Tab order.
    virtual QList<QWidget *> rowControls(QWidget *row) const;
    virtual int rowHeight() const = 0;
    // Space between rows (a divider the subclass paints).
    virtual int rowGap() const { return 0; }
    // The height of the list when it has no items.
    virtual int emptyHeight() const { return 0; }

    void updateHeight();
    // Places rows for what is in view again (after a row stopped being busy, for instance).
    void relayout();

    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *takeRow();
    void adopt(QWidget *row);
    void release(QWidget *row);
    void place(QWidget *row, int index);
    bool isIdle(QWidget *row) const;
    void findScrollArea();
    // The part of the list in view, in its own coordinates; invalid when none.
    QRect viewRect() const;
    int firstInView() const;
    int pageRows() const;
    void moveCurrent(int index);
    void reveal(int index);
    // Makes the current row's controls the Tab stops after the list, and no other row's.
    void syncTabOrder();
    void placeRing();
    void announceCurrent();
    void dropStaleItems();

    QList<Key> m_keys;
    // Index + 1 of the first item of each id, and the index of every further item.
    QHash<QString, int> m_first;
    QHash<Key, int> m_repeats;
    QHash<Key, QWidget *> m_live;
    QList<QWidget *> m_pool;
    QSet<QWidget *> m_rows;
    QPointer<QScrollArea> m_scroll;
    QPointer<QWidget> m_viewport;
    int m_created = 0;

    std::optional<Key> m_current;
    int m_currentIndex = -1;
    QPointer<QWidget> m_tabRow;
    QWidget *m_ring;
    mutable QHash<Key, QAccessible::Id> m_accessibleItems;
};
