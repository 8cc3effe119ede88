#pragma once

#include <QHashFunctions>
#include <QString>

// A place in an article: the block and the Unicode scalars of its NFC text before the place.
struct ReaderPosition {
    QString blockID;
    qint64 offset {0};

    friend bool operator==(const ReaderPosition &, const ReaderPosition &) = default;
};

inline size_t qHash(const ReaderPosition &value, size_t seed = 0) noexcept
{
    return qHashMulti(seed, value.blockID, value.offset);
}
