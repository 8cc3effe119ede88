#pragma once

#include <QCache>
#include <QString>

// Body texts of articles kept for the library search, keyed by article id + "/" + version id. The
// store makes a new one for every library it opens, so no text outlives its library; only the
// search fills and reads it.
class BodySearchCache
{
public:
    // 48 MiB of text; the search sets each entry's cost.
    static constexpr qsizetype totalCostLimit = 50331648;

    BodySearchCache() { values.setMaxCost(totalCostLimit); }

    QCache<QString, QString> values;
};
