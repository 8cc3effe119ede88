// The reader page's markup helpers and its front matter.
#include "Reader/ReaderDocument.h"

#include "Core/UnicodeText.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString topicAnchor(const Topic &topic, const QString &escapedLabel)
{
    return "<a href=\"#knowledge\" data-topic=\""_L1 + ReaderDocument::escape(topic.id) + "\">"_L1 + escapedLabel
        + "</a>"_L1;
}

// A literal pattern. Only ASCII punctuation needs a backslash; other characters (surrogate pairs
// included) stay as they are, so the pattern remains valid UTF-16.
QString literalPattern(const QString &text)
{
    QString pattern;
    pattern.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || u == u'_' || u >= 0x80;
        if (u == 0)
            pattern += "\\x{0}"_L1;
        else if (plain)
            pattern += c;
        else
            pattern += u'\\' + QString(c);
    }
    return pattern;
}

QString hostOf(const QUrl &url)
{
    return url.host(QUrl::FullyEncoded);
}

// A text of the front matter longer than this many user-perceived characters is shown shortened:
// the engine lays a long text out again and again while it parses it, and a title or summary of
// megabytes never comes up. All of the front matter together gets the second limit; what goes
// beyond it is shortened further or, in a list, left out.
constexpr qsizetype fieldCharacters = 20000;
constexpr qsizetype frontMatterCharacters = 100000;

const QString ellipsis = u"…"_s;

} // namespace

// Writes the texts of the front matter, each shortened where it is too long, and counts what the
// page lays out of them. A shortened text is followed by a button that copies all of it: the page
// shows less, but the article keeps it and nothing is out of reach.
class ReaderDocument::Fields
{
public:
    struct Piece {
        // The text as shown, escaped, and the copy button that goes after it ("" for a whole text).
        QString text;
        QString html;
        QString copy;
        bool whole = true;
    };

    // `field` names the text for fieldText(); "" for a label that only leads somewhere (a link),
    // which gets no button.
    Piece take(const QString &text, const QString &field = {}, const QString &name = {})
    {
        const qsizetype allowed = std::min(fieldCharacters, m_room);
        if (text.size() <= allowed) {
            m_room -= text.size();
            laidOut += text.size();
            return Piece {text, ReaderDocument::escape(text), {}, true};
        }
        const UnicodeText::ClusterSpan span = UnicodeText::firstGraphemes(text, 0, allowed);
        if (!span.more) {
            m_room -= std::min(m_room, span.index);
            laidOut += span.index;
            return Piece {text, ReaderDocument::escape(text), {}, true};
        }
        m_room -= std::min(m_room, span.index);
        laidOut += span.index + 1;
        const QString shown = text.first(span.index) + ellipsis;
        return Piece {shown, ReaderDocument::escape(shown), copyButton(field, name), false};
    }

    bool exhausted() const { return m_room <= 0; }

    // The line that stands for the items of a list left out.
    QString leftOut(qsizetype count, const QString &what, const QString &field, const QString &name)
    {
        laidOut += 16;
        return u"另有 %1 %2未显示"_s.arg(count).arg(what) + copyButton(field, name);
    }

    static QString copyButton(const QString &field, const QString &name)
    {
        if (field.isEmpty())
            return {};
        return "<button type=\"button\" class=\"field-copy\" data-copy=\""_L1 + field + u"\" aria-label=\"复制完整"_s
            + name + u"\">复制全文</button>"_s;
    }

    qint64 laidOut = 0;

private:
    qsizetype m_room = frontMatterCharacters;
};

QString ReaderDocument::escape(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&': out += "&amp;"_L1; break;
        case u'<': out += "&lt;"_L1; break;
        case u'>': out += "&gt;"_L1; break;
        case u'"': out += "&quot;"_L1; break;
        case u'\'': out += "&#39;"_L1; break;
        // The parser turns a raw carriage return into a line feed; a reference survives as itself,
        // so the page keeps the scalars its offsets count.
        case u'\r': out += "&#13;"_L1; break;
        // The parser drops a raw U+0000 and turns every reference to it into U+FFFD; writing that
        // keeps one scalar in place of one scalar, so later offsets still line up.
        case u'\0': out += "&#65533;"_L1; break;
        default:
            if (!c.isSurrogate()) {
                out += c;
            } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                out += c;
                out += text[++i];
            } else {
                // A lone surrogate has no UTF-8 form, and the page's bytes would hold "?" for it, a
                // character of its own: U+FFFD keeps one scalar for one, as the text helpers count.
                out += QChar(QChar::ReplacementCharacter);
            }
        }
    }
    return out;
}

QString ReaderDocument::topicLink(const Topic &topic)
{
    return topicAnchor(topic, escape(topic.name));
}

QString ReaderDocument::linkedText(const QString &text, const QList<Topic> &topics)
{
    // Names are compared in NFC, like the text; the longest name wins where names overlap.
    QList<QString> names;
    for (const Topic &topic : topics) {
        const QString name = UnicodeText::nfc(topic.name);
        if (!name.isEmpty())
            names.append(name);
    }
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return UnicodeText::graphemeCount(a) > UnicodeText::graphemeCount(b);
    });
    if (names.isEmpty())
        return escape(text);

    QStringList alternatives;
    for (const QString &name : names)
        alternatives.append(literalPattern(name));
    const QRegularExpression expression(alternatives.join(u'|'));
    if (!expression.isValid())
        return escape(text);

    QString out;
    qsizetype last = 0;
    auto matches = expression.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype from = match.capturedStart();
        const qsizetype to = match.capturedEnd();
        if (from < last || to <= from || to > text.size())
            continue;
        const QString matched = text.sliced(from, to - from);
        const auto topic = std::find_if(topics.cbegin(), topics.cend(),
            [&](const Topic &t) { return UnicodeText::nfc(t.name) == matched; });
        if (topic == topics.cend())
            continue;
        // The link shows the matched characters, which are the name, so the page text stays the
        // block text.
        out += escape(text.sliced(last, from - last)) + topicAnchor(*topic, escape(matched));
        last = to;
    }
    out += escape(text.sliced(last));
    return out;
}

QString ReaderDocument::sourceLink(const QString &address, const QString &label, const QString &className)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != "http"_L1 && scheme != "https"_L1)
        return {};
    return "<a class=\""_L1 + className + "\" href=\""_L1 + escape(url.toString(QUrl::FullyEncoded)) + "\">"_L1
        + escape(label) + "</a>"_L1;
}

QString ReaderDocument::frontMatter() const
{
    Fields fields;
    return frontMatter(fields);
}

qint64 ReaderDocument::frontMatterSize() const
{
    Fields fields;
    frontMatter(fields);
    return fields.laidOut;
}

QString ReaderDocument::frontMatter(Fields &fields) const
{
    const Fields::Piece title = fields.take(article.title, u"title"_s, u"标题"_s);
    QStringList byline;
    QString bylineCopy;
    if (!article.author.isEmpty()) {
        const Fields::Piece author = fields.take(article.author, u"author"_s, u"作者"_s);
        // Topic names are short: an author shown shortened is no topic's name.
        const auto topic = !author.whole ? topics.cend() : std::find_if(topics.cbegin(), topics.cend(),
            [&](const Topic &t) { return UnicodeText::equivalent(t.name, article.author); });
        byline.append(topic != topics.cend() ? topicLink(*topic) : author.html);
        bylineCopy = author.copy;
    }
    const QUrl sourceURL(article.sourceURL);
    const QString source = sourceLink(article.sourceURL, fields.take(hostOf(sourceURL)).text, u"source"_s);
    if (!source.isEmpty())
        byline.append(source);
    if (article.missingImages && *article.missingImages >= 1)
        byline.append(u"部分图片未保存"_s);

    QString html = "<header><h1>"_L1 + title.html + "</h1>"_L1 + title.copy + "<p class=\"byline\">"_L1
        + byline.join(u" · "_s) + bylineCopy + "</p></header>"_L1;
    html += discoverySources(fields);

    QString summaryPart;
    if (!article.summary.isEmpty()) {
        const Fields::Piece summary = fields.take(article.summary, u"summary"_s, u"摘要"_s);
        summaryPart = u"<h2>摘要</h2><p>"_s + summary.html + "</p>"_L1 + summary.copy;
    }
    QString pointsPart;
    if (!article.points.isEmpty()) {
        pointsPart = u"<details><summary>主要观点</summary><ul>"_s;
        for (qsizetype i = 0; i < article.points.size(); ++i) {
            if (fields.exhausted()) {
                pointsPart += "<li>"_L1
                    + fields.leftOut(article.points.size() - i, u"条观点"_s, u"points"_s, u"的全部观点"_s) + "</li>"_L1;
                break;
            }
            const Fields::Piece point = fields.take(article.points[i], u"point-%1"_s.arg(i), u"观点"_s);
            pointsPart += "<li>"_L1 + point.html + point.copy + "</li>"_L1;
        }
        pointsPart += "</ul></details>"_L1;
    }
    if (!summaryPart.isEmpty() || !pointsPart.isEmpty())
        html += "<aside class=\"summary\">"_L1 + summaryPart + pointsPart + "</aside>"_L1;
    return html;
}

QString ReaderDocument::discoverySources() const
{
    Fields fields;
    return discoverySources(fields);
}

QString ReaderDocument::discoverySources(Fields &fields) const
{
    if (article.discoveries && !article.discoveries->isEmpty()) {
        QString items;
        const QList<Discovery> &discoveries = *article.discoveries;
        for (qsizetype i = 0; i < discoveries.size(); ++i) {
            if (fields.exhausted()) {
                items += "<li>"_L1
                    + fields.leftOut(discoveries.size() - i, u"个发现来源"_s, u"discoveries"_s, u"的全部发现来源"_s)
                    + "</li>"_L1;
                break;
            }
            const Discovery &discovery = discoveries[i];
            QString item;
            if (!discovery.author.isEmpty()) {
                const Fields::Piece author = fields.take(discovery.author, u"discovery-%1-author"_s.arg(i), u"发现者"_s);
                item += "<h3>"_L1 + author.html + "</h3>"_L1 + author.copy;
            }
            if (!discovery.commentary.isEmpty()) {
                const Fields::Piece commentary =
                    fields.take(discovery.commentary, u"discovery-%1-commentary"_s.arg(i), u"发现评论"_s);
                item += "<p>"_L1 + commentary.html + "</p>"_L1 + commentary.copy;
            }
            const QUrl url(discovery.url);
            item += sourceLink(discovery.url, fields.take(hostOf(url) + url.path(QUrl::FullyEncoded)).text, u"source"_s);
            if (!item.isEmpty())
                items += "<li>"_L1 + item + "</li>"_L1;
        }
        if (!items.isEmpty())
            return u"<aside class=\"summary\"><h2>发现来源</h2><ul class=\"discoveries\">"_s + items
                + "</ul></aside>"_L1;
    }

    const Fields::Piece sharedBy = fields.take(article.sharedBy, u"shared-by"_s, u"分享者"_s);
    const QString label = article.sharedBy.isEmpty() ? u"查看发现来源"_s : sharedBy.text + u" · 分享来源"_s;
    const QString sharer = sourceLink(article.discoveryURL, label, u"source"_s);
    if (!article.commentary.isEmpty()) {
        const QString heading = article.sharedBy.isEmpty() ? u"分享者评论"_s : sharedBy.text + u"的分享评论"_s;
        const Fields::Piece commentary = fields.take(article.commentary, u"commentary"_s, u"分享评论"_s);
        return "<aside class=\"summary\"><h2>"_L1 + escape(heading) + "</h2>"_L1 + sharedBy.copy + "<p>"_L1
            + commentary.html + "</p>"_L1 + commentary.copy + sharer + "</aside>"_L1;
    }
    if (!sharer.isEmpty() && article.discoveryURL != article.sourceURL)
        return "<p class=\"byline discovery\">"_L1 + sharer + sharedBy.copy + "</p>"_L1;
    return {};
}

std::optional<QString> ReaderDocument::fieldText(const QString &field) const
{
    if (field == "title"_L1)
        return article.title;
    if (field == "author"_L1)
        return article.author;
    if (field == "summary"_L1)
        return article.summary;
    if (field == "commentary"_L1)
        return article.commentary;
    if (field == "shared-by"_L1)
        return article.sharedBy;
    if (field == "points"_L1)
        return QStringList(article.points).join(u'\n');
    const QList<Discovery> discoveries = article.discoveries.value_or(QList<Discovery> {});
    if (field == "discoveries"_L1) {
        QStringList items;
        for (const Discovery &discovery : discoveries) {
            QStringList lines;
            for (const QString &line : {discovery.author, discovery.commentary, discovery.url})
                if (!line.isEmpty())
                    lines.append(line);
            items.append(lines.join(u'\n'));
        }
        return items.join(u"\n\n"_s);
    }
    static const QRegularExpression numbered(u"^(point|discovery)-(\\d{1,9})(?:-(author|commentary))?$"_s);
    const QRegularExpressionMatch match = numbered.match(field);
    if (!match.hasMatch())
        return std::nullopt;
    const qsizetype index = match.captured(2).toLongLong();
    if (match.captured(1) == "point"_L1 && match.captured(3).isEmpty())
        return index < article.points.size() ? std::optional(article.points[index]) : std::nullopt;
    if (match.captured(1) == "discovery"_L1 && !match.captured(3).isEmpty() && index < discoveries.size())
        return match.captured(3) == "author"_L1 ? discoveries[index].author : discoveries[index].commentary;
    return std::nullopt;
}
