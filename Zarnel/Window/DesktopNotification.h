#pragma once

#include <QString>

// The desktop's notification service (org.freedesktop.Notifications on the session bus). It tells
// the user what a process without a window of its own has to say: `zarnel --collect-link` started
// from the desktop entry's action has no terminal, and its standard error is read by nobody.
class DesktopNotification
{
public:
    DesktopNotification() = delete;

    static constexpr QLatin1StringView service {"org.freedesktop.Notifications"};
    static constexpr QLatin1StringView path {"/org/freedesktop/Notifications"};

    // Shows one notification of the application's and waits briefly for the service to take it;
    // false when there is no session bus or no notification service on it. The texts are the
    // program's own and hold no markup, which some services would read.
    static bool show(const QString &summary, const QString &body);
};
