#pragma once

#include <QByteArray>
#include <QList>

// A URI list (RFC 2483): one address per line, lines starting with "#" are comments. Its comments
// may well hold addresses, which must never be taken for the list's links; and a list does not
// always say what it is (no name pattern on Debian, no name at all on standard input).
class UriList
{
public:
    // The bytes of shared text as UTF-8, without a byte-order mark: a text in UTF-16 or UTF-32
    // (with its mark) converted, any other kept as it is.
    static QByteArray utf8(const QByteArray &data);
    // The address lines of the UTF-8 `list`: every line (ending in LF or CR LF) that is neither
    // blank nor a comment, trimmed.
    static QList<QByteArray> addresses(const QByteArray &list);
    // Whether the UTF-8 `text` has the form of a URI list with comments: at least one comment and
    // one address, and every line that is not blank either a comment or one address (a scheme, a
    // colon, no white space). Without a comment a list reads the same as a text, where a link
    // may end in punctuation of the sentence around it.
    static bool looksLikeOne(const QByteArray &text);
};
