#pragma once

#include "Reader/ReaderDocument.h"
#include "Reader/ReaderPosition.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// A document too long for the web engine to lay out in reasonable time and memory, cut into parts
// that the reader shows one at a time. The engine lays a page out again and again while it parses
// it, so its cost grows faster than the page: 5,000 short paragraphs take under a second, 50,000
// take half a minute, and one paragraph of 20 MiB never finishes while the engine grows to gigabytes.
//
// What a part lays out is weighed in scalars: every block its text, but at least a share of the
// part (so that the count of blocks stays bounded), and the first part the front matter as well.
// The text is cut into as few parts as that allows, each about as heavy as the others. Cuts go
// between blocks where they can; a block longer than a part is cut into slices, after a line feed
// where one is near, else between two user-perceived characters, and never inside the evidence
// quote when the quote fits in a part. A part shows its blocks (or slices) as the document would;
// offsets in a slice count from the slice's start. Every document has at least one part, and one
// within the limits has exactly one: itself.
class ReaderParts
{
public:
    // Pages of this size are laid out in about a second on an ordinary machine.
    static constexpr qsizetype defaultBlocks = 4000;
    static constexpr qint64 defaultScalars = 400000;

    // `quote`: where the document's evidence quote begins, if it has one.
    explicit ReaderParts(const ReaderDocument &document, std::optional<ReaderPosition> quote = std::nullopt,
        qsizetype blocksPerPart = defaultBlocks, qint64 scalarsPerPart = defaultScalars);

    qsizetype count() const { return m_starts.size(); }
    // The part that holds `position` (a block id and an offset in the block's whole NFC text);
    // none when no block has that id.
    std::optional<qsizetype> partOf(const ReaderPosition &position) const;
    // Where part `index` begins, and its last character.
    ReaderPosition opening(qsizetype index) const;
    ReaderPosition ending(qsizetype index) const;
    // What part `index` shows: its blocks, those cut to their slice; the front matter only on the
    // first part and the finish button only on the last; of the evidence quote, what falls into it.
    ReaderDocument part(qsizetype index) const;
    // Where the part's share of the evidence quote begins, counted as its page counts; none when
    // the part holds none of it.
    std::optional<ReaderPosition> quoteOnPage(qsizetype index) const;

    // One part as the page shows it: block id -> the scalar range of the block's NFC text it shows.
    struct Shown {
        struct Range {
            qint64 start = 0;
            qint64 end = 0;
            // The slice ends where the block ends.
            bool last = true;
        };
        QHash<QString, Range> ranges;

        // `position` (in whole-block offsets) lies in this part.
        bool holds(const ReaderPosition &position) const;
        // A position in whole-block offsets as the page counts it, and back; the first block with
        // the id decides, as everywhere on the page.
        std::optional<ReaderPosition> toPage(const std::optional<ReaderPosition> &position) const;
        qint64 slice(const QString &blockID) const { return ranges.value(blockID).start; }
    };
    Shown shown(qsizetype index) const;

private:
    struct Start {
        qsizetype block = 0;
        qint64 offset = 0;
    };
    // The evidence quote in scalars of its block's NFC text.
    struct Quote {
        qsizetype block = 0;
        qint64 start = 0;
        qint64 end = 0;
        // The same two places as UTF-16 indexes.
        qsizetype startIndex = 0;
        qsizetype endIndex = 0;
        QString text;
    };

    // The starts of the parts when the text is shared among about `parts` of them.
    QList<Start> cut(qsizetype parts) const;
    // What the piece of block `block` from `offset` on weighs.
    qint64 weight(qsizetype block, qint64 offset) const;
    qsizetype endBlock(qsizetype index) const;
    qint64 endOffset(qsizetype index, qsizetype block) const;

    ReaderDocument m_document;
    qint64 m_limit = defaultScalars;
    // The least a block weighs.
    qint64 m_floor = 1;
    qint64 m_frontMatter = 0;
    qint64 m_total = 0;
    std::optional<Quote> m_quote;
    std::optional<ReaderPosition> m_quotePosition;
    // The NFC text of every block and its length in scalars.
    QList<QString> m_texts;
    QList<qint64> m_lengths;
    QHash<QString, qsizetype> m_firstBlock;
    QList<Start> m_starts;
};
