/*
 * Builds the reader page's HTML from an article's blocks. renderAround writes all of it but the
 * starting position: a head that stops inside the body tag and a tail that goes on from there.
 * render joins the two around startAttributes, so a split page can take another start without
 * being built again. section writes one block and enters its picture in the page's table, the one
 * that picture requests are later looked up in. Block text is put in NFC before it is cut,
 * searched or counted, so that offsets agree across these steps.
 */
#include "Reader/ReaderDocument.h"

#include "Core/UnicodeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Offsets are 64-bit and come from the library; a sum must not wrap around.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // A sum overflows only when both numbers have the same sign, so the sign of b tells which end
    // to stop at: the maximum plus 5 stays the maximum.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// Gives the element for headings, quotes and code. Any other kind gives an empty string, which
// section() turns into a paragraph.
QString headingTag(const QString &kind)
{
    static const QMap<QString, QString> tags {
        {u"heading"_s, u"h2"_s}, {u"heading1"_s, u"h2"_s}, {u"heading2"_s, u"h2"_s}, {u"h1"_s, u"h2"_s},
        {u"h2"_s, u"h2"_s}, {u"heading3"_s, u"h3"_s}, {u"h3"_s, u"h3"_s}, {u"heading4"_s, u"h4"_s},
        {u"h4"_s, u"h4"_s}, {u"heading5"_s, u"h5"_s}, {u"h5"_s, u"h5"_s}, {u"heading6"_s, u"h6"_s},
        {u"h6"_s, u"h6"_s}, {u"quote"_s, u"blockquote"_s}, {u"blockquote"_s, u"blockquote"_s},
        {u"code"_s, u"pre"_s}};
    return tags.value(kind);
}

bool mentionsBlock(const QList<Evidence> &records, const Article &article, const QString &blockId)
{
    // All three ids must match: a record made for another version of the article does not count,
    // even if it names the same block id.
    return std::any_of(records.cbegin(), records.cend(), [&](const Evidence &e) {
        return e.articleId == article.id && e.versionId == article.versionId && e.blockId == blockId;
    });
}

// The longest alternative text of a picture, in user-perceived characters.
constexpr qsizetype altCharacters = 200;

// If ids repeat, the first block wins. The pointer leads into the list and holds only while the
// list is unchanged.
const ArticleBlock *firstBlock(const QList<ArticleBlock> &blocks, const QString &id)
{
    const auto it = std::find_if(blocks.cbegin(), blocks.cend(), [&](const ArticleBlock &b) { return b.id == id; });
    return it == blocks.cend() ? nullptr : &*it;
}

} // namespace

QString ReaderDocument::sizeText(double size)
{
    // Callers clamp the size; a value that is not a number cannot be written as CSS at all.
    if (!std::isfinite(size))
        size = 18.0;
    // Fixed notation with the fewest digits that keep the value: 17.5 stays "17.5", while 18
    // becomes "18" and then "18.0" below.
    QString text = QString::number(size, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.'))
        text += ".0"_L1;
    return text;
}

QString ReaderDocument::securityPolicy()
{
    // Scripts have no source listed and so fall under 'none'. Inline styles must be allowed
    // because the style sheet and the reading size are written into the page itself. base-uri and
    // form-action do not fall back to default-src, so they are named separately.
    return u"default-src 'none'; img-src reading-image:; style-src 'unsafe-inline'; base-uri 'none'; "
           "form-action 'none'"_s;
}

QString ReaderDocument::styleSheet()
{
    // Read once, on the first call. If the resource cannot be opened, the empty sheet is kept for
    // the rest of the run.
    static const QString sheet = [] {
        QFile file(u":/reader/reader.css"_s);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return sheet;
}

QString ReaderDocument::pictureFile(const QString &assetURL, const QString &folder)
{
    if (folder.isEmpty() || assetURL.isEmpty())
        return {};
    const QUrl url(assetURL);
    if (!url.isValid() || url.scheme().compare("file"_L1, Qt::CaseInsensitive) != 0 || !url.host().isEmpty())
        return {};
    const QString local = url.toLocalFile();
    if (local.isEmpty() || !QDir::isAbsolutePath(local))
        return {};
    // The canonical path of a folder that does not exist is empty, so such a folder yields no
    // pictures.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return {};
    // Resolve the folder part first (dot segments, symbolic links), then the file itself if it is
    // already there: a link inside the folder that points elsewhere is outside too.
    const QFileInfo given(local);
    const QString name = given.fileName();
    if (name.isEmpty() || name == "."_L1 || name == ".."_L1)
        return {};
    const QString parent = QFileInfo(given.absolutePath()).canonicalFilePath();
    if (parent != root)
        return {};
    const QFileInfo candidate(parent + u'/' + name);
    // A link whose target is missing also reports that it does not exist. The isSymLink test keeps
    // it from passing as a file still to come; its canonical path is empty, so it is refused
    // below.
    if (!candidate.isSymLink() && !candidate.exists())
        return candidate.filePath(); // not downloaded yet; serving checks it again
    const QString resolved = candidate.canonicalFilePath();
    if (resolved.isEmpty() || QFileInfo(resolved).absolutePath() != root)
        return {};
    return resolved;
}

// Keeps the order of topics and lists a topic once however many records point to the block. Claims
// are searched only if the topic's own evidence and mentions do not name it.
QList<Topic> ReaderDocument::relatedTopics(const ArticleBlock &block) const
{
    QList<Topic> related;
    for (const Topic &topic : topics) {
        bool found = mentionsBlock(topic.evidence, article, block.id) || mentionsBlock(topic.mentions, article, block.id);
        for (qsizetype c = 0; !found && c < topic.claims.size(); ++c)
            found = mentionsBlock(topic.claims[c].evidence, article, block.id);
        if (found)
            related.append(topic);
    }
    return related;
}

QString ReaderDocument::section(qsizetype index, QMap<QString, QString> &pictures) const
{
    const ArticleBlock &block = blocks[index];
    const QList<Topic> related = relatedTopics(block);
    const QString text = UnicodeText::nfc(block.text);

    QString element;
    if (block.kind == "image"_L1) {
        QString picture;
        const QString file = pictureFile(block.assetURL, pictureFolder);
        // The rest of a caption too long for one page comes without the picture, which went with
        // the caption's beginning.
        const bool rest = fragmentStarts.value(block.id, 0) > 0;
        if (rest) {
            picture.clear();
        } else if (file.isEmpty()) {
            picture = u"<div class=\"missing-image\">图片暂不可用</div>"_s;
        } else {
            // The index is unique within the page even where block ids repeat, so two pictures
            // cannot take each other's entry.
            const QString key = QString::number(index);
            pictures.insert(key, file);
            // A screen reader reads the alternative text at once and whole: a long caption is read
            // as the caption, and the picture names only its beginning.
            const UnicodeText::ClusterSpan alt = UnicodeText::firstGraphemes(text, 0, altCharacters);
            const QString altText = alt.more ? text.first(alt.index) + u"…"_s : text;
            picture = "<img src=\"reading-image://cache/"_L1 + key + "\" alt=\""_L1 + escape(altText) + u'"';
            // Both sizes must be known; with them the browser can reserve the space before the
            // picture arrives, and the text below does not jump.
            if (block.width >= 1 && block.height >= 1)
                picture += " width=\""_L1 + QString::number(block.width) + "\" height=\""_L1
                    + QString::number(block.height) + u'"';
            picture += u'>';
        }
        element = "<figure>"_L1 + picture + "<figcaption data-text>"_L1 + linkedText(text, related)
            + "</figcaption></figure>"_L1;
    } else if (block.kind == "list"_L1 || block.kind == "ordered-list"_L1 || block.kind == "unordered-list"_L1) {
        const QString tag = block.kind == "ordered-list"_L1 ? u"ol"_s : u"ul"_s;
        QStringList items;
        for (const QString &line : text.split(u'\n'))
            items.append("<li>"_L1 + linkedText(line, related) + "</li>"_L1);
        // The line feeds removed by the split return between the items, so in "ab\ncd" the "c"
        // still stands at offset 3. An empty line becomes an empty item.
        element = u'<' + tag + " data-text>"_L1 + items.join(u'\n') + "</"_L1 + tag + u'>';
    } else {
        QString tag = headingTag(block.kind);
        if (tag.isEmpty())
            tag = u"p"_s;
        // The parser drops one line feed right after <pre>; this one absorbs that, so a code block
        // that starts with a line feed keeps it.
        const QString lead = tag == "pre"_L1 ? u"\n"_s : QString();
        element = u'<' + tag + " data-text>"_L1 + lead + linkedText(text, related) + "</"_L1 + tag + u'>';
    }

    QString source;
    if (block.sourceURL != article.sourceURL)
        source = sourceLink(block.sourceURL, u"查看此段出处"_s, u"block-source"_s);

    QStringList unnamed;
    for (const Topic &topic : related) {
        const QString name = UnicodeText::nfc(topic.name);
        // Every string contains the empty string, so a topic without a name would lose its link if
        // that were not tested first.
        if (name.isEmpty() || !text.contains(name))
            unnamed.append(topicLink(topic));
    }
    const QString topicsLine =
        unnamed.isEmpty() ? QString() : u"<p class=\"block-source\">相关知识 "_s + unnamed.join(u' ') + "</p>"_L1;

    return "<section data-block=\""_L1 + escape(block.id) + "\">"_L1 + element + source + topicsLine + "</section>"_L1;
}

// Cuts each highlight down to the part of its block that is shown and counts it from the start of
// that part. With a fragment starting at 100 and 50 long, a highlight at 90 with a quote of 30
// gives lo 100 and hi 120: the mark gets offset 0 and the quote's scalars 10 to 29.
QString ReaderDocument::marksJson() const
{
    QJsonArray marks;
    if (article.personal) {
        for (const Highlight &highlight : article.personal->highlights) {
            const ArticleBlock *block = firstBlock(blocks, highlight.blockId);
            if (!block)
                continue;
            const qint64 start = fragmentStarts.value(highlight.blockId, 0);
            const qint64 quoteLength = UnicodeText::scalarCount(highlight.quote);
            const qint64 blockLength = UnicodeText::scalarCount(UnicodeText::nfc(block->text));
            const qint64 lo = std::max(highlight.offset, start);
            const qint64 hi = std::min(saturatingAdd(highlight.offset, quoteLength), saturatingAdd(start, blockLength));
            // Also skips an empty quote and a highlight that ends exactly where the fragment
            // begins.
            if (lo >= hi)
                continue;
            QJsonObject mark;
            mark.insert("block"_L1, highlight.blockId);
            // Written as text because a script's number is exact only up to 2^53, less than these
            // offsets can hold.
            mark.insert("offset"_L1, QString::number(lo - start));
            mark.insert("quote"_L1, UnicodeText::scalarSlice(highlight.quote, lo - highlight.offset, hi - lo));
            marks.append(mark);
        }
    }
    return QString::fromUtf8(QJsonDocument(marks).toJson(QJsonDocument::Compact));
}

QString ReaderDocument::startAttributes(const std::optional<ReaderPosition> &start)
{
    // Without a start the attributes are still written, with an empty id and offset 0.
    return "data-start-id=\""_L1 + (start ? escape(start->blockID) : QString()) + "\" data-start-offset=\""_L1
        + QString::number(start ? start->offset : 0) + u'"';
}

QString ReaderDocument::partsNote() const
{
    // part counts from 0, the reader's text from 1.
    return u"<p class=\"parts-note\">全文较长，分 %1 部分显示，这是第 %2 部分。</p>"_s.arg(parts).arg(part + 1);
}

ReaderDocument::Page ReaderDocument::render(const std::optional<ReaderPosition> &start,
    const std::optional<ReaderPosition> &quotePosition, double size, const QString &appearance) const
{
    SplitPage split = renderAround(quotePosition, size, appearance);
    // The head ends with a space and the tail begins with one, so the start attributes stand apart
    // from their neighbours.
    return Page {split.head + startAttributes(start) + split.tail, std::move(split.pictures)};
}

ReaderDocument::SplitPage ReaderDocument::renderAround(
    const std::optional<ReaderPosition> &quotePosition, double size, const QString &appearance) const
{
    SplitPage page;
    QString &html = page.head;
    // The appearance is "light" or "dark"; it is escaped anyway since it lands in attributes.
    const QString scheme = escape(appearance);
    html += "<!doctype html>\n<html lang=\"zh-Hans\" data-appearance=\""_L1 + scheme + "\" style=\"color-scheme:"_L1
        + scheme + ";--reading-size:"_L1 + sizeText(size) + "px\">"_L1;
    html += "<head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<meta name=\"color-scheme\" content=\"light dark\">"
            "<meta http-equiv=\"Content-Security-Policy\" content=\""_L1
        + securityPolicy() + "\"><style>"_L1 + styleSheet() + "</style></head>"_L1;
    // The JSON is full of double quotes, which would end the attribute early if they were not
    // escaped.
    html += "<body data-marks=\""_L1 + escape(marksJson()) + "\" "_L1;

    QString &body = page.tail;
    body += " data-quote-id=\""_L1 + (quotePosition ? escape(quotePosition->blockID) : QString())
        + "\" data-quote-offset=\""_L1 + QString::number(quotePosition ? quotePosition->offset : 0)
        + "\" data-quote=\""_L1 + (evidenceQuote ? escape(*evidenceQuote) : QString()) + "\">"_L1;

    body += "<main><article>"_L1;
    if (showsFrontMatter)
        body += frontMatter();
    if (parts > 1) {
        body += u"<nav class=\"parts\" aria-label=\"全文分段\">"_s + partsNote();
        // The button carries the part's number counted from 0. On part 1 of 3, the second one
        // shown, this gives 0 and the button at the end gives 2, labelled as the third of 3.
        if (part > 0)
            body += u"<button type=\"button\" data-part=\"%1\" data-turn=\"previous\">上一部分</button>"_s.arg(part - 1);
        body += "</nav>"_L1;
    }
    // Blocks are written in order, and section() fills the picture table as it goes, so the table
    // is complete only after this loop.
    for (qsizetype i = 0; i < blocks.size(); ++i)
        body += section(i, page.pictures);
    body += "\n  "_L1;
    // Left out on the last part, where there is nothing to turn to.
    if (parts > 1 && part + 1 < parts)
        body += u"<nav class=\"parts\" aria-label=\"全文分段\"><button type=\"button\" data-part=\"%1\" data-turn=\"next\">下一部分（第 %2 部分，共 %3 部分）</button></nav>"_s
                    .arg(part + 1)
                    .arg(part + 2)
                    .arg(parts);
    if (canFinish)
        body += u"<button id='finish'>标为读完</button>"_s;
    body += "</article></main></body></html>"_L1;
    return page;
}
