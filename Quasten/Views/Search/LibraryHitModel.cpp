/*
 * Holds the hits of a search as list rows, with a hash from id to row beside them. A new list with
 * the same ids in the same order is compared hit by hit, and the changed rows are announced
 * singly; otherwise the model resets and rebuilds the hash. Both must be replaced together, since
 * rowOf() reads only the hash.
 */
#include "Views/Search/LibraryHitModel.h"

#include <QStringList>

using namespace Qt::StringLiterals;

LibraryHitModel::LibraryHitModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void LibraryHitModel::setHits(QList<LibraryHit> hits)
{
    bool sameRows = hits.size() == m_hits.size();
    for (qsizetype i = 0; sameRows && i < hits.size(); ++i)
        sameRows = hits[i].id == m_hits[i].id;
    if (sameRows) {
        // A search run again (a sync, a trailing space) mostly finds the same hits: rows stay, so do
        // the scroll position and the current row.
        for (qsizetype i = 0; i < hits.size(); ++i) {
            if (hits[i] == m_hits[i])
                continue;
            // The id is equal, so the hash of rows stays valid without a rebuild.
            m_hits[i] = std::move(hits[i]);
            const QModelIndex changed = index(int(i));
            emit dataChanged(changed, changed);
        }
        return;
    }
    beginResetModel();
    m_hits = std::move(hits);
    m_rows.clear();
    m_rows.reserve(m_hits.size());
    // Should an id occur twice, the later row replaces the earlier one in the hash.
    for (qsizetype i = 0; i < m_hits.size(); ++i)
        m_rows.insert(m_hits[i].id, int(i));
    endResetModel();
}

int LibraryHitModel::rowOf(const QString &id) const
{
    return m_rows.value(id, -1);
}

int LibraryHitModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_hits.size());
}

QVariant LibraryHitModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_hits.size())
        return {};
    const LibraryHit &hit = m_hits[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return hit.title;
    case Qt::AccessibleTextRole:
        return accessibleText(hit);
    case HitRole:
        return QVariant::fromValue(hit);
    case IdentifierRole:
        return identifier(hit);
    default:
        return {};
    }
}

QString LibraryHitModel::identifier(const LibraryHit &hit)
{
    return u"search-"_s + hit.id;
}

QString LibraryHitModel::accessibleText(const LibraryHit &hit)
{
    QStringList parts;
    // Empty parts are skipped, so a hit without a snippet reads "title · field" with no dangling
    // separator.
    for (const QString &part : {hit.title, hit.field, hit.snippet})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(u" · "_s);
}
