#pragma once

#include "Share/SharedAttachment.h"

#include <QList>
#include <QString>

#include <memory>

// The attachments of a file handed over by name, read as the file is now: a URI list gives one
// URL per address line, any other text file its text, anything else nothing.
class SharedFile
{
public:
    // Only a regular file is read, and only as far as a shared attachment may go
    // (SharedLink::maximumAttachmentBytes and one byte more, which marks it as too large). It is
    // opened without blocking, so a FIFO or a device in its place is passed over at once.
    static QList<std::shared_ptr<SharedAttachment>> attachments(const QString &path);
};
