#pragma once

#include "Library/LibraryHit.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

// The hits of one search as a list model: one row per hit, in the search's order. A new list that
// keeps the same hits in the same order updates its rows in place; any other list replaces them.
class LibraryHitModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        // The whole LibraryHit.
        HitRole = Qt::UserRole + 1,
        // The row's identifier: "search-" followed by the hit's id.
        IdentifierRole,
    };

    explicit LibraryHitModel(QObject *parent = nullptr);

    void setHits(QList<LibraryHit> hits);
    const QList<LibraryHit> &hits() const { return m_hits; }
    // The row of the hit with that id; -1 when there is none.
    int rowOf(const QString &id) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    static QString identifier(const LibraryHit &hit);
    // What a screen reader says for the row: title, field and snippet.
    static QString accessibleText(const LibraryHit &hit);

private:
    QList<LibraryHit> m_hits;
    QHash<QString, int> m_rows;
};
