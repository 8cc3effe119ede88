#include "Share/SharedLink.h"

#include <QRegularExpression>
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
    if (!link.isValid())
        return false;
    const QString scheme = link.scheme().toLower();
    if (scheme != "https"_L1 && scheme != "http"_L1)
        return false;
    if (link.host().isEmpty())
        return false;
    if (!link.userName().isEmpty() || !link.password().isEmpty())
        return false;
    return text(link).toUtf8().size() <= maximumBytes;
}

QString SharedLink::text(const QUrl &link)
{
    return link.toString(QUrl::FullyEncoded);
}
