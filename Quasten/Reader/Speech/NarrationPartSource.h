#pragma once

#include "Library/ArticleBlock.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

#include <optional>

// The spoken parts of an article (see narrationParts), found one at a time as reading reaches
// them. Splitting a long article whole held the window for a second and more (a block of 20 Mi
// characters, 174,763 parts), so a part is found only when it is wanted, and each call looks at a
// bounded stretch of text: a long run of blanks, which makes no part, is gone through over several
// calls. The user-perceived characters are found in a window of the block that moves along with
// the reading, never in the whole block at once.
class NarrationPartSource
{
public:
    // About a few milliseconds of text.
    static constexpr qsizetype defaultBudget = 1 << 16;
    static constexpr qsizetype defaultWindow = 1 << 12;

    struct Step {
        enum class Kind {
            Part,
            // The budget was spent before a part was found; call again.
            Later,
            // No part is left.
            End,
        };
        Kind kind = Kind::End;
        QString part;
    };

    // `window`, in UTF-16 code units, is how much of a block is split into characters at a time.
    explicit NarrationPartSource(QList<ArticleBlock> blocks, qsizetype window = defaultWindow);

    // The next part, looking at about `budget` UTF-16 code units of text at most.
    Step next(qsizetype budget = defaultBudget);

private:
    void enterBlock(qsizetype index);
    // Where the user-perceived character starting at `m_at` ends.
    qsizetype nextBoundary(const QString &text);
    void openWindow(const QString &text, qsizetype size);
    // The part gathered since the last one, trimmed; empty when it was all blank.
    QString flush(const QString &text);

    const QList<ArticleBlock> m_blocks;
    const qsizetype m_window;
    qsizetype m_block = 0;
    // In the current block's text: where the part being gathered starts, where gathering goes on,
    // and how many characters the part holds.
    qsizetype m_partStart = 0;
    qsizetype m_at = 0;
    qsizetype m_characters = 0;
    // The stretch of the block split into characters now.
    std::optional<QTextBoundaryFinder> m_finder;
    qsizetype m_windowStart = 0;
    qsizetype m_windowEnd = 0;
};
