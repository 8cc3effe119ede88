#pragma once

#include <QHashFunctions>
#include <QUuid>

// One request to turn the reader by a page. Every request draws a fresh id, so two requests in the
// same direction are still two requests and each turns one page; the same request seen twice
// turns one.
struct ArticlePageTurn {
    enum class Direction { Previous, Next };

    explicit ArticlePageTurn(Direction direction, QUuid id = QUuid::createUuid())
        : id(id)
        , direction(direction)
    {
    }

    QUuid id;
    Direction direction;

    friend bool operator==(const ArticlePageTurn &, const ArticlePageTurn &) = default;
};

inline size_t qHash(const ArticlePageTurn &value, size_t seed = 0) noexcept
{
    return qHashMulti(seed, value.id, int(value.direction));
}
