/*
 * Wraps a list of byte pieces as a sized producer, and joins a producer's output into one array.
 */
#include "Library/ValueInPieces.h"

ValueInPieces ValueInPieces::of(QList<QByteArray> pieces)
{
    // Summed before the list moves into the closure: pieces of 3 and 5 bytes give 8.
    qint64 size = 0;
    for (const QByteArray &piece : std::as_const(pieces))
        size += piece.size();
    return {size, [pieces = std::move(pieces)](const Put &put) {
                for (const QByteArray &piece : pieces)
                    put(piece);
            }};
}

QByteArray ValueInPieces::joined() const
{
    QByteArray text;
    text.reserve(size);
    if (produce)
        produce([&text](QByteArrayView piece) { text.append(piece); });
    return text;
}
