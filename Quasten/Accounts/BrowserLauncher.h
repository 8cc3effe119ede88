#pragma once

#include <QUrl>

// Opens an address in the user's own web browser. Tests put a fake in its place.
class BrowserLauncher
{
public:
    virtual ~BrowserLauncher() = default;

    // false when no browser could be started.
    virtual bool open(const QUrl &url) = 0;
};
