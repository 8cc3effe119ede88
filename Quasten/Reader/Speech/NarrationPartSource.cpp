#include "Reader/Speech/NarrationPartSource.h"

#include "Core/UnicodeText.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <utility>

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

NarrationPartSource::NarrationPartSource(QList<ArticleBlock> blocks, qsizetype window)
    : m_blocks(std::move(blocks))
    , m_window(std::max<qsizetype>(window, 2))
{
}

NarrationPartSource::Step NarrationPartSource::next(qsizetype budget)
{
    qsizetype looked = 0;
    while (m_block < m_blocks.size()) {
        const ArticleBlock &block = m_blocks.at(m_block);
        if (block.kind == "image"_L1) {
            enterBlock(m_block + 1);
            continue;
        }
        const QString &text = block.text;
        while (m_at < text.size()) {
            if (looked >= budget)
                return {Step::Kind::Later, {}};
            const qsizetype end = nextBoundary(text);
            const QStringView character = QStringView(text).sliced(m_at, end - m_at);
            looked += end - m_at;
            m_at = end;
            ++m_characters;
            if (endsPart(character) || m_characters >= longestPart) {
                QString part = flush(text);
                if (!part.isEmpty())
                    return {Step::Kind::Part, std::move(part)};
            }
        }
        QString part = flush(text);
        enterBlock(m_block + 1);
        if (!part.isEmpty())
            return {Step::Kind::Part, std::move(part)};
    }
    return {Step::Kind::End, {}};
}

void NarrationPartSource::enterBlock(qsizetype index)
{
    m_block = index;
    m_partStart = m_at = m_characters = 0;
    m_finder.reset();
}

qsizetype NarrationPartSource::nextBoundary(const QString &text)
{
    qsizetype size = m_window;
    for (;;) {
        if (!m_finder || m_at >= m_windowEnd)
            openWindow(text, size);
        const qsizetype found = m_finder->toNextBoundary();
        const qsizetype boundary = found < 0 ? m_windowEnd : m_windowStart + found;
        if (boundary < m_windowEnd || m_windowEnd == text.size())
            return boundary;
        // The window's last character may go on past it: a window from where that character
        // starts, grown when the character fills the whole window.
        size = m_at == m_windowStart ? 2 * (m_windowEnd - m_windowStart) : m_window;
        m_finder.reset();
    }
}

void NarrationPartSource::openWindow(const QString &text, qsizetype size)
{
    // Every window starts where a character starts, so the characters found in it are the text's
    // own, all but the last: the text may go on with more of it past the window.
    m_windowStart = m_at;
    m_windowEnd = std::min(text.size(), m_at + size);
    if (m_windowEnd < text.size() && text.at(m_windowEnd - 1).isHighSurrogate())
        ++m_windowEnd;
    m_finder.emplace(QTextBoundaryFinder::Grapheme, QStringView(text).sliced(m_at, m_windowEnd - m_at));
}

QString NarrationPartSource::flush(const QString &text)
{
    // QStringView::trimmed strips Unicode white space, line breaks included.
    QString part = QStringView(text).sliced(m_partStart, m_at - m_partStart).trimmed().toString();
    m_partStart = m_at;
    m_characters = 0;
    return part;
}
