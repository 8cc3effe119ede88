/*
 * Answers assistive technology about a RowList from the list's keys and geometry instead of from
 * its widgets. The factory gives Qt one interface for the list and one for a direct child widget
 * of it; items have no object of their own, so they are reached through the list's
 * accessibleItem(). Going down, the tree runs from list to item to live row widget to the row's
 * parts, and parent() climbs the same way. Nothing here stores an index: places are looked up
 * again on a call, because updates move items and scrolling gives row widgets to other items.
 */
#include "Pages/RowListAccessible.h"

#include <QPointer>
#include <QWindow>

namespace {

// Looks at the direct parent alone, so a label or button deeper inside a row is not taken for a
// row.
RowList *owningList(const QWidget *row)
{
    return row ? qobject_cast<RowList *>(row->parentWidget()) : nullptr;
}

// One item of a list: its data, found by key, not a widget. Valid while its key is listed.
class RowItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    RowItemAccessible(RowList *list, RowList::Key key) : m_list(list), m_key(std::move(key)) {}

    const RowList::Key &key() const { return m_key; }

    // Follows the list's present contents: false once the key is dropped or the list is destroyed.
    bool isValid() const override { return index() >= 0; }
    // With no object behind it, Qt cannot find this interface by widget, which is why the list
    // keeps accessible ids by key.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return m_list ? m_list->window()->windowHandle() : nullptr;
    }

    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    // One child at most, the row widget; the number changes as scrolling gives the item a row or
    // takes it away.
    int childCount() const override { return row() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        QWidget *shown = row();
        return index == 0 && shown ? QAccessible::queryAccessibleInterface(shown) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        QWidget *shown = row();
        // Compared by the widget behind the interface, not by interface pointer.
        return shown && child && child->object() == shown ? 0 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *shown = child(0);
        return shown && shown->rect().contains(x, y) ? shown : nullptr;
    }

    QString text(QAccessible::Text kind) const override
    {
        const int at = index();
        if (at < 0)
            return {};
        switch (kind) {
        case QAccessible::Name:
            return m_list->itemName(at);
        case QAccessible::Description:
            return m_list->itemDescription(at);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        const int at = index();
        if (at < 0)
            return {};
        // The place comes from arithmetic in the list, so an item far outside the viewport still
        // has a screen rectangle.
        const QRect local = m_list->itemRect(at);
        return {m_list->mapToGlobal(local.topLeft()), local.size()};
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const int at = index();
        if (at < 0) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        // The current item stays selected when the focus is elsewhere, but counts as focused only
        // while the list itself has the focus, not a control inside the row.
        if (at == m_list->currentIndex()) {
            state.selected = true;
            state.focused = m_list->hasFocus();
        }
        if (!m_list->isVisible()) {
            state.invisible = true;
        } else {
            // The visible region is already clipped by the scroll area. If it spans y 500 to 899,
            // an item at 900 to 949 does not intersect it and is offscreen, though it exists and
            // can be focused.
            const QRect shown = m_list->visibleRegion().boundingRect();
            state.offscreen = !shown.intersects(m_list->itemRect(at));
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the action part may lie at another address than
        // `this`, and the caller turns the void pointer straight back into an action interface.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString &action) override
    {
        const int at = index();
        if (at < 0)
            return;
        if (action == pressAction()) {
            // Current first, so the list's current item is already the one being opened when the
            // subclass acts.
            m_list->setCurrentIndex(at);
            m_list->activateItem(at);
        } else if (action == setFocusAction()) {
            // focusRow() knows the id alone and so picks the first item that has it. In a, b, a,
            // focusing the last item would land on index 0; the second call moves on to index 2.
            m_list->focusRow(m_key.first);
            m_list->setCurrentIndex(at);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    int index() const { return m_list ? m_list->indexOfKey(m_key) : -1; }
    // The live row that shows the item, when it has parts of its own to show.
    QWidget *row() const
    {
        QWidget *shown = m_list ? m_list->rowWidgetAt(index()) : nullptr;
        return shown && !m_list->rowParts(shown).isEmpty() ? shown : nullptr;
    }

    QPointer<RowList> m_list;
    RowList::Key m_key;
};

// A row widget: inside its item, holding the row's parts. Rows waiting in the pool, and the
// list's other children, are plain widgets.
class RowAccessible : public QAccessibleWidget
{
public:
    explicit RowAccessible(QWidget *row) : QAccessibleWidget(row, QAccessible::Client) {}

    QAccessibleInterface *parent() const override
    {
        // A live row hangs under the item it shows at this moment. A pooled row or another child
        // has index -1 and falls back to the ordinary widget parent.
        RowList *list = owningList(widget());
        const int index = list ? list->indexOfRow(widget()) : -1;
        return index >= 0 ? list->accessibleItem(index) : QAccessibleWidget::parent();
    }
    int childCount() const override
    {
        if (!isRow())
            return QAccessibleWidget::childCount();
        return int(parts().size());
    }
    QAccessibleInterface *child(int index) const override
    {
        if (!isRow())
            return QAccessibleWidget::child(index);
        // The same filtered list serves childCount(), child() and indexOfChild(), so their indexes
        // agree even when some parts are hidden.
        const QList<QWidget *> shown = parts();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!isRow())
            return QAccessibleWidget::indexOfChild(child);
        return child ? int(parts().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

private:
    bool isRow() const
    {
        RowList *list = owningList(widget());
        return list && list->indexOfRow(widget()) >= 0;
    }
    QList<QWidget *> parts() const
    {
        QList<QWidget *> shown;
        if (RowList *list = owningList(widget())) {
            for (QWidget *part : list->rowParts(widget())) {
                // Asks whether the part is hidden within its row, regardless of whether the row or
                // window is on screen.
                if (part->isVisibleTo(widget()))
                    shown.append(part);
            }
        }
        return shown;
    }
};

// Qt asks every factory about every object, the web engine's own among them; those are built
// without the type information UndefinedBehaviorSanitizer's vptr check reads, so a call on one
// is reported though nothing is wrong.
__attribute__((no_sanitize("vptr"))) QAccessibleInterface *create(const QString &className, QObject *object)
{
    // Asked once per class up the object's hierarchy; the most derived decides.
    if (!object->isWidgetType() || className != QLatin1StringView(object->metaObject()->className()))
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Tested before the parent, so a list placed directly inside another list is still a list. The
    // cast also accepts subclasses, whose class name differs.
    if (auto *list = qobject_cast<RowList *>(widget))
        return new RowListAccessible(list);
    // Every child of a list: whether it is a row can change, and the interface follows.
    if (owningList(widget))
        return new RowAccessible(widget);
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

RowListAccessible::RowListAccessible(RowList *list) : QAccessibleWidget(list, QAccessible::List) {}

void RowListAccessible::install()
{
    // Qt caches the interface it made for an object, so this has to run before a list is first
    // queried.
    QAccessible::installFactory(create);
}

QAccessibleInterface *RowListAccessible::newItem(RowList *list, const RowList::Key &key)
{
    // Lets the item class stay in the anonymous namespace while the list can still obtain one.
    return new RowItemAccessible(list, key);
}

RowList *RowListAccessible::list() const
{
    // Holds because the constructor takes nothing but a RowList.
    return static_cast<RowList *>(widget());
}

QAccessible::Role RowListAccessible::role() const
{
    // Role, childCount(), child() and indexOfChild() branch on the same count and must switch
    // together. Three items give a List with three children; no items and one message widget give
    // a Client with one.
    return list()->count() > 0 ? QAccessible::List : QAccessible::Client;
}

int RowListAccessible::childCount() const
{
    const int count = list()->count();
    return count > 0 ? count : int(list()->otherChildren().size());
}

QAccessibleInterface *RowListAccessible::child(int index) const
{
    if (list()->count() > 0)
        return list()->accessibleItem(index);
    const QList<QWidget *> others = list()->otherChildren();
    return index >= 0 && index < others.size() ? QAccessible::queryAccessibleInterface(others[index]) : nullptr;
}

int RowListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    if (list()->count() > 0) {
        // Items have no object to compare, so the type decides. A row widget's interface gives -1,
        // being a grandchild of the list.
        const auto *item = dynamic_cast<const RowItemAccessible *>(child);
        return item ? list()->indexOfKey(item->key()) : -1;
    }
    return int(list()->otherChildren().indexOf(qobject_cast<QWidget *>(child->object())));
}

QAccessibleInterface *RowListAccessible::childAt(int x, int y) const
{
    if (list()->count() == 0)
        return QAccessibleWidget::childAt(x, y);
    const QPoint local = list()->mapFromGlobal(QPoint(x, y));
    if (!list()->rect().contains(local))
        return nullptr;
    // Finds the item by division instead of a search. With rows of 48 and a gap of 2 the pitch is
    // 50: y 120 gives index 2, while y 148 also gives 2 but lies below that item's 100 to 147, so
    // the gap answers null. The lower bound of 1 prevents a division by zero.
    const int index = local.y() / std::max(1, list()->pitch());
    if (index < 0 || index >= list()->count() || !list()->itemRect(index).contains(local))
        return nullptr;
    return list()->accessibleItem(index);
}

QAccessibleInterface *RowListAccessible::focusChild() const
{
    // Matches the item's focused state, which uses the same test. When a row's control has the
    // focus, the base class finds it among the widgets.
    if (list()->hasFocus())
        return list()->accessibleItem(list()->currentIndex());
    return QAccessibleWidget::focusChild();
}
