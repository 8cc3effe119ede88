#include "Pages/RowList.h"

#include "Pages/RowListAccessible.h"
#include "Views/Controls/FocusHandoff.h"
#include "Views/Theme/FocusRing.h"
#include "Views/Theme/ReadingPalette.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The current item's outline while the list has the focus. It lies over the row widgets, which
// are reused for other items and know nothing of the keyboard.
class CurrentRowRing : public QWidget
{
public:
    explicit CurrentRowRing(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ReadingPalette::accent().resolve(this), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 3, -1, -3), 8, 8);
    }
};

} // namespace

RowList::RowList(QWidget *parent) : QWidget(parent), m_ring(new CurrentRowRing(this))
{
    RowListAccessible::install();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

RowList::~RowList()
{
    for (const QAccessible::Id id : std::as_const(m_accessibleItems))
        QAccessible::deleteAccessibleInterface(id);
}

void RowList::setScrollArea(QScrollArea *area)
{
    if (m_scroll == area)
        return;
    if (m_scroll) {
        m_scroll->verticalScrollBar()->disconnect(this);
        m_scroll->viewport()->removeEventFilter(this);
    }
    m_scroll = area;
    m_viewport = area ? area->viewport() : nullptr;
    if (m_scroll) {
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &RowList::relayout);
        m_viewport->installEventFilter(this);
    }
    relayout();
}

void RowList::findScrollArea()
{
    if (m_scroll)
        return;
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            setScrollArea(area);
            return;
        }
    }
}

void RowList::setIds(const QStringList &ids)
{
    // One hash operation per item: lists are long and ids nearly always distinct.
    QList<Key> keys;
    keys.reserve(ids.size());
    QHash<QString, int> first;
    first.reserve(ids.size());
    QHash<Key, int> repeats;
    QHash<QString, int> repeated;
    for (int i = 0; i < ids.size(); ++i) {
        const QString &id = ids[i];
        int &slot = first[id];
        if (slot == 0) {
            slot = i + 1;
            keys.append(Key {id, 0});
        } else {
            const Key key {id, ++repeated[id]};
            repeats.insert(key, i);
            keys.append(key);
        }
    }
    m_keys = std::move(keys);
    m_first = std::move(first);
    m_repeats = std::move(repeats);

    // The current item follows its id; when it went, the item now in its place is current.
    const std::optional<Key> wasCurrent = m_current;
    if (m_current) {
        const int found = indexOfKey(*m_current);
        if (found >= 0) {
            m_currentIndex = found;
        } else if (m_keys.isEmpty()) {
            m_current.reset();
            m_currentIndex = -1;
        } else {
            m_currentIndex = std::clamp(m_currentIndex, 0, count() - 1);
            m_current = m_keys[m_currentIndex];
        }
    }

    // Rows of items still listed take the new value in place; the others go.
    setFocusPolicy(m_keys.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    for (auto it = m_live.begin(); it != m_live.end();) {
        const int found = indexOfKey(it.key());
        if (found >= 0) {
            showItem(it.value(), found);
            place(it.value(), found);
            ++it;
            continue;
        }
        QWidget *row = it.value();
        it = m_live.erase(it);
        // A row whose item went never keeps the focus: the list takes it, or, when it is empty now,
        // the page. The focus may also be the one its window gives back when the row's editor
        // closes (archiving or trashing from the editor, for one).
        if (FocusHandoff::holds(row)) {
            QWidget *page = m_scroll ? static_cast<QWidget *>(m_scroll) : parentWidget();
            FocusHandoff::away(row, page ? page : this, m_keys.isEmpty() ? nullptr : this);
        }
        if (isIdle(row)) {
            release(row);
            continue;
        }
        // A busy row keeps its retry or editor until they end.
        m_rows.remove(row);
        row->deleteLater();
    }
    dropStaleItems();
    updateHeight();
    relayout();
    placeRing();
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
    if (m_current != wasCurrent) {
        Q_EMIT currentChanged(m_current ? m_current->first : QString());
        announceCurrent();
    }
}

int RowList::indexOf(const QString &id) const
{
    return m_first.value(id, 0) - 1;
}

int RowList::indexOfKey(const Key &key) const
{
    if (key.second == 0)
        return m_first.value(key.first, 0) - 1;
    return m_repeats.value(key, -1);
}

QRect RowList::itemRect(int index) const
{
    return {0, index * pitch(), width(), rowHeight()};
}

QWidget *RowList::rowWidgetAt(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return m_live.value(m_keys[index]);
}

int RowList::indexOfRow(const QWidget *row) const
{
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        if (it.value() == row)
            return indexOfKey(it.key());
    }
    return -1;
}

QList<QWidget *> RowList::rowWidgets() const
{
    return m_live.values();
}

QString RowList::itemDescription(int) const
{
    return {};
}

QList<QWidget *> RowList::rowParts(QWidget *row) const
{
    return rowControls(row);
}

bool RowList::isRowBusy(QWidget *) const
{
    return false;
}

QList<QWidget *> RowList::rowControls(QWidget *) const
{
    return {};
}

QWidget *RowList::takeRow()
{
    if (!m_pool.isEmpty())
        return m_pool.takeLast();
    QWidget *row = createRow();
    ++m_created;
    m_rows.insert(row);
    adopt(row);
    return row;
}

void RowList::adopt(QWidget *row)
{
    // The list is the one Tab stop for its items. A row's controls take the focus from a click,
    // and from the keyboard only while their row is current (syncTabOrder); the rest of the row
    // is the item itself, which the list stands for.
    const QList<QWidget *> controls = rowControls(row);
    row->setFocusPolicy(Qt::NoFocus);
    row->installEventFilter(this);
    const QList<QWidget *> parts = row->findChildren<QWidget *>();
    for (QWidget *part : parts) {
        part->installEventFilter(this);
        part->setFocusPolicy(controls.contains(part) ? Qt::ClickFocus : Qt::NoFocus);
    }
}

void RowList::release(QWidget *row)
{
    row->hide();
    m_pool.append(row);
}

void RowList::place(QWidget *row, int index)
{
    row->setGeometry(itemRect(index));
    if (row->isHidden())
        row->show();
}

bool RowList::isIdle(QWidget *row) const
{
    const QWidget *focused = QApplication::focusWidget();
    if (focused && row->isAncestorOf(focused))
        return false;
    // The current row stays while the list has the focus, so that Tab reaches its controls.
    if (hasFocus() && m_current && m_live.value(*m_current) == row)
        return false;
    return !isRowBusy(row);
}

QRect RowList::viewRect() const
{
    if (m_scroll && m_scroll->viewport()->isAncestorOf(this)) {
        const QWidget *viewport = m_scroll->viewport();
        return {mapFrom(viewport, QPoint(0, 0)), viewport->size()};
    }
    return visibleRegion().boundingRect();
}

void RowList::relayout()
{
    findScrollArea();
    if (m_keys.isEmpty()) {
        for (auto it = m_live.begin(); it != m_live.end(); it = m_live.erase(it))
            release(it.value());
        syncTabOrder();
        return;
    }
    // The part of the list in view with a screen on either side.
    const QRect view = viewRect();
    const int step = pitch();
    const int screen = std::max(view.height(), 1);
    const int top = view.top() - screen;
    const int bottom = view.bottom() + screen;
    const int last = count() - 1;
    const int first = std::clamp(top / step, 0, last);
    const int end = std::clamp(bottom / step, 0, last);
    const bool anything = view.isValid() && bottom >= 0 && top <= height();

    for (auto it = m_live.begin(); it != m_live.end();) {
        const int index = indexOfKey(it.key());
        const bool wanted = anything && index >= first && index <= end;
        if (!wanted && isIdle(it.value())) {
            release(it.value());
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    if (anything) {
        for (int index = first; index <= end; ++index) {
            const Key &key = m_keys[index];
            if (m_live.contains(key))
                continue;
            QWidget *row = takeRow();
            m_live.insert(key, row);
            showItem(row, index);
            place(row, index);
        }
    }
    syncTabOrder();
    if (m_ring->isVisible())
        m_ring->raise();
}

void RowList::updateHeight()
{
    setFixedHeight(m_keys.isEmpty() ? emptyHeight() : count() * pitch() - rowGap());
}

QSize RowList::sizeHint() const
{
    return {400, m_keys.isEmpty() ? emptyHeight() : count() * pitch() - rowGap()};
}

void RowList::setCurrentIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    if (m_currentIndex == index && m_current == m_keys[index])
        return;
    m_currentIndex = index;
    m_current = m_keys[index];
    syncTabOrder();
    placeRing();
    Q_EMIT currentChanged(m_current->first);
    announceCurrent();
}

bool RowList::focusRow(const QString &id)
{
    const int index = indexOf(id);
    if (index < 0)
        return false;
    setCurrentIndex(index);
    reveal(index);
    setFocus(Qt::OtherFocusReason);
    return true;
}

void RowList::moveCurrent(int index)
{
    setCurrentIndex(std::clamp(index, 0, count() - 1));
    reveal(m_currentIndex);
}

void RowList::reveal(int index)
{
    findScrollArea();
    if (m_scroll && m_scroll->widget() && m_scroll->widget()->isAncestorOf(this)) {
        const int half = rowHeight() / 2;
        const QPoint at = mapTo(m_scroll->widget(), QPoint(0, index * pitch()));
        m_scroll->ensureVisible(at.x(), at.y() + half, 0, half + 8);
    }
    relayout();
}

int RowList::firstInView() const
{
    const QRect view = viewRect();
    if (!view.isValid() || view.top() <= 0)
        return 0;
    const int step = pitch();
    return std::clamp((view.top() + step - 1) / step, 0, count() - 1);
}

int RowList::pageRows() const
{
    return std::max(1, viewRect().height() / pitch() - 1);
}

void RowList::syncTabOrder()
{
    QWidget *row = m_current ? m_live.value(*m_current) : nullptr;
    if (row == m_tabRow)
        return;
    if (m_tabRow) {
        for (QWidget *control : rowControls(m_tabRow))
            control->setFocusPolicy(Qt::ClickFocus);
    }
    m_tabRow = row;
    if (!row)
        return;
    QWidget *before = this;
    for (QWidget *control : rowControls(row)) {
        control->setFocusPolicy(Qt::StrongFocus);
        QWidget::setTabOrder(before, control);
        before = control;
    }
}

void RowList::placeRing()
{
    if (!FocusRing::shown(this) || m_currentIndex < 0) {
        m_ring->hide();
        return;
    }
    m_ring->setGeometry(itemRect(m_currentIndex));
    m_ring->show();
    m_ring->raise();
}

void RowList::announceCurrent()
{
    if (!QAccessible::isActive() || !hasFocus() || m_currentIndex < 0)
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(m_currentIndex);
    QAccessible::updateAccessibility(&event);
}

void RowList::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // A list never entered starts at its first item in view, not at the top of a scrolled page.
    if (m_currentIndex < 0 && count() > 0)
        setCurrentIndex(firstInView());
    if (m_currentIndex >= 0 && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason))
        reveal(m_currentIndex);
    placeRing();
    // Qt reports the list's own focus after this handler returns; the item's must come after it.
    QMetaObject::invokeMethod(this, &RowList::announceCurrent, Qt::QueuedConnection);
}

void RowList::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    placeRing();
    // The current row may leave now that the list no longer holds it.
    QMetaObject::invokeMethod(this, &RowList::relayout, Qt::QueuedConnection);
}

void RowList::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (count() == 0 || (modifiers != Qt::NoModifier && modifiers != Qt::ControlModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int at = std::max(m_currentIndex, 0);
    switch (event->key()) {
    case Qt::Key_Up:
        moveCurrent(m_currentIndex < 0 ? 0 : at - 1);
        break;
    case Qt::Key_Down:
        moveCurrent(m_currentIndex < 0 ? 0 : at + 1);
        break;
    case Qt::Key_Home:
        moveCurrent(0);
        break;
    case Qt::Key_End:
        moveCurrent(count() - 1);
        break;
    case Qt::Key_PageUp:
        moveCurrent(at - pageRows());
        break;
    case Qt::Key_PageDown:
        moveCurrent(at + pageRows());
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (modifiers != Qt::NoModifier) {
            QWidget::keyPressEvent(event);
            return;
        }
        // Holding the key down opens the item once.
        if (!event->isAutoRepeat() && m_currentIndex >= 0)
            activateItem(m_currentIndex);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

QVariant RowList::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Scroll areas bring this rectangle into view when the list takes the focus by Tab.
    if (query == Qt::ImCursorRectangle && m_currentIndex >= 0)
        return itemRect(m_currentIndex);
    return QWidget::inputMethodQuery(query);
}

void RowList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        const int index = indexOfKey(it.key());
        if (index >= 0)
            place(it.value(), index);
    }
    relayout();
    placeRing();
}

void RowList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    relayout();
}

void RowList::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    relayout();
}

bool RowList::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The viewport outlives the scroll area's own destructor by a little and still sends events
    // then; comparing against it never touches the half-destroyed area.
    if (type == QEvent::Resize && m_viewport && watched == m_viewport) {
        relayout();
    } else if ((type == QEvent::MouseButtonPress || type == QEvent::FocusIn) && watched->isWidgetType()) {
        // A click or the focus anywhere in a row makes its item current; a click on the part that
        // takes no focus of its own focuses the list, as a click on an item of any list does.
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *row = widget;
        while (row && row->parentWidget() != this)
            row = row->parentWidget();
        const int index = row ? indexOfRow(row) : -1;
        if (index >= 0) {
            setCurrentIndex(index);
            if (type == QEvent::MouseButtonPress && !(widget->focusPolicy() & Qt::ClickFocus))
                setFocus(Qt::MouseFocusReason);
        }
    }
    return QWidget::eventFilter(watched, event);
}

QAccessibleInterface *RowList::accessibleItem(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    const Key &key = m_keys[index];
    if (const QAccessible::Id id = m_accessibleItems.value(key)) {
        if (QAccessibleInterface *item = QAccessible::accessibleInterface(id))
            return item;
    }
    QAccessibleInterface *item = RowListAccessible::newItem(const_cast<RowList *>(this), key);
    m_accessibleItems.insert(key, QAccessible::registerAccessibleInterface(item));
    return item;
}

void RowList::dropStaleItems()
{
    for (auto it = m_accessibleItems.begin(); it != m_accessibleItems.end();) {
        if (indexOfKey(it.key()) >= 0) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(it.value());
        it = m_accessibleItems.erase(it);
    }
}

QList<QWidget *> RowList::otherChildren() const
{
    QList<QWidget *> result;
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !widget->isWindow() && widget != m_ring && !m_rows.contains(widget))
            result.append(widget);
    }
    return result;
}
