/*
 * Passes the address to QDesktopServices and returns its success flag unchanged.
 */
#include "Accounts/DesktopBrowserLauncher.h"

#include <QDesktopServices>

bool DesktopBrowserLauncher::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
