#pragma once

#include "Library/Cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <utility>

// Writes the library file of `folder` with `entries` (keys and their JSON text) and, after them,
// thousands of small entries, so that the last pages of the file are pages of the table and its
// index; then cuts `bytes` off its end, as a crash or a full disk can leave a file. False when the
// file could not be made so.
inline bool writeCutShortLibrary(const QString &folder, QList<std::pair<QString, QByteArray>> entries, qint64 bytes = 1000)
{
    for (int i = 0; i < 3000; ++i)
        entries.append({QStringLiteral("version:article-%1:%2").arg(i).arg(QString(60, u'v')), QByteArray::number(i)});
    {
        Cache cache(folder);
        if (cache.storeInBackground(std::move(entries)).result())
            return false;
    }
    const QString file = QDir(folder).filePath(QStringLiteral("library.sqlite"));
    return !QFileInfo::exists(file + QStringLiteral("-wal")) && QFile::resize(file, QFileInfo(file).size() - bytes);
}
