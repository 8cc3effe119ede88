#include "Share/SharedLink.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace {

QString searchedPrefix(const QString &text)
{
    // A grapheme never has fewer UTF-16 units than one, so a short text is taken whole at once.
    if (text.size() <= SharedLink::searchedCharacters)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype end = 0;
    while (count < SharedLink::searchedCharacters) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++count;
    }
    return text.left(end);
}

QString trimmed(const QString &match)
{
    static const QString closing = u"）】」』、！？.,;!"_s;
    qsizetype begin = 0;
    qsizetype end = match.size();
    while (begin < end && closing.contains(match.at(begin)))
        ++begin;
    while (end > begin && closing.contains(match.at(end - 1)))
        --end;
    return match.mid(begin, end - begin);
}

bool isWebAddress(const QUrl &link)
{
    if (!link.isValid())
        return false;
    const QString scheme = link.scheme().toLower();
    if (scheme != "https"_L1 && scheme != "http"_L1)
        return false;
    if (link.host().isEmpty())
        return false;
    return link.userName().isEmpty() && link.password().isEmpty();
}

// The address that the bytes of a URL attachment spell, taken as they are: every byte outside
// printable ASCII is percent-encoded, so bytes that are no UTF-8 still give one address (and the
// same one for the same bytes) instead of being replaced.
QUrl urlFromBytes(const QByteArray &bytes)
{
    static const QByteArray printable = [] {
        QByteArray characters;
        for (char c = 0x21; c < 0x7f; ++c)
            characters.append(c);
        return characters;
    }();
    return QUrl::fromEncoded(bytes.toPercentEncoding(printable), QUrl::TolerantMode);
}

// In the order they are asked of the attachments. A named array, not a braced list in the loop: the
// list's storage would have to live across the loads' suspensions.
constexpr SharedAttachment::Type receivedTypes[] = {SharedAttachment::Type::Url, SharedAttachment::Type::PlainText};

const QRegularExpression &linkPattern()
{
    // Unicode properties make \s cover every white space, the ideographic space U+3000 included.
    static const QRegularExpression links(u"https?://[^\\s<>\"，。；]+"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return links;
}

} // namespace

std::optional<QUrl> SharedLink::parse(const QString &text)
{
    if (!linkPattern().isValid())
        return std::nullopt;
    auto matches = linkPattern().globalMatch(searchedPrefix(text));
    while (matches.hasNext()) {
        const QUrl link(trimmed(matches.next().captured(0)), QUrl::TolerantMode);
        if (link.isValid() && valid(link))
            return link;
    }
    return std::nullopt;
}

QString SharedLink::decode(QByteArrayView data)
{
    // Only a byte-order mark names another encoding: guessing one from the bytes would turn some
    // UTF-8 texts into nonsense.
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(data);
    QStringDecoder decoder(marked.value_or(QStringConverter::Utf8), QStringDecoder::Flag::Stateless);
    return decoder.decode(data);
}

QCoro::Task<std::optional<QUrl>> SharedLink::receive(QList<SharedItem> items)
{
    QList<std::shared_ptr<SharedAttachment>> attachments;
    for (const SharedItem &item : items)
        attachments.append(item.attachments);

    // An attachment that offers both types is asked for its URL in the first pass and for its text
    // only once every attachment has been asked for a URL.
    for (const SharedAttachment::Type type : receivedTypes) {
        for (const std::shared_ptr<SharedAttachment> &attachment : attachments) {
            if (!attachment || !attachment->offers(type))
                continue;
            // One byte past the limit tells an attachment that is too large from one that fits,
            // without reading the rest of it.
            std::optional<QByteArray> data;
            try {
                data = co_await attachment->load(type, maximumAttachmentBytes + 1);
            } catch (...) {
                // A failed load counts as no data.
                data.reset();
            }
            if (!data || data->size() > maximumAttachmentBytes)
                continue;
            if (type == SharedAttachment::Type::Url) {
                const QUrl link = urlFromBytes(*data);
                if (valid(link))
                    co_return link;
            } else if (std::optional<QUrl> link = parse(decode(*data))) {
                co_return link;
            }
        }
    }

    for (const SharedItem &item : items) {
        if (!item.contentText)
            continue;
        if (std::optional<QUrl> link = parse(*item.contentText))
            co_return link;
    }
    co_return std::nullopt;
}

bool SharedLink::valid(const QUrl &link)
{
    return isWebAddress(link) && text(link).toUtf8().size() <= maximumBytes;
}

bool SharedLink::acceptable(const QString &text)
{
    // The length comes first, so the parser never sees an oversized text.
    return text.toUtf8().size() <= maximumBytes && isWebAddress(QUrl(text, QUrl::StrictMode));
}

std::optional<QString> SharedLink::fromFile(const QByteArray &content)
{
    QByteArrayView bytes(content);
    if (bytes.endsWith('\n'))
        bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || !acceptable(text))
        return std::nullopt;
    return text;
}

QString SharedLink::text(const QUrl &link)
{
    return link.toString(QUrl::FullyEncoded);
}
