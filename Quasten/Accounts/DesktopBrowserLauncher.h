#pragma once

#include "Accounts/BrowserLauncher.h"

// The desktop's default browser, through the desktop's URL handler.
class DesktopBrowserLauncher : public BrowserLauncher
{
public:
    bool open(const QUrl &url) override;
};
