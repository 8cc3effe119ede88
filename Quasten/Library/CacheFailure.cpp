/*
 * Turns a SQLite result code, with the system's errno value and the cache folder where they help,
 * into one Chinese message naming the likeliest cause. Opening, reading and writing each have
 * their own mapping, which falls back to a general message when no case fits. No state is kept
 * between calls, but the order of the tests within a mapping decides which cause wins.
 */
#include "Library/CacheFailure.h"

#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <sys/statvfs.h>

using namespace Qt::StringLiterals;

namespace {
bool readOnlyError(int systemError)
{
    return systemError == EACCES || systemError == EPERM || systemError == EROFS;
}

// An empty folder or a failed statvfs gives false, so the caller goes on to its other causes.
bool onReadOnlyFileSystem(const QString &folder)
{
    struct statvfs info {};
    return !folder.isEmpty() && ::statvfs(QFile::encodeName(folder).constData(), &info) == 0
        && (info.f_flag & ST_RDONLY) != 0;
}
} // namespace

namespace CacheFailure {

QString cannotOpen()
{
    return u"无法打开书库缓存"_s;
}

QString damaged()
{
    return u"本机书库缓存文件已损坏，无法打开"_s;
}

QString unknownFormat()
{
    return u"本机书库缓存文件已损坏：格式版本无法识别，文件未作改动"_s;
}

QString newerFormat()
{
    return u"本机书库由较新版本的澜筑保存，请更新澜筑后再打开"_s;
}

QString opening(int status, int systemError, const QString &folder)
{
    // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5, which is SQLITE_BUSY.
    switch (status & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return u"书库缓存正被其他程序占用，无法打开"_s;
    default:
        break;
    }
    // Tested before SQLITE_READONLY, which would otherwise blame the file for a read-only mount.
    if (onReadOnlyFileSystem(folder))
        return u"书库缓存所在的文件系统为只读，无法打开"_s;
    switch (status & 0xff) {
    case SQLITE_READONLY:
        return u"书库缓存文件为只读，无法打开"_s;
    case SQLITE_FULL:
        return u"磁盘空间不足，无法打开书库缓存"_s;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return damaged();
    default:
        break;
    }
    // Codes such as SQLITE_CANTOPEN get here, where only errno can tell the cause.
    if (readOnlyError(systemError))
        return u"书库缓存所在的文件夹为只读，无法打开"_s;
    if (systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG)
        return u"磁盘空间不足，无法打开书库缓存"_s;
    return cannotOpen();
}

QString reading(int status)
{
    switch (status & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return u"书库缓存正被其他程序占用，无法读取"_s;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return u"本机书库缓存文件已损坏，无法读取"_s;
    default:
        return u"读取缓存失败"_s;
    }
}

QString writing(int status, int systemError, const QString &folder)
{
    const int primary = status & 0xff;
    // Other codes, such as a lock, keep their own message even on a read-only mount.
    if ((primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR)
        && onReadOnlyFileSystem(folder))
        return u"书库缓存所在的文件系统为只读，无法写入"_s;
    switch (primary) {
    case SQLITE_READONLY:
        return u"书库缓存文件为只读，无法写入"_s;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return u"书库缓存正被其他程序占用，无法写入"_s;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return u"本机书库缓存文件已损坏，无法写入"_s;
    case SQLITE_MISMATCH:
        // A value made in pieces came to another length than its room: a fault of this program's,
        // not of the disk.
        return u"写入书库缓存失败，缓存内容未改动"_s;
    case SQLITE_CANTOPEN:
        // The journal beside the file could not be made.
        if (readOnlyError(systemError))
            return u"书库缓存所在的文件夹为只读，无法写入"_s;
        break;
    default:
        break;
    }
    // SQLITE_FULL ends here too, as does SQLITE_IOERR on a writable mount.
    return u"写入缓存失败，检查磁盘空间"_s;
}

} // namespace CacheFailure
