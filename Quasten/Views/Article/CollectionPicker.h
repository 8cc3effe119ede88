#pragma once

#include "Library/CollectionFilter.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>

class CollectionChip;
class LibraryStore;
class QHBoxLayout;

// A horizontally scrolling row of chips choosing which collection a list shows: the four fixed
// collections, then one chip per folder in use. The choice belongs to the owner (`filter`); the
// picker only keeps it valid: when a selected folder disappears while the picker is on screen, it
// selects the unarchived articles.
class CollectionPicker : public QScrollArea
{
    Q_OBJECT

public:
    explicit CollectionPicker(LibraryStore *store, QWidget *parent = nullptr);

    const CollectionFilter &filter() const { return m_filter; }
    // Emits filterChanged only when the value changes.
    void setFilter(const CollectionFilter &filter);

    // The folder names the chips show.
    const QList<QString> &folders() const { return m_folders; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void filterChanged(const CollectionFilter &filter);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void articlesChanged();
    // Takes the store's current folders; true when they differ from the chips'.
    bool takeFolders();
    void rebuild();
    void markSelection();

    QPointer<LibraryStore> m_store;
    CollectionFilter m_filter = CollectionFilter::active();
    QList<QString> m_folders;
    QWidget *m_row;
    QHBoxLayout *m_layout;
    QList<CollectionChip *> m_chips;
};
