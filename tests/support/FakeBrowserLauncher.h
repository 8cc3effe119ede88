#pragma once

#include "Accounts/BrowserLauncher.h"

#include <QList>
#include <QUrl>

#include <functional>

// Stands in for the user's browser: remembers every address it was asked to open and runs
// `onOpen` (after returning, from the event loop) to play what the user does there.
class FakeBrowserLauncher : public BrowserLauncher
{
public:
    bool open(const QUrl &url) override;

    QList<QUrl> opened;
    // false: no browser could be started.
    bool starts = true;
    std::function<void(const QUrl &)> onOpen;
};
