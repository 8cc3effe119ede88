/*
 * Shows the collections as a scrolling row of chips and holds the chosen filter. A click goes to
 * setFilter, which stores the choice, marks the chips and then emits filterChanged. When the
 * store's articles change or the picker is shown, takeFolders compares the folder list and the row
 * is rebuilt only if it differs. The filter lives apart from the chips, so it outlasts a rebuild.
 */
#include "Views/Article/CollectionPicker.h"

#include "Library/LibraryStore.h"
#include "Views/Article/CollectionChip.h"
#include "Views/Controls/AccessibleRole.h"

#include <QHBoxLayout>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace {
QString chipName(const CollectionFilter &filter)
{
    switch (filter.kind()) {
    case CollectionFilter::Kind::Active:
        return u"collection-active"_s;
    case CollectionFilter::Kind::Notes:
        return u"collection-notes"_s;
    case CollectionFilter::Kind::Archived:
        return u"collection-archived"_s;
    case CollectionFilter::Kind::Trash:
        return u"collection-trash"_s;
    case CollectionFilter::Kind::Folder:
        break;
    }
    // The longer prefix keeps a folder called "active" apart from the fixed collection of that
    // name.
    return u"collection-folder-"_s + filter.name();
}
} // namespace

CollectionPicker::CollectionPicker(LibraryStore *store, QWidget *parent)
    : QScrollArea(parent)
    , m_store(store)
    , m_row(new QWidget)
    , m_layout(new QHBoxLayout(m_row))
{
    setObjectName(u"collection-filter"_s);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    m_row->setAutoFillBackground(false);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    m_layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setWidget(m_row);
    // The chips are the items of one list, one of them selected.
    AccessibleRole::set(m_row, QAccessible::List);
    if (m_store) {
        connect(m_store, &LibraryStore::articlesChanged, this, &CollectionPicker::articlesChanged);
        m_folders = CollectionFilter::folders(m_store->articles());
    }
    rebuild();
}

QSize CollectionPicker::sizeHint() const
{
    return {m_row->sizeHint().width(), m_row->sizeHint().height()};
}

QSize CollectionPicker::minimumSizeHint() const
{
    // A minimum width of 0 lets the picker be narrower than its chips and scroll; the height is
    // never less than the row needs.
    return {0, m_row->sizeHint().height()};
}

void CollectionPicker::setFilter(const CollectionFilter &filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    // Marked before the signal, so listeners already find the chips in the new state.
    markSelection();
    Q_EMIT filterChanged(m_filter);
}

// Stores the new list as well as comparing it: a true result is given once per change, and the
// caller must then rebuild. Without a store the list is empty.
bool CollectionPicker::takeFolders()
{
    QList<QString> folders = m_store ? CollectionFilter::folders(m_store->articles()) : QList<QString>();
    if (folders == m_folders)
        return false;
    m_folders = std::move(folders);
    return true;
}

void CollectionPicker::showEvent(QShowEvent *event)
{
    // Each appearance starts from the list as it is now; a folder that vanished while the picker
    // was away does not change the owner's choice.
    if (takeFolders())
        rebuild();
    QScrollArea::showEvent(event);
}

void CollectionPicker::articlesChanged()
{
    if (!takeFolders())
        return;
    rebuild();
    // A hidden picker still updates its chips but keeps its filter.
    if (!isVisible() || m_filter.kind() != CollectionFilter::Kind::Folder)
        return;
    // A chosen folder that the new list no longer bears out falls back to the active collection,
    // and setFilter announces it.
    if (!m_filter.validated(m_folders))
        setFilter(CollectionFilter::active());
}

void CollectionPicker::rebuild()
{
    // Deleting a chip also takes it out of the row and its layout, so only the list of pointers is
    // left to clear.
    qDeleteAll(m_chips);
    m_chips.clear();
    QList<CollectionFilter> values {CollectionFilter::active(), CollectionFilter::notes(),
        CollectionFilter::archived(), CollectionFilter::trash()};
    for (const QString &folder : std::as_const(m_folders))
        values.append(CollectionFilter::folder(folder));
    for (const CollectionFilter &value : std::as_const(values)) {
        auto *chip = new CollectionChip(value, m_row);
        chip->setObjectName(chipName(value));
        // The value is captured by copy because the list it comes from ends with this function.
        connect(chip, &QAbstractButton::clicked, this, [this, value] { setFilter(value); });
        m_layout->addWidget(chip);
        m_chips.append(chip);
    }
    // New chips start unselected, so the current filter has to be marked again.
    markSelection();
    updateGeometry();
}

// When the filter's folder has no chip, none is marked.
void CollectionPicker::markSelection()
{
    // A folder named in another normal form than its chip is the chip's folder.
    for (CollectionChip *chip : std::as_const(m_chips))
        chip->setSelected(chip->value().isEquivalent(m_filter));
}
