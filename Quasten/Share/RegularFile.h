#pragma once

#include <QByteArray>

// The head of a plain file, read without ever blocking on something else in its place: the file is
// opened non-blocking and only read when it is a regular file, so a FIFO or a device named like it
// cannot hang the reader, and a huge file costs no more than the bytes asked for.
class RegularFile
{
public:
    enum class Read { Done, Skipped, Failed };

    // Reads at most `limit` bytes of the file `name` in the open folder `folder` (AT_FDCWD: `name`
    // is a path) into `bytes`; `oversized` tells that the file holds more. Skipped: no regular
    // file (or, without `followLinks`, a symbolic link, which is never followed). Failed: the
    // errno is in `error`.
    static Read readHead(int folder, const QByteArray &name, qsizetype limit, bool followLinks, QByteArray &bytes,
        bool &oversized, int &error);
};
