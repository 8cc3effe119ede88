#pragma once

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <optional>

// One piece of content another program shares, offered in one or more types. What stands behind
// it (bytes already at hand, a file, a pipe) is the source's business; the share helper only asks
// for the data of one type at a time.
class SharedAttachment
{
public:
    enum class Type {
        // A web address, as the bytes of its text.
        Url,
        // UTF-8 text.
        PlainText,
    };

    virtual ~SharedAttachment();

    virtual bool offers(Type type) const = 0;
    // The data of `type`, at most `limit` bytes of it: a source with more stops reading there, so a
    // huge file or an endless pipe costs no more than `limit` bytes. None when the data cannot be
    // had; a load may also throw, which counts the same.
    virtual QCoro::Task<std::optional<QByteArray>> load(Type type, qsizetype limit) = 0;
};
