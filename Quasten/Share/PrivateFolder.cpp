/*
 * Makes a path one component at a time, accepting one that exists as long as it is a directory.
 */
#include "Share/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

int PrivateFolder::create(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (absolute.isEmpty())
        return ENOENT;

    // Walk down from the root so that every folder made on the way is private, not just the last.
    qsizetype next = 1;
    while (true) {
        // The search starts past the root slash: "/a/b" gives "/a", then "/a/b" once no slash is
        // left.
        const qsizetype slash = absolute.indexOf(u'/', next);
        const QString step = slash < 0 ? absolute : absolute.left(slash);
        const QByteArray native = QFile::encodeName(step);
        if (::mkdir(native.constData(), 0700) != 0) {
            const int error = errno;
            struct stat info {};
            if (error != EEXIST)
                return error;
            // Looking only after `mkdir` failed tolerates a folder another process made meanwhile;
            // `stat` follows links, so a link to a directory passes.
            if (::stat(native.constData(), &info) != 0)
                return errno;
            if (!S_ISDIR(info.st_mode))
                return ENOTDIR;
        }
        if (slash < 0)
            return 0;
        next = slash + 1;
    }
}
