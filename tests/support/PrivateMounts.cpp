/*
 * Gives the process its own mount namespace and then mounts, remounts and unmounts inside it.
 * enter() sets the flag that the other calls check first, so without it they return false and
 * touch no mount.
 */
#include "PrivateMounts.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
bool entered = false;

bool writeFile(const char *path, const QByteArray &content)
{
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // A short write counts as failure: the kernel takes an id map in one write only.
    const bool written = ::write(descriptor, content.constData(), size_t(content.size())) == content.size();
    ::close(descriptor);
    return written;
}

// A user namespace in which this process keeps its own user and group, with a mount namespace.
bool enterAsUser()
{
    // Read before unshare(): in the new namespace the ids are unmapped until the maps are written.
    const uid_t user = ::getuid();
    const gid_t group = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    // The order matters: without privileges, gid_map can be written only after setgroups is
    // denied. User 1000 gets the map "1000 1000 1", one id mapped to itself.
    return writeFile("/proc/self/setgroups", "deny")
        && writeFile("/proc/self/uid_map", QByteArray::number(user) + ' ' + QByteArray::number(user) + " 1")
        && writeFile("/proc/self/gid_map", QByteArray::number(group) + ' ' + QByteArray::number(group) + " 1");
}
} // namespace

namespace PrivateMounts {

bool enter()
{
    if (::unshare(CLONE_NEWNS) != 0 && !enterAsUser())
        return false;
    // Mounts made here must not travel back to the system's namespace.
    entered = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

bool available()
{
    return entered;
}

bool mountTmpfs(const QString &folder, qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    return entered
        && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        == 0;
}

bool remount(const QString &folder, bool readOnly)
{
    // A remount replaces the mount's flags, so nosuid and nodev are given again or they would be
    // lost.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return entered && ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, flags, nullptr) == 0;
}

bool unmount(const QString &folder)
{
    // MNT_DETACH takes the mount out of the tree at once, even while files on it are open.
    return entered && ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH) == 0;
}

} // namespace PrivateMounts
