/*
 * Decides which articles belong to a slice of the library and derives the folder list from the
 * articles themselves. Folder names are matched by canonical equivalence when filtering,
 * validating and counting, so one folder typed in two normal forms stays one. The three folder
 * listings share a single counting pass and differ in whether trashed articles take part and
 * whether the counts are kept. Equality and the hash, by contrast, use the exact spelling.
 */
#include "Library/CollectionFilter.h"

#include "Core/UnicodeText.h"

#include <QHash>

#include <algorithm>

bool CollectionFilter::includes(const Article &article) const
{
    const Personal none;
    const Personal &layer = article.personal ? *article.personal : none;
    // Trash is decided first and overrides the other states: a trashed article that is also
    // archived or in a folder shows up in Trash alone. The cases below can therefore assume an
    // article outside the trash.
    if (article.personal && layer.trashed)
        return m_kind == Kind::Trash;
    switch (m_kind) {
    case Kind::Active:
        // An article without a personal layer counts as active.
        return !article.personal || !layer.archived;
    case Kind::Notes:
        // Archived articles with a note or a highlight are listed here too.
        return !layer.note.isEmpty() || !layer.highlights.isEmpty();
    case Kind::Archived:
        return layer.archived;
    case Kind::Trash:
        return false;
    case Kind::Folder:
        // Folder names typed on different devices may arrive in different normal forms.
        return UnicodeText::equivalent(article.folderName(), m_name);
    }
    return false;
}

std::optional<CollectionFilter> CollectionFilter::validated(const QList<QString> &folders) const
{
    if (m_kind != Kind::Folder)
        return *this;
    // On a match the filter keeps its own spelling, which may differ from the one in the list.
    const bool known = std::any_of(folders.cbegin(), folders.cend(),
        [this](const QString &folder) { return UnicodeText::equivalent(folder, m_name); });
    if (known)
        return *this;
    return std::nullopt;
}

bool CollectionFilter::isEquivalent(const CollectionFilter &other) const
{
    if (m_kind != other.m_kind)
        return false;
    return m_kind != Kind::Folder || UnicodeText::equivalent(m_name, other.m_name);
}

QString CollectionFilter::title() const
{
    switch (m_kind) {
    case Kind::Active:
        return QStringLiteral("未归档");
    case Kind::Notes:
        return QStringLiteral("划线与笔记");
    case Kind::Archived:
        return QStringLiteral("已归档");
    case Kind::Trash:
        return QStringLiteral("回收站");
    case Kind::Folder:
        return m_name;
    }
    return m_name;
}

namespace {

// Each folder once with the number of its articles, in code-point order of the names.
QList<std::pair<QString, int>> folderEntries(const QList<Article> &articles, bool withTrash)
{
    // Keyed by the NFC form so canonically equivalent names count as one folder; the first
    // spelling seen is the one offered.
    struct Entry {
        QString key;
        QString name;
        int count;
    };
    QList<Entry> entries;
    QHash<QString, qsizetype> index;
    for (const Article &article : articles) {
        if (!withTrash && article.personal && article.personal->trashed)
            continue;
        const QString name = article.folderName();
        if (name.isEmpty())
            continue;
        QString key = UnicodeText::nfc(name);
        const auto found = index.constFind(key);
        if (found != index.cend()) {
            ++entries[*found].count;
            continue;
        }
        // The position is taken before the append, so it is the index the new entry will get. The
        // key is copied here because the next line moves it away. For example, a composed "é"
        // followed by a decomposed one gives a single entry with count 2, under the composed
        // spelling.
        index.insert(key, entries.size());
        entries.append({std::move(key), name, 1});
    }
    // Sorting breaks the positions held in the index, so it has to come after the counting.
    std::sort(entries.begin(), entries.end(),
        [](const Entry &a, const Entry &b) { return UnicodeText::lessByCodePoint(a.key, b.key); });
    QList<std::pair<QString, int>> result;
    result.reserve(entries.size());
    for (const Entry &entry : entries)
        result.append({entry.name, entry.count});
    return result;
}

QList<QString> folderNames(const QList<Article> &articles, bool withTrash)
{
    QList<QString> result;
    for (auto &entry : folderEntries(articles, withTrash))
        result.append(std::move(entry.first));
    return result;
}

} // namespace

QList<QString> CollectionFilter::folders(const QList<Article> &articles)
{
    return folderNames(articles, false);
}

QList<QString> CollectionFilter::allFolders(const QList<Article> &articles)
{
    return folderNames(articles, true);
}

QList<std::pair<QString, int>> CollectionFilter::folderCounts(const QList<Article> &articles)
{
    return folderEntries(articles, false);
}

// Follows operator==, not isEquivalent: equivalent names in different normal forms may hash
// differently, so a hashed container can hold both.
size_t qHash(const CollectionFilter &filter, size_t seed) noexcept
{
    return qHashMulti(seed, int(filter.kind()), filter.name());
}
