#pragma once

#include "Share/SharedItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

// The rules for web links handed over by other programs, shared by the application, its
// single-instance receiver and the share helper, so that all of them accept exactly the same links.
class SharedLink
{
public:
    // The longest acceptable link, in UTF-8 bytes of its text form.
    static constexpr qsizetype maximumBytes = 8192;
    // How much of a shared text is searched, in user-perceived characters.
    static constexpr qsizetype searchedCharacters = 32768;
    // The most data of one shared attachment that is looked at; an attachment with more is passed
    // over.
    static constexpr qsizetype maximumAttachmentBytes = 131072;

    // The first acceptable http or https link in `text`, with closing punctuation that belongs to
    // the surrounding sentence trimmed off.
    static std::optional<QUrl> parse(const QString &text);
    // http or https, a host, no user name or password, and a text form of at most maximumBytes.
    static bool valid(const QUrl &link);
    // The link's text form, as written into link files and handed to the capture queue.
    static QString text(const QUrl &link);

    // The text of shared plain-text data: UTF-16 or UTF-32 where a byte-order mark says so (a text
    // saved by an editor on another system), else UTF-8; invalid sequences become U+FFFD.
    static QString decode(QByteArrayView data);

    // The first link in the items another program shares: every attachment's URL first, then every
    // attachment's text (decode()), then the items' own texts. Attachments are asked one at a time, never
    // together, and none is read past maximumAttachmentBytes + 1 bytes. Never fails: an attachment
    // that cannot be read counts as empty.
    static QCoro::Task<std::optional<QUrl>> receive(QList<SharedItem> items);

    // Whether `text`, exactly as it stands, is a link the capture queue takes: at most maximumBytes
    // of UTF-8, an address in strict form (no spaces, no control characters), http or https, a
    // host, no user name or password. The share inbox imports by the same rule, so a file it hands
    // on is never refused by the queue.
    static bool acceptable(const QString &text);
    // The link a link file holds: its UTF-8 text less one final line end (what `echo` writes after
    // it), when that is acceptable(); none otherwise.
    static std::optional<QString> fromFile(const QByteArray &content);
};
