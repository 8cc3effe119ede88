#pragma once

#include <QString>

// File systems of a test's own: the process moves into a mount namespace of its own, so what it
// mounts (a small tmpfs standing for a full disk, one mounted read-only) is seen by it alone, and
// goes when it ends, however it ends. Tests run as root in a container; without root, a user
// namespace of the process's own serves.
namespace PrivateMounts {

// Moves the process; call it first in main(), before any thread starts: a process with threads
// cannot move. False when the system lets this process have no mounts of its own.
bool enter();
// Whether enter() succeeded.
bool available();

// A tmpfs of `bytes` at `folder` (which must exist).
bool mountTmpfs(const QString &folder, qint64 bytes);
// Mounts what is at `folder` again, read-only or writable.
bool remount(const QString &folder, bool readOnly);
bool unmount(const QString &folder);

} // namespace PrivateMounts
