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

// Where a slice that may reach `limit` (a UTF-16 index after `from`) ends: after the last line feed
// in its last tenth, else at the last boundary between user-perceived characters before `limit`.
// Always after `from`.
qsizetype cutBefore(QStringView text, qsizetype from, qsizetype limit)
{
    const qsizetype window = std::max<qsizetype>(1, (limit - from) / 10);
    const qsizetype feed = text.first(limit).lastIndexOf(u'\n');
    if (feed >= limit - window && feed + 1 > from)
        return feed + 1;
    // Boundaries are found in a few characters around the cut: the whole text may be megabytes.
    const qsizetype start = std::max(from, limit - 32);
    const QString around = text.sliced(start, std::min(text.size(), limit + 32) - start).toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.setPosition(limit - start);
    if (finder.isAtBoundary())
        return limit;
    const qsizetype before = finder.toPreviousBoundary();
    if (before > 0)
        return start + before;
    finder.setPosition(limit - start);
    const qsizetype after = finder.toNextBoundary();
    return after > 0 ? start + after : limit;
}

} // namespace

ReaderParts::ReaderParts(const ReaderDocument &document, qsizetype blocksPerPart, qint64 scalarsPerPart)
    : m_document(document)
{
    blocksPerPart = std::max<qsizetype>(1, blocksPerPart);
    scalarsPerPart = std::max<qint64>(1, scalarsPerPart);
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

    m_starts.append(Start {});
    qsizetype blocksHere = 0;
    qint64 scalarsHere = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const qint64 length = m_lengths[i];
        if (blocksHere > 0 && (blocksHere >= blocksPerPart || scalarsHere + length > scalarsPerPart)) {
            m_starts.append(Start {i, 0});
            blocksHere = 0;
            scalarsHere = 0;
        }
        // A picture stays whole: its caption is short, and the picture would show twice.
        if (length <= scalarsPerPart || blocks[i].kind == "image"_L1) {
            ++blocksHere;
            scalarsHere += length;
            continue;
        }
        // A block longer than a part: slices of it, each a part, the last one shared with what
        // follows.
        const QString &text = m_texts[i];
        qsizetype index = 0;
        qint64 offset = 0;
        for (;;) {
            const qsizetype limit = advance(text, index, scalarsPerPart);
            if (limit >= text.size()) {
                blocksHere = 1;
                scalarsHere = length - offset;
                break;
            }
            const qsizetype cut = cutBefore(text, index, limit);
            offset += UnicodeText::scalarCount(QStringView(text).sliced(index, cut - index));
            index = cut;
            m_starts.append(Start {i, offset});
        }
    }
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

ReaderDocument ReaderParts::part(qsizetype index) const
{
    if (count() == 1)
        return m_document;
    ReaderDocument shown = m_document;
    const Start &start = m_starts[index];
    const qsizetype last = endBlock(index);
    shown.blocks.clear();
    for (qsizetype block = start.block; block <= last; ++block) {
        ArticleBlock piece = m_document.blocks[block];
        const qint64 from = block == start.block ? start.offset : 0;
        const qint64 to = endOffset(index, block);
        if (from > 0 || to < m_lengths[block]) {
            piece.text = UnicodeText::scalarSlice(m_texts[block], from, to - from);
            // Stored highlights count from the start of the whole block: the slice begins further in.
            shown.fragmentStarts.insert(piece.id, m_document.fragmentStarts.value(piece.id, 0) + from);
        }
        shown.blocks.append(piece);
    }
    shown.showsFrontMatter = m_document.showsFrontMatter && index == 0;
    shown.canFinish = m_document.canFinish && index == count() - 1;
    shown.part = index;
    shown.parts = count();
    return shown;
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
