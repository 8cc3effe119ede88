#include "Reader/ReaderParts.h"

#include "Core/UnicodeText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The UTF-16 index `scalars` scalars after `from`, or the end.
qsizetype advance(QStringView text, qsizetype from, qint64 scalars)
{
    qsizetype at = from;
    for (; scalars > 0 && at < text.size(); --scalars)
        at += text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
    return at;
}

// Where a slice from `from` that should end near `wanted` (UTF-16 indexes) ends, no later than
// `latest`: after the last line feed within a fifth of the slice around `wanted`, else at the last
// boundary between user-perceived characters at or before it. Always after `from`.
qsizetype cutNear(QStringView text, qsizetype from, qsizetype wanted, qsizetype latest)
{
    const qsizetype window = std::max<qsizetype>(1, (wanted - from) / 5);
    // A cut after a line feed at `feed` lies at feed + 1, which must lie in (from, latest].
    const qsizetype low = std::max(from, wanted - window - 1);
    const qsizetype high = std::min(latest, wanted + window);
    if (high > low) {
        // Only the window is searched: the whole text may be megabytes without a line feed.
        const qsizetype feed = text.sliced(low, high - low).lastIndexOf(u'\n');
        if (feed >= 0)
            return low + feed + 1;
    }
    // Boundaries are found in a few characters around the cut.
    const qsizetype start = std::max(from, wanted - 32);
    const QString around = text.sliced(start, std::min(text.size(), wanted + 32) - start).toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.setPosition(wanted - start);
    if (finder.isAtBoundary() && wanted > from)
        return wanted;
    const qsizetype before = finder.toPreviousBoundary();
    if (before > 0 && start + before > from)
        return start + before;
    finder.setPosition(wanted - start);
    const qsizetype after = finder.toNextBoundary();
    return after > 0 && start + after <= latest ? start + after : std::max(wanted, from + 1);
}

} // namespace

ReaderParts::ReaderParts(
    const ReaderDocument &document, std::optional<ReaderPosition> quote, qsizetype blocksPerPart, qint64 scalarsPerPart)
    : m_document(document)
{
    m_limit = std::max<qint64>(1, scalarsPerPart);
    m_floor = std::max<qint64>(1, m_limit / std::max<qsizetype>(1, blocksPerPart));
    const QList<ArticleBlock> &blocks = m_document.blocks;
    m_texts.reserve(blocks.size());
    m_lengths.reserve(blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        m_texts.append(UnicodeText::nfc(blocks[i].text));
        m_lengths.append(UnicodeText::scalarCount(m_texts.last()));
    }
    // The page and the messages go by the first block of an id.
    for (qsizetype i = blocks.size() - 1; i >= 0; --i)
        m_firstBlock.insert(blocks[i].id, i);

    if (quote && m_document.evidenceQuote) {
        m_quotePosition = quote;
        const auto found = m_firstBlock.constFind(quote->blockID);
        const QString text = UnicodeText::nfc(*m_document.evidenceQuote);
        // A quote that runs past the end of its block cannot be the text there: no page marks it.
        const qint64 length = UnicodeText::scalarCount(text);
        if (found != m_firstBlock.cend() && length > 0 && quote->offset >= 0
            && quote->offset <= m_lengths[*found] - length) {
            const QString &block = m_texts[*found];
            const qint64 start = quote->offset;
            const qsizetype startIndex = UnicodeText::utf16Index(block, start);
            m_quote = Quote {*found, start, start + length, startIndex, advance(block, startIndex, length), text};
        }
    }

    m_frontMatter = m_document.showsFrontMatter ? m_document.frontMatterSize() : 0;
    m_total = m_frontMatter;
    for (qsizetype i = 0; i < blocks.size(); ++i)
        m_total += weight(i, 0);

    // As few parts as the limit allows; where the pieces do not share out that evenly, as many as
    // it took, shared out again.
    qsizetype parts = std::max<qsizetype>(1, (m_total + m_limit - 1) / m_limit);
    for (int round = 0; round < 4; ++round) {
        m_starts = cut(parts);
        if (m_starts.size() <= parts)
            break;
        parts = m_starts.size();
    }
}

qint64 ReaderParts::weight(qsizetype block, qint64 offset) const
{
    // The least weight of a block goes with its first piece, so the pieces add up to the block.
    const qint64 length = m_lengths[block];
    return length - offset + (offset == 0 ? std::max<qint64>(0, m_floor - length) : 0);
}

QList<ReaderParts::Start> ReaderParts::cut(qsizetype parts) const
{
    QList<Start> starts {Start {}};
    const qsizetype blocks = m_document.blocks.size();
    qsizetype block = 0;
    qint64 offset = 0;
    qsizetype index = 0;
    qint64 used = 0;
    qint64 here = m_frontMatter;
    // The front matter is what the first part lays out before its blocks.
    bool holds = m_frontMatter > 0;
    const auto endPart = [&] {
        used += here;
        here = 0;
        holds = false;
        if (block < blocks)
            starts.append(Start {block, offset});
    };

    while (block < blocks) {
        const qint64 left = std::max<qint64>(1, parts - (starts.size() - 1));
        const qint64 goal = std::min(m_limit, (m_total - used + left - 1) / left);
        const qint64 piece = weight(block, offset);
        if (here + piece <= goal) {
            here += piece;
            holds = true;
            ++block;
            offset = 0;
            index = 0;
            continue;
        }

        // The piece goes beyond what this part should weigh: whole into it when that comes nearer
        // its share and fits, or when the part has nothing yet.
        const qint64 room = goal - here;
        const bool fits = here + piece <= m_limit;
        if (fits && (here + piece - goal <= room || !holds)) {
            here += piece;
            ++block;
            offset = 0;
            index = 0;
            endPart();
            continue;
        }
        // A block that fits in a part stays whole in the next, unless this one would be left with
        // less than half its share.
        const bool longBlock = m_lengths[block] > m_limit;
        if (holds && (room <= 0 || (!longBlock && here * 2 >= goal))) {
            endPart();
            continue;
        }

        // A slice of it fills the part to its share.
        const QString &text = m_texts[block];
        const qint64 extra = piece - (m_lengths[block] - offset);
        const qint64 wanted = std::max<qint64>(1, room - extra);
        const qsizetype latest = advance(text, index, std::max<qint64>(1, m_limit - here - extra));
        qsizetype at = cutNear(text, index, advance(text, index, wanted), latest);
        qint64 atOffset = offset + UnicodeText::scalarCount(QStringView(text).sliced(index, at - index));
        // The evidence quote stays in one part when it fits in one: the cut goes before it or
        // after it, whichever lies nearer.
        if (m_quote && m_quote->block == block && m_quote->start < atOffset && atOffset < m_quote->end
            && m_quote->end - m_quote->start <= m_limit) {
            const bool before = m_quote->start > offset || holds;
            const bool after = here + extra + (m_quote->end - offset) <= m_limit;
            const qint64 target = offset + wanted;
            const bool takeAfter =
                after && (!before || m_quote->end - target < target - m_quote->start);
            if (takeAfter) {
                at = m_quote->endIndex;
                atOffset = m_quote->end;
            } else if (before) {
                at = m_quote->startIndex;
                atOffset = m_quote->start;
            }
        }
        if (atOffset <= offset) {
            // The quote begins this piece: the part ends before it.
            endPart();
            continue;
        }
        if (atOffset >= m_lengths[block]) {
            here += piece;
            ++block;
            offset = 0;
            index = 0;
        } else {
            here += extra + (atOffset - offset);
            offset = atOffset;
            index = at;
        }
        holds = true;
        endPart();
    }
    return starts;
}

qsizetype ReaderParts::endBlock(qsizetype index) const
{
    // The last block of a part: the one before the next part's start, or the one it is cut in.
    if (index + 1 >= m_starts.size())
        return m_document.blocks.size() - 1;
    const Start &next = m_starts[index + 1];
    return next.offset > 0 ? next.block : next.block - 1;
}

qint64 ReaderParts::endOffset(qsizetype index, qsizetype block) const
{
    if (index + 1 < m_starts.size() && m_starts[index + 1].block == block && m_starts[index + 1].offset > 0)
        return m_starts[index + 1].offset;
    return m_lengths[block];
}

std::optional<qsizetype> ReaderParts::partOf(const ReaderPosition &position) const
{
    const auto found = m_firstBlock.constFind(position.blockID);
    if (found == m_firstBlock.cend())
        return std::nullopt;
    const qsizetype block = *found;
    // The last part that starts at or before the position.
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), std::pair(block, position.offset),
        [](const std::pair<qsizetype, qint64> &at, const Start &start) {
            return at.first < start.block || (at.first == start.block && at.second < start.offset);
        });
    return std::max<qsizetype>(0, (after - m_starts.cbegin()) - 1);
}

ReaderPosition ReaderParts::opening(qsizetype index) const
{
    const Start &start = m_starts.value(index);
    if (start.block >= m_document.blocks.size())
        return {};
    return ReaderPosition {m_document.blocks[start.block].id, start.offset};
}

ReaderPosition ReaderParts::ending(qsizetype index) const
{
    if (m_document.blocks.isEmpty() || index < 0 || index >= count())
        return {};
    const qsizetype block = endBlock(index);
    const qint64 from = m_starts[index].block == block ? m_starts[index].offset : 0;
    return ReaderPosition {m_document.blocks[block].id, std::max(from, endOffset(index, block) - 1)};
}

ReaderDocument ReaderParts::part(qsizetype index) const
{
    if (count() == 1) {
        ReaderDocument whole = m_document;
        // Nor does the page carry it, which may be megabytes long.
        if (m_quotePosition && !m_quote)
            whole.evidenceQuote.reset();
        return whole;
    }
    ReaderDocument page = m_document;
    const Start &start = m_starts[index];
    const qsizetype last = endBlock(index);
    page.blocks.clear();
    for (qsizetype block = start.block; block <= last; ++block) {
        ArticleBlock piece = m_document.blocks[block];
        const qint64 from = block == start.block ? start.offset : 0;
        const qint64 to = endOffset(index, block);
        if (from > 0 || to < m_lengths[block]) {
            piece.text = UnicodeText::scalarSlice(m_texts[block], from, to - from);
            // Stored highlights count from the start of the whole block: the slice begins further in.
            page.fragmentStarts.insert(piece.id, m_document.fragmentStarts.value(piece.id, 0) + from);
        }
        page.blocks.append(piece);
    }
    page.showsFrontMatter = m_document.showsFrontMatter && index == 0;
    page.canFinish = m_document.canFinish && index == count() - 1;
    page.part = index;
    page.parts = count();
    // A quote longer than a part is marked in every part it runs through, each its own share.
    page.evidenceQuote.reset();
    if (m_quote && quoteOnPage(index)) {
        const Shown::Range range = shown(index).ranges.value(m_document.blocks[m_quote->block].id);
        const qint64 from = std::max(m_quote->start, range.start);
        const qint64 to = std::min(m_quote->end, range.end);
        page.evidenceQuote = UnicodeText::scalarSlice(m_quote->text, from - m_quote->start, to - from);
    }
    return page;
}

std::optional<ReaderPosition> ReaderParts::quoteOnPage(qsizetype index) const
{
    if (count() == 1)
        return shown(index).toPage(m_quotePosition);
    if (!m_quote)
        return std::nullopt;
    const QString &id = m_document.blocks[m_quote->block].id;
    const Shown here = shown(index);
    const auto range = here.ranges.constFind(id);
    if (range == here.ranges.cend())
        return std::nullopt;
    const qint64 from = std::max(m_quote->start, range->start);
    const qint64 to = std::min(m_quote->end, range->end);
    if (from >= to)
        return std::nullopt;
    return ReaderPosition {id, from - range->start};
}

ReaderParts::Shown ReaderParts::shown(qsizetype index) const
{
    Shown result;
    if (m_document.blocks.isEmpty())
        return result;
    const Start &start = m_starts.value(index);
    const qsizetype last = endBlock(index);
    for (qsizetype block = start.block; block <= last; ++block) {
        const QString &id = m_document.blocks[block].id;
        if (result.ranges.contains(id))
            continue;
        const qint64 end = endOffset(index, block);
        result.ranges.insert(
            id, Shown::Range {block == start.block ? start.offset : 0, end, end == m_lengths[block]});
    }
    return result;
}

bool ReaderParts::Shown::holds(const ReaderPosition &position) const
{
    const auto found = ranges.constFind(position.blockID);
    if (found == ranges.cend())
        return false;
    return position.offset >= found->start && (position.offset < found->end || found->last);
}

std::optional<ReaderPosition> ReaderParts::Shown::toPage(const std::optional<ReaderPosition> &position) const
{
    if (!position || !holds(*position))
        return std::nullopt;
    return ReaderPosition {position->blockID, position->offset - slice(position->blockID)};
}
