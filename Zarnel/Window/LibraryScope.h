#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

class LibraryStore;

// One library as one signed-in device sees it: the service address, the token ("" when signed
// out) and the store's epoch, the generation of the open library. The window's content, its
// polling and every reading session are keyed by it. Address and token alone do not tell the
// sample library from the signed-out library it is opened from and left for; the epoch does.
struct LibraryScope {
    QString service;
    QString token;
    QUuid epoch;

    // The store's library now.
    static LibraryScope of(const LibraryStore &store);

    friend bool operator==(const LibraryScope &, const LibraryScope &) = default;
};

inline size_t qHash(const LibraryScope &scope, size_t seed = 0) noexcept
{
    return qHashMulti(seed, scope.service, scope.token, scope.epoch);
}
