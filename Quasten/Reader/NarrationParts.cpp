#include "Reader/NarrationParts.h"

#include <QStringView>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype longestPart = 120;

// A whole user-perceived character must equal the split character: "\r\n" is one character that
// is not the line feed, and "。" followed by a combining mark is not "。".
bool endsPart(QStringView grapheme)
{
    if (grapheme.size() != 1)
        return false;
    switch (grapheme.front().unicode()) {
    case u'。':
    case u'！':
    case u'？':
    case u'；':
    case u'!':
    case u'?':
    case u';':
    case u'\n':
        return true;
    default:
        return false;
    }
}

} // namespace

QStringList narrationParts(const QList<ArticleBlock> &blocks)
{
    QStringList parts;
    for (const ArticleBlock &block : blocks) {
        if (block.kind == "image"_L1)
            continue;
        const QString &text = block.text;
        QString buffer;
        qsizetype characters = 0;
        const auto flush = [&] {
            // QString::trimmed strips Unicode white space, line breaks included.
            QString part = buffer.trimmed();
            if (!part.isEmpty())
                parts.append(std::move(part));
            buffer.clear();
            characters = 0;
        };
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
            const QStringView grapheme = QStringView(text).sliced(start, end - start);
            start = end;
            buffer.append(grapheme);
            ++characters;
            if (endsPart(grapheme) || characters >= longestPart)
                flush();
        }
        flush();
    }
    return parts;
}
