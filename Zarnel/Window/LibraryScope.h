#pragma once

#include <QHashFunctions>
#include <QString>

class LibraryStore;

// One library as one signed-in device sees it: the service address and the token ("" when signed
// out). The window's content, its polling and every reading session are keyed by it.
struct LibraryScope {
    QString service;
    QString token;

    // The store's library now.
    static LibraryScope of(const LibraryStore &store);

    friend bool operator==(const LibraryScope &, const LibraryScope &) = default;
};

inline size_t qHash(const LibraryScope &scope, size_t seed = 0) noexcept
{
    return qHashMulti(seed, scope.service, scope.token);
}
