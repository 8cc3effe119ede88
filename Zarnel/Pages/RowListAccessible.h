#pragma once

#include "Pages/RowList.h"

#include <QAccessibleWidget>

#include <optional>

// What assistive technology sees of a RowList: a list whose children are all of its items in
// order, computed from the list's data whether or not a row widget shows them, each with its name,
// its place ("n of m" comes from the index and the count), its selected and focused state and a
// press action that opens it. An item with a live row holds that row's own controls. An empty list
// is a plain container of whatever it shows instead (its message, a button).
class RowListAccessible : public QAccessibleWidget
{
public:
    explicit RowListAccessible(RowList *list);

    // Registers the interfaces of lists and their rows with Qt; once is enough.
    static void install();
    // A new interface for the item of that key; the list registers and keeps it.
    static QAccessibleInterface *newItem(RowList *list, const RowList::Key &key);

    QAccessible::Role role() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

private:
    RowList *list() const;
};
