#include "SharedFile.h"

#include "BytesAttachment.h"

#include "Share/RegularFile.h"
#include "Share/SharedLink.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

#include <fcntl.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype readLimit = SharedLink::maximumAttachmentBytes + 1;

// The head of a regular file, up to one byte past the limit; none when `path` is no regular file
// or cannot be read.
std::optional<QByteArray> head(const QString &path)
{
    QByteArray bytes;
    bool oversized = false;
    int error = 0;
    if (RegularFile::readHead(AT_FDCWD, QFile::encodeName(path), readLimit, true, bytes, oversized, error)
        != RegularFile::Read::Done)
        return std::nullopt;
    return bytes;
}

// The address lines of a URI list (RFC 2483): lines end in CR LF or LF; "#" starts a comment.
QList<QByteArray> addressLines(const QByteArray &list)
{
    QList<QByteArray> lines;
    for (QByteArray line : list.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            lines.append(line);
    }
    return lines;
}

} // namespace

QList<std::shared_ptr<SharedAttachment>> SharedFile::attachments(const QString &path)
{
    const std::optional<QByteArray> bytes = head(path);
    if (!bytes)
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(path, *bytes);
    const bool oversized = bytes->size() > SharedLink::maximumAttachmentBytes;

    // Not every MIME database types a URI list (Debian's has no name pattern for it), so its name
    // counts as well: its comments must never be taken for links.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool uriList = type.inherits(u"text/uri-list"_s) || suffix == "uri"_L1 || suffix == "uris"_L1;

    QList<std::shared_ptr<SharedAttachment>> attachments;
    if (uriList) {
        // A list cut off at the limit may end in half an address: the whole list is too large,
        // and handed on as such.
        if (oversized)
            return {std::make_shared<BytesAttachment>(SharedAttachment::Type::Url, *bytes)};
        for (const QByteArray &line : addressLines(*bytes))
            attachments.append(std::make_shared<BytesAttachment>(SharedAttachment::Type::Url, line));
    } else if (type.name().startsWith("text/"_L1)) {
        attachments.append(std::make_shared<BytesAttachment>(SharedAttachment::Type::PlainText, *bytes));
    }
    return attachments;
}
