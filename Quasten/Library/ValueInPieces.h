#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>

// A stored value handed to the cache as a run of pieces, made while it is written. Its whole length
// is known before the first piece, so the cache makes the value's room at once and writes each piece
// where it lies: the pieces never need to be in memory all at one time, nor joined into one copy.
struct ValueInPieces {
    // Takes the next piece.
    using Put = std::function<void(QByteArrayView)>;

    qint64 size = 0;
    // Hands the value's pieces to `put` in order, `size` bytes in all. It may throw; the write then
    // fails and the earlier value stays.
    std::function<void(const Put &put)> produce;

    // The value that is `pieces` one after the other.
    static ValueInPieces of(QList<QByteArray> pieces);
    // The pieces put together, for a value written whole.
    QByteArray joined() const;
};
