#pragma once

#include "Share/SharedAttachment.h"

#include <QByteArray>
#include <QList>

#include <memory>

// The attachments of a file handed over by name, read as the file is now. Only the two kinds of
// content a shared link may come in are read: a URI list gives one URL per address line, a plain
// text file its text. Any other file, text formats such as HTML, XML or CSS included (their
// addresses are a page's style sheets and scripts, not what the user shares), gives nothing.
class SharedFile
{
public:
    // `path` as the file system spells it: a name need not be UTF-8. Only a regular file is read,
    // and only as far as a shared attachment may go (SharedLink::maximumAttachmentBytes and one
    // byte more, which marks it as too large). It is opened without blocking, so a FIFO or a
    // device in its place is passed over at once.
    static QList<std::shared_ptr<SharedAttachment>> attachments(const QByteArray &path);
};
