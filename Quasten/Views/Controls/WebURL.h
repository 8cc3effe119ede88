#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The application's one test for a usable web address: what the user types into the capture
// sheet, an article's saved address shown as a link, the service's privacy page. The text is read
// as it stands (nothing trimmed, no scheme added) and as tolerantly as a shared link, so a pasted
// "|" or "^" is encoded instead of refused; it must have a host and the scheme http or https in any
// letter case. A leading blank leaves no scheme to recognise, so such a text is refused.
std::optional<QUrl> webURL(const QString &text);
