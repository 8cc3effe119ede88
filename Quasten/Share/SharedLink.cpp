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

} // namespace

std::optional<QUrl> SharedLink::parse(const QString &text)
{
    // Unicode properties make \s cover every white space, the ideographic space U+3000 included.
    static const QRegularExpression links(u"https?://[^\\s<>\"，。；]+"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!links.isValid())
        return std::nullopt;

    auto matches = links.globalMatch(searchedPrefix(text));
    while (matches.hasNext()) {
        const QUrl link(trimmed(matches.next().captured(0)), QUrl::TolerantMode);
        if (link.isValid() && valid(link))
            return link;
    }
    return std::nullopt;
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
