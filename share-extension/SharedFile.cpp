#include "SharedFile.h"

#include "BytesAttachment.h"
#include "UriList.h"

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
std::optional<QByteArray> head(const QByteArray &path)
{
    QByteArray bytes;
    bool oversized = false;
    int error = 0;
    if (RegularFile::readHead(AT_FDCWD, path, readLimit, true, bytes, oversized, error) != RegularFile::Read::Done)
        return std::nullopt;
    return bytes;
}

} // namespace

QList<std::shared_ptr<SharedAttachment>> SharedFile::attachments(const QByteArray &path)
{
    const std::optional<QByteArray> bytes = head(path);
    if (!bytes)
        return {};
    const bool oversized = bytes->size() > SharedLink::maximumAttachmentBytes;
    // The name only serves the type's name patterns, which are all text: a name that is no UTF-8
    // matches none of them less well than any other.
    const QString name = QFile::decodeName(path);

    // A text in UTF-16 or UTF-32 is typed by what it says, not by its bytes, which would look like
    // no text at all.
    const QByteArray utf8 = UriList::utf8(*bytes);
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(name, utf8);

    // Not every MIME database types a URI list (Debian's has no name pattern for it), so its name
    // counts as well; and a plain text in the form of one is one. Its comments are never links.
    const QString suffix = QFileInfo(name).suffix().toLower();
    const bool named = type.inherits(u"text/uri-list"_s) || suffix == "uri"_L1 || suffix == "uris"_L1;
    // Exactly plain text: HTML, CSS, XML and the like all inherit text/plain in the MIME database.
    const bool plain = type.name() == "text/plain"_L1;
    const bool uriList = named || (plain && !oversized && UriList::looksLikeOne(utf8));

    QList<std::shared_ptr<SharedAttachment>> attachments;
    if (uriList) {
        // A list cut off at the limit may end in half an address: the whole list is too large,
        // and handed on as such.
        if (oversized)
            return {std::make_shared<BytesAttachment>(SharedAttachment::Type::Url, *bytes)};
        for (const QByteArray &line : UriList::addresses(utf8))
            attachments.append(std::make_shared<BytesAttachment>(SharedAttachment::Type::Url, line));
    } else if (plain) {
        attachments.append(std::make_shared<BytesAttachment>(SharedAttachment::Type::PlainText, *bytes));
    }
    return attachments;
}
