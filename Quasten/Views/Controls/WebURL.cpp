/*
 * Parses the text tolerantly, then returns the URL if it is valid, names a host and uses http or
 * https.
 */
#include "Views/Controls/WebURL.h"

using namespace Qt::StringLiterals;

std::optional<QUrl> webURL(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host(QUrl::FullyEncoded).isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != "http"_L1 && scheme != "https"_L1)
        return std::nullopt;
    return url;
}
