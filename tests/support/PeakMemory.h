#pragma once

#include <QByteArray>
#include <QFile>

// How far this process's resident memory rose above where it stood when the measurement began: the
// kernel's high-water mark is reset (/proc/self/clear_refs) and read back from /proc/self/status,
// so the figure covers short peaks inside a call as well, on every thread.
class PeakMemory
{
public:
    // What the allocator may keep on top of what the code holds: AddressSanitizer keeps freed
    // memory back (its quarantine, 256 MiB by default) to catch late uses of it.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr qint64 allocatorSlack = qint64(256) << 20;
#else
    static constexpr qint64 allocatorSlack = 0;
#endif

    PeakMemory() { restart(); }

    // False where the kernel refuses the reset: the growth then says nothing.
    bool usable() const { return m_usable; }

    void restart()
    {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        m_usable = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
        reset.close();
        m_baseline = field("VmRSS:");
    }

    // Bytes of the highest resident size since restart() above the resident size then.
    qint64 growth() const { return std::max<qint64>(0, field("VmHWM:") - m_baseline); }

private:
    static qint64 field(const QByteArray &name)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return 0;
    }

    qint64 m_baseline = 0;
    bool m_usable = false;
};
