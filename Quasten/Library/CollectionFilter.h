#pragma once

#include "Library/Article.h"

#include <QList>
#include <QString>

#include <optional>

// Which slice of the library a list shows. Not stored and never sent.
class CollectionFilter
{
public:
    // In the order the cases are offered.
    enum class Kind { Folder, Active, Notes, Archived, Trash };

    static CollectionFilter folder(QString name) { return CollectionFilter(Kind::Folder, std::move(name)); }
    static CollectionFilter active() { return CollectionFilter(Kind::Active); }
    static CollectionFilter notes() { return CollectionFilter(Kind::Notes); }
    static CollectionFilter archived() { return CollectionFilter(Kind::Archived); }
    static CollectionFilter trash() { return CollectionFilter(Kind::Trash); }

    Kind kind() const { return m_kind; }
    // The folder's name; empty for the other cases.
    const QString &name() const { return m_name; }

    bool includes(const Article &article) const;
    // Itself, except a folder that `folders` no longer holds: none, and the caller picks another slice.
    std::optional<CollectionFilter> validated(const QList<QString> &folders) const;
    QString title() const;

    // The folder names offered to the user: those of articles outside the trash, without duplicates,
    // in code-point order.
    static QList<QString> folders(const QList<Article> &articles);
    // The same, the folders of trashed articles included: the names an article may be put in,
    // where a folder that only the trash uses still exists.
    static QList<QString> allFolders(const QList<Article> &articles);
    // The names of folders() with the number of articles outside the trash in each (archived ones
    // count).
    static QList<std::pair<QString, int>> folderCounts(const QList<Article> &articles);

    // The same collection, as the user means it: a folder whose name is canonically equivalent
    // (typed on another device in another normal form) is the same folder.
    bool isEquivalent(const CollectionFilter &other) const;

    friend bool operator==(const CollectionFilter &a, const CollectionFilter &b)
    {
        return a.m_kind == b.m_kind && a.m_name == b.m_name;
    }

private:
    explicit CollectionFilter(Kind kind, QString name = {})
        : m_kind(kind)
        , m_name(std::move(name))
    {
    }

    Kind m_kind;
    QString m_name;
};

size_t qHash(const CollectionFilter &filter, size_t seed = 0) noexcept;
