#pragma once

#include <QString>

#include <functional>

// The lock file that makes one process of the user's the running instance: a small regular file
// naming its maker ("pid\nprogram\nhost\n", the form QLockFile writes), held with flock() from the
// moment it is created until its maker lets go or ends. Written and judged here rather than by
// QLockFile, whose handling of a stale lock blocks for good on a FIFO beside it, reads a lock whole
// however large it is, and gives up on a stale lock it may not open for writing although the folder
// lets it be removed.
//
// Nothing here ever waits on what it finds: every path is opened without blocking and without
// following a link, and at most `readLimit` bytes of a lock are read.
class InstanceLock
{
public:
    // Ours hold a few dozen bytes.
    static constexpr qsizetype readLimit = 4096;

    enum class Outcome {
        // This process holds the lock now.
        Taken,
        // A live process holds it (or may, as its maker is still writing it).
        Held,
        // The lock can be neither taken nor judged; `problem` says why.
        Failed,
    };

    struct Attempt {
        Outcome outcome = Outcome::Failed;
        // For Failed: one sentence for the user naming the cause and the file.
        QString problem;
    };

    explicit InstanceLock(QString path);
    // Lets go: the lock file goes, unless something else has taken its name meanwhile.
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock, taking over a stale one: one whose maker is gone, whoever owns the file, as
    // long as the folder lets it be removed. A lock counts as live while any process holds it with
    // flock(), as its maker does all its life, or while `answering` (a running instance answers on
    // its socket) says so; the process id it names is no proof either way.
    Attempt take(const std::function<bool()> &answering);
    bool isTaken() const { return m_fd >= 0; }

    // For a process that only talks to the running instance, without touching the lock: whether a
    // live process may hold it (its named process runs, or it names nobody yet).
    static bool heldByLiveProcess(const QString &path);

private:
    QString m_path;
    int m_fd = -1;
};
