#pragma once

#include "Library/Article.h"
#include "Library/ReadingProgress.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <optional>

// How lists, cards and pages speak of an article, the same everywhere. Lengths shown count
// grapheme clusters.
namespace ArticlePresentation {

// The host of `sourceURL` as the link writes it, lower-cased (Unicode or punycode as written),
// else `sourceURL` itself.
QString sourceHost(const Article &article);
// `title`, else `sourceHost`.
QString displayTitle(const Article &article);
// Author and host, the empty ones left out, joined by " · ".
QString byline(const Article &article);
// Author and the display title shortened to 18 characters.
QString shortSource(const Article &article);
// `createdAt` as "YYYY-MM-DDTHH:MM:SS[.fraction]" followed by "Z" or "±hhmm"; none otherwise.
std::optional<QDateTime> captureDate(const Article &article);
// `captureDate` relative to now ("3小时前", "昨天"), counted in the local zone.
std::optional<QString> captureTime(const Article &article);
std::optional<QString> captureTime(const Article &article, const QDateTime &now, const QTimeZone &zone);
QString statusLabel(const Article &article);
// The index in `blocks` of the progress's block, when the progress is of this article's version.
std::optional<qsizetype> resumeIndex(const Article &article, const std::optional<ReadingProgress> &progress);
QString resumeLabel(const Article &article, const std::optional<ReadingProgress> &progress);
// The share read, 0 to 1, at the progress's position; the finished mark plays no part.
double fractionRead(const Article &article, const std::optional<ReadingProgress> &progress);
// File addresses of the cover and the picture blocks, in that order.
QList<QUrl> localArtwork(const Article &article);

} // namespace ArticlePresentation
