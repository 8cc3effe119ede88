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

} // namespace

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
    QStringList byline;
    if (!article.author.isEmpty()) {
        const auto topic = std::find_if(topics.cbegin(), topics.cend(),
            [&](const Topic &t) { return UnicodeText::equivalent(t.name, article.author); });
        byline.append(topic != topics.cend() ? topicLink(*topic) : escape(article.author));
    }
    const QString source = sourceLink(article.sourceURL, hostOf(QUrl(article.sourceURL)), u"source"_s);
    if (!source.isEmpty())
        byline.append(source);
    if (article.missingImages && *article.missingImages >= 1)
        byline.append(u"部分图片未保存"_s);

    QString html = "<header><h1>"_L1 + escape(article.title) + "</h1><p class=\"byline\">"_L1
        + byline.join(u" · "_s) + "</p></header>"_L1;
    html += discoverySources();

    QString summaryPart;
    if (!article.summary.isEmpty())
        summaryPart = u"<h2>摘要</h2><p>"_s + escape(article.summary) + "</p>"_L1;
    QString pointsPart;
    if (!article.points.isEmpty()) {
        pointsPart = u"<details><summary>主要观点</summary><ul>"_s;
        for (const QString &point : article.points)
            pointsPart += "<li>"_L1 + escape(point) + "</li>"_L1;
        pointsPart += "</ul></details>"_L1;
    }
    if (!summaryPart.isEmpty() || !pointsPart.isEmpty())
        html += "<aside class=\"summary\">"_L1 + summaryPart + pointsPart + "</aside>"_L1;
    return html;
}

QString ReaderDocument::discoverySources() const
{
    if (article.discoveries && !article.discoveries->isEmpty()) {
        QString items;
        for (const Discovery &discovery : *article.discoveries) {
            QString item;
            if (!discovery.author.isEmpty())
                item += "<h3>"_L1 + escape(discovery.author) + "</h3>"_L1;
            if (!discovery.commentary.isEmpty())
                item += "<p>"_L1 + escape(discovery.commentary) + "</p>"_L1;
            const QUrl url(discovery.url);
            item += sourceLink(discovery.url, hostOf(url) + url.path(QUrl::FullyEncoded), u"source"_s);
            if (!item.isEmpty())
                items += "<li>"_L1 + item + "</li>"_L1;
        }
        if (!items.isEmpty())
            return u"<aside class=\"summary\"><h2>发现来源</h2><ul class=\"discoveries\">"_s + items
                + "</ul></aside>"_L1;
    }

    const QString label = article.sharedBy.isEmpty() ? u"查看发现来源"_s : article.sharedBy + u" · 分享来源"_s;
    const QString sharer = sourceLink(article.discoveryURL, label, u"source"_s);
    if (!article.commentary.isEmpty()) {
        const QString heading = article.sharedBy.isEmpty() ? u"分享者评论"_s : article.sharedBy + u"的分享评论"_s;
        return "<aside class=\"summary\"><h2>"_L1 + escape(heading) + "</h2><p>"_L1 + escape(article.commentary)
            + "</p>"_L1 + sharer + "</aside>"_L1;
    }
    if (!sharer.isEmpty() && article.discoveryURL != article.sourceURL)
        return "<p class=\"byline discovery\">"_L1 + sharer + "</p>"_L1;
    return {};
}
