#pragma once

#include <QFile>

// Bytes this process has asked the kernel to read so far (/proc/self/io), on every thread: the
// difference over a call tells how much of a file it read, however it read it.
inline qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}
