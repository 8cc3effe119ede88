#include "Shell/InstanceLock.h"

#include "Share/Descriptor.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// How long a start waits for another one that is taking over a stale lock at the same moment.
constexpr int takeoverWaitMs = 5000;

// Opened for reading without blocking (a FIFO put there cannot hang the open), without following a
// link, and without becoming anyone's terminal.
constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// The cause of a failed call, in words the user reads (Qt's and the C library's are English).
QString cause(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return u"没有权限"_s;
    case EROFS:
        return u"文件系统为只读"_s;
    case ENOSPC:
    case EDQUOT:
        return u"磁盘空间不足"_s;
    case EIO:
        return u"读写出错"_s;
    default:
        return u"错误代码 %1"_s.arg(error);
    }
}

// What stands where the lock belongs, when it is no regular file.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return u"一个文件夹"_s;
    if (S_ISFIFO(mode))
        return u"一个命名管道"_s;
    if (S_ISLNK(mode))
        return u"一个符号链接"_s;
    if (S_ISSOCK(mode))
        return u"一个套接字"_s;
    return u"一个设备文件"_s;
}

// The name of the program a process runs, as /proc shows it; empty when it cannot be seen (another
// user's process).
QByteArray programOf(qint64 pid)
{
    char target[PATH_MAX];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return {};
    QByteArray path(target, length);
    // A program replaced while it runs (a rebuild, an upgrade) is shown so.
    constexpr QByteArrayView deleted = " (deleted)";
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray lockContents()
{
    return QByteArray::number(qint64(::getpid())) + '\n' + programOf(::getpid()) + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n';
}

// Who a lock names.
struct Owner {
    qint64 pid = 0;
    QByteArray program;
    // Nothing in it yet: its maker is between creating and writing it, or was killed there.
    bool empty = false;
};

// The first `InstanceLock::readLimit` bytes of an open lock; none when it cannot be read.
std::optional<Owner> readOwner(int fd, int &error)
{
    QByteArray head(InstanceLock::readLimit, '\0');
    qsizetype filled = 0;
    while (filled < head.size()) {
        const ssize_t got = ::pread(fd, head.data() + filled, size_t(head.size() - filled), off_t(filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
    }
    head.truncate(filled);
    Owner owner;
    owner.empty = head.isEmpty();
    const QList<QByteArray> lines = head.split('\n');
    bool number = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&number);
    if (number && pid > 0 && pid <= INT_MAX)
        owner.pid = pid;
    owner.program = lines.value(1).trimmed();
    return owner;
}

// Whether the process a lock names still runs the program the lock names. A process id is used
// again after its process ends; a process of another user counts as running (kill() is refused),
// and so does one whose program cannot be seen.
bool runs(const Owner &owner)
{
    if (owner.pid <= 0)
        return false;
    if (::kill(pid_t(owner.pid), 0) != 0 && errno != EPERM)
        return false;
    const QByteArray program = programOf(owner.pid);
    return owner.program.isEmpty() || program.isEmpty() || program == owner.program;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class State { Missing, Live, Stale, Special, Unreadable, Failed };

struct Judgement {
    State state = State::Failed;
    // For Special: the file's mode; for Failed: the errno.
    mode_t mode = 0;
    int error = 0;
    // For Stale: the lock, open and held with flock(), so nobody else can take it meanwhile.
    Descriptor held;
};

// What the file at `native` is, looked at without waiting on it.
Judgement judge(const QByteArray &native, const std::function<bool()> &answering)
{
    Judgement judgement;
    struct stat named {};
    if (::lstat(native.constData(), &named) != 0) {
        judgement.state = errno == ENOENT ? State::Missing : State::Failed;
        judgement.error = errno;
        return judgement;
    }
    if (!S_ISREG(named.st_mode)) {
        judgement.state = State::Special;
        judgement.mode = named.st_mode;
        return judgement;
    }
    Descriptor fd(::open(native.constData(), readFlags));
    struct stat opened {};
    if (!fd) {
        const int error = errno;
        // Refused to this user: another user's lock says so; the user's own lock only that it
        // could not be read.
        const bool othersLock = named.st_uid != ::getuid();
        judgement.state = error == ENOENT || error == ELOOP           ? State::Missing
            : (error == EACCES || error == EPERM) && othersLock ? State::Unreadable
                                                                : State::Failed;
        judgement.error = error;
        return judgement;
    }
    // Replaced since it was looked at: look again.
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || !sameFile(named, opened)) {
        judgement.state = State::Missing;
        return judgement;
    }
    // Its maker holds it with flock() from creating it until it ends, whichever process-id
    // namespace the maker lives in. That alone tells: the process id the file names may have been
    // given to any process since, another user's too, whose program nobody else can see.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        judgement.state = errno == EWOULDBLOCK ? State::Live : State::Failed;
        judgement.error = errno;
        return judgement;
    }
    // An instance that still answers, its lock file replaced under it.
    if (answering && answering()) {
        judgement.state = State::Live;
        return judgement;
    }
    judgement.state = State::Stale;
    judgement.held = std::move(fd);
    return judgement;
}

// Lets one start at a time remove a stale lock: an flock() on the folder itself, which nothing can
// take the place of (a file beside the lock could be anything) and which the kernel lets go with
// the process.
class TakeoverGuard
{
public:
    explicit TakeoverGuard(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
        const QDeadlineTimer deadline(takeoverWaitMs);
        while (m_fd && ::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                m_fd = Descriptor();
                return;
            }
            QThread::msleep(20);
        }
    }

    explicit operator bool() const { return bool(m_fd); }

private:
    Descriptor m_fd;
};

QString specialProblem(const QString &path, mode_t mode)
{
    return u"无法启动澜筑：锁文件的位置“%1”被%2占着，它不是澜筑的锁文件。请将它移走后再试。"_s.arg(path, kindOf(mode));
}

} // namespace

InstanceLock::InstanceLock(QString path)
    : m_path(std::move(path))
{
}

InstanceLock::~InstanceLock()
{
    if (m_fd < 0)
        return;
    const QByteArray native = QFile::encodeName(m_path);
    struct stat named {};
    struct stat held {};
    if (::lstat(native.constData(), &named) == 0 && ::fstat(m_fd, &held) == 0 && sameFile(named, held))
        ::unlink(native.constData());
    ::close(m_fd);
}

InstanceLock::Attempt InstanceLock::take(const std::function<bool()> &answering)
{
    if (m_fd >= 0)
        return {Outcome::Taken, {}};
    const QByteArray native = QFile::encodeName(m_path);
    // A few rounds: each one that does not end finds the lock gone or taken over by another start,
    // and a start that keeps losing that race has an instance to hand over to.
    for (int round = 0; round < 4; ++round) {
        Descriptor fd(::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        if (fd) {
            // Another start judging the new, empty file at this very moment holds it and takes it
            // over as abandoned.
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
                continue;
            const QByteArray contents = lockContents();
            qsizetype written = 0;
            int error = 0;
            while (written < contents.size() && error == 0) {
                const ssize_t put = ::write(fd.get(), contents.constData() + written, size_t(contents.size() - written));
                if (put > 0)
                    written += put;
                else if (put == 0 || errno != EINTR)
                    error = put == 0 ? EIO : errno;
            }
            if (error != 0) {
                ::unlink(native.constData());
                return {Outcome::Failed, u"无法启动澜筑：无法写入锁文件“%1”（%2）。"_s.arg(m_path, cause(error))};
            }
            m_fd = fd.release();
            return {Outcome::Taken, {}};
        }
        if (errno != EEXIST) {
            const int error = errno;
            return {Outcome::Failed,
                u"无法启动澜筑：无法在“%1”中建立锁文件（%2）。"_s.arg(QFileInfo(m_path).path(), cause(error))};
        }

        Judgement judged = judge(native, answering);
        if (judged.state == State::Stale) {
            // Judged again by the one start allowed to remove it, holding it while it goes.
            judged.held = Descriptor();
            const TakeoverGuard guard(QFileInfo(m_path).path());
            if (!guard)
                return {Outcome::Held, {}};
            judged = judge(native, answering);
            if (judged.state == State::Stale) {
                struct stat named {};
                struct stat held {};
                if (::lstat(native.constData(), &named) == 0 && ::fstat(judged.held.get(), &held) == 0
                    && sameFile(named, held) && ::unlink(native.constData()) != 0 && errno != ENOENT) {
                    const int error = errno;
                    return {Outcome::Failed,
                        u"无法启动澜筑：上次留下的锁文件“%1”无法删除（%2）。请删除它后再试。"_s.arg(m_path, cause(error))};
                }
                continue;
            }
        }
        switch (judged.state) {
        case State::Missing:
        case State::Stale:
            continue;
        case State::Live:
            return {Outcome::Held, {}};
        case State::Special:
            return {Outcome::Failed, specialProblem(m_path, judged.mode)};
        case State::Unreadable:
            return {Outcome::Failed,
                u"无法启动澜筑：锁文件“%1”属于其他用户且无法读取，无法确认它是否仍在使用。若澜筑没有在运行，请删除它后再试。"_s
                    .arg(m_path)};
        case State::Failed:
            return {Outcome::Failed, u"无法启动澜筑：无法读取锁文件“%1”（%2）。"_s.arg(m_path, cause(judged.error))};
        }
    }
    return {Outcome::Held, {}};
}

bool InstanceLock::heldByLiveProcess(const QString &path)
{
    const Descriptor fd(::open(QFile::encodeName(path).constData(), readFlags));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    int error = 0;
    const std::optional<Owner> owner = readOwner(fd.get(), error);
    return owner && (owner->empty || runs(*owner));
}
