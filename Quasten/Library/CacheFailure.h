#pragma once

#include <QString>

// What kept the library's cache file from being opened, read or written, in the user's words. The
// cause is named (another program holds the file, the file or its folder is read-only, the disk is
// full, the file is damaged), so that the user knows what to do about it.
namespace CacheFailure {

// A plain failure to open, when nothing more can be told.
QString cannotOpen();
// The file is damaged and what could be read of it could not be saved.
QString damaged();
// The file holds a format version no program of ours writes.
QString unknownFormat();
// A newer program wrote the file.
QString newerFormat();

// From an SQLite result code (extended or primary) and, where the file system refused, its errno.
// `folder`, where given, is the library's folder: SQLite tells a file system mounted read-only
// only by what failed last (a companion file it could not make, a journal), so the folder's file
// system is asked.
QString opening(int status, int systemError = 0, const QString &folder = {});
QString reading(int status);
QString writing(int status, int systemError = 0, const QString &folder = {});

} // namespace CacheFailure
