/*
 * Answers whether a picture is on disk and builds its file URL, either asking the disk on each
 * call or from a listing taken once.
 */
#include "Library/PictureFolder.h"

#include "Library/PictureReferences.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

PictureFolder::PictureFolder(const QString &root)
    : m_root(root)
    // Picture names are hexadecimal digits, which a URL never escapes: the folder's part is
    // encoded once.
    , m_urlPrefix(QUrl::fromLocalFile(QDir(root).absolutePath() + u'/').toString(QUrl::FullyEncoded))
{
}

PictureFolder PictureFolder::listed(const QString &root)
{
    PictureFolder folder(root);
    QSet<QString> names;
    const QStringList files = QDir(root).entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &file : files)
        if (PictureReferences::isPictureName(file))
            names.insert(file);
    // Set even when no picture was found, so an empty folder is also answered from memory. Files
    // that land later are not seen by this object.
    folder.m_names = std::move(names);
    return folder;
}

bool PictureFolder::contains(const QString &name) const
{
    if (m_names)
        return m_names->contains(name);
    // Without a listing each call looks at the disk, so new files count at once.
    return QFileInfo::exists(QDir(m_root).filePath(name));
}

QString PictureFolder::fileURL(const QString &name) const
{
    return m_urlPrefix + name;
}
