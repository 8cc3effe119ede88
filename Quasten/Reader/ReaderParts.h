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
// Parts follow the blocks; a block longer than a part is cut into slices, after a line feed where
// one is near, else between two user-perceived characters. A part shows its blocks (or slices) as
// the document would; offsets in a slice count from the slice's start. Every document has at least
// one part, and one within the limits has exactly one: itself.
class ReaderParts
{
public:
    // Pages of this size are laid out in about a second on an ordinary machine.
    static constexpr qsizetype defaultBlocks = 4000;
    static constexpr qint64 defaultScalars = 400000;

    explicit ReaderParts(const ReaderDocument &document, qsizetype blocksPerPart = defaultBlocks,
        qint64 scalarsPerPart = defaultScalars);

    qsizetype count() const { return m_starts.size(); }
    // The part that holds `position` (a block id and an offset in the block's whole NFC text);
    // none when no block has that id.
    std::optional<qsizetype> partOf(const ReaderPosition &position) const;
    // Where part `index` begins.
    ReaderPosition opening(qsizetype index) const;
    // What part `index` shows: its blocks, those cut to their slice; the front matter only on the
    // first part and the finish button only on the last.
    ReaderDocument part(qsizetype index) const;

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

    qsizetype endBlock(qsizetype index) const;
    qint64 endOffset(qsizetype index, qsizetype block) const;

    ReaderDocument m_document;
    // The NFC text of every block and its length in scalars.
    QList<QString> m_texts;
    QList<qint64> m_lengths;
    QHash<QString, qsizetype> m_firstBlock;
    QList<Start> m_starts;
};
