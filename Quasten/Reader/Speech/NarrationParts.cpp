#include "Reader/Speech/NarrationParts.h"

#include "Core/UnicodeText.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype longestPart = 120;

const std::array<QChar, 8> splitCharacters {u'。', u'！', u'？', u'；', u'!', u'?', u';', u'\n'};

bool isSplitCharacter(QChar c)
{
    return std::find(splitCharacters.cbegin(), splitCharacters.cend(), c) != splitCharacters.cend();
}

// A whole user-perceived character must be a split character, compared as the platform compares
// texts, by canonical equivalence: U+037E (Greek question mark) is ";" in Form C. "\r\n" is one
// character that is not the line feed, and "。" followed by a combining mark is not "。".
bool endsPart(QStringView grapheme)
{
    // A single character without a canonical decomposition is its own Form C; normalising every
    // character of a long article would cost an allocation each.
    if (grapheme.size() == 1 && grapheme.front().decompositionTag() != QChar::Canonical)
        return isSplitCharacter(grapheme.front());
    const QString normal = UnicodeText::nfc(grapheme.toString());
    return normal.size() == 1 && isSplitCharacter(normal.front());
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
