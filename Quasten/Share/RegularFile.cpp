/*
 * Opens a name, checks what was opened, then reads up to a limit and tells whether more was there.
 */
#include "Share/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFile::Read RegularFile::readHead(
    int folder, const QByteArray &name, qsizetype limit, bool followLinks, QByteArray &bytes, bool &oversized, int &error)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::openat(folder, name.constData(), flags);
    if (fd < 0) {
        error = errno;
        // Without `followLinks`, ELOOP means the name itself may be a link; with it, the links
        // could not be resolved, which is a failure.
        return !followLinks && error == ELOOP ? Read::Skipped : Read::Failed;
    }
    struct stat info {};
    // Asked of the descriptor, not the name, so the file checked is the one read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Read::Skipped;
    }
    // One byte extra reveals a longer file: with limit 10, reading 11 sets `oversized` and 10 are
    // kept.
    bytes.resize(limit + 1);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            ::close(fd);
            return Read::Failed;
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(fd);
    oversized = filled > limit;
    bytes.truncate(std::min(filled, limit));
    return Read::Done;
}
