/*
 * Drains a NarrationPartSource in one go; with the largest possible budget next() does not stop
 * early with Later, so End closes the loop.
 */
#include "Reader/Speech/NarrationParts.h"

#include "Reader/Speech/NarrationPartSource.h"

#include <limits>

QStringList narrationParts(const QList<ArticleBlock> &blocks)
{
    QStringList parts;
    NarrationPartSource source(blocks);
    for (;;) {
        NarrationPartSource::Step step = source.next(std::numeric_limits<qsizetype>::max());
        if (step.kind != NarrationPartSource::Step::Kind::Part)
            return parts;
        parts.append(std::move(step.part));
    }
}
