#pragma once

#include <QSet>
#include <QString>

#include <optional>

// The downloaded pictures of one library folder. Looked up file by file, or listed once: publishing a
// whole library asks about every picture of thousands of articles, and one look at the folder
// answers them all.
class PictureFolder
{
public:
    // Looks each picture up on disk when asked.
    explicit PictureFolder(const QString &root);
    // Lists the folder's pictures now; a file that lands later is not seen.
    static PictureFolder listed(const QString &root);

    const QString &root() const noexcept { return m_root; }
    // Whether the picture file `name` (a picture name) is in the folder.
    bool contains(const QString &name) const;
    // The file URL of the picture `name` (a picture name) in the folder.
    QString fileURL(const QString &name) const;

    // The same folder, and the same pictures listed (or both looked up on disk when asked).
    friend bool operator==(const PictureFolder &, const PictureFolder &) = default;

private:
    QString m_root;
    QString m_urlPrefix;
    std::optional<QSet<QString>> m_names;
};
