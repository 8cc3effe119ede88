#include "UriList.h"

#include "Share/SharedLink.h"

#include <QRegularExpression>
#include <QStringConverter>

using namespace Qt::StringLiterals;

namespace {

// The lines of `text` that are not blank, trimmed.
QList<QByteArray> filledLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

bool isComment(const QByteArray &line)
{
    return line.startsWith('#');
}

} // namespace

QByteArray UriList::utf8(const QByteArray &data)
{
    const auto encoding = QStringConverter::encodingForData(data).value_or(QStringConverter::Utf8);
    if (encoding != QStringConverter::Utf8)
        return SharedLink::decode(data).toUtf8();
    // The mark some editors write first is no part of the first line: kept, it hides a comment
    // there, and an address there is no address.
    static constexpr QByteArrayView mark = "\xef\xbb\xbf";
    return data.startsWith(mark) ? data.sliced(mark.size()) : data;
}

QList<QByteArray> UriList::addresses(const QByteArray &list)
{
    QList<QByteArray> addresses;
    for (const QByteArray &line : filledLines(list)) {
        if (!isComment(line))
            addresses.append(line);
    }
    return addresses;
}

bool UriList::looksLikeOne(const QByteArray &text)
{
    // Unicode properties make \S leave out every white space, the ideographic space U+3000 too.
    static const QRegularExpression address(
        u"^[A-Za-z][A-Za-z0-9+.-]*:\\S+$"_s, QRegularExpression::UseUnicodePropertiesOption);
    bool anyAddress = false;
    bool anyComment = false;
    for (const QByteArray &line : filledLines(text)) {
        if (isComment(line)) {
            anyComment = true;
            continue;
        }
        if (!address.match(QString::fromUtf8(line)).hasMatch())
            return false;
        anyAddress = true;
    }
    return anyAddress && anyComment;
}
