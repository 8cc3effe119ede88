/*
 * Records the address even when the launch fails; the callback runs only after open() has
 * returned.
 */
#include "FakeBrowserLauncher.h"

#include <QTimer>

bool FakeBrowserLauncher::open(const QUrl &url)
{
    opened.append(url);
    if (!starts)
        return false;
    if (onOpen)
        QTimer::singleShot(0, [action = onOpen, url] { action(url); });
    return true;
}
