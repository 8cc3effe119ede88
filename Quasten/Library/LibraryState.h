#pragma once

#include "Core/CancelToken.h"
#include "Library/Article.h"
#include "Library/CaptureQueue.h"
#include "Library/PictureFetcher.h"
#include "Library/ProgressQueue.h"
#include "Library/SnapshotStorage.h"
#include "Library/Synchronisation.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class BodySearchCache;
class Cache;

// The store's bookkeeping of one open library: everything that belongs to that library alone and
// must not outlive it. A switch of library replaces the whole object, so nothing of the old library
// can be forgotten on the way; work begun for it notes `epoch` and finds it changed.
//
// The published properties (articles, topics, positions, the capture queue) are not in here: they
// change through the store's setters, which announce each change.
struct LibraryState {
    LibraryState();
    ~LibraryState();
    // Replaced, never copied or moved: one library has one bookkeeping.
    LibraryState(const LibraryState &) = delete;
    LibraryState &operator=(const LibraryState &) = delete;

    // The generation of this library: a new one with every switch, also to a library that looks alike.
    QUuid epoch = QUuid::createUuid();
    // Cancelled when the library closes (a switch, a sign-out, the store's end): every call to the
    // service made for it ends at once, however much of its answer is still to come, rather than
    // running to its end to be thrown away.
    CancelToken calls;
    // The library's cache; null while no library could be opened.
    std::unique_ptr<Cache> cache;
    // Why the cache could not be opened the last time it was tried, in the user's words.
    QString openFailure;
    // The stored snapshot's copy in memory and the texts of its articles.
    SnapshotStorage::State snapshot;
    // The library revision the published articles are at; -1 before the first whole library.
    qint64 revision = -1;
    // Whether a synchronisation pass runs.
    Synchronisation::State sync;
    // What opening the library found wrong and set right (a damaged file or entries set aside):
    // shown when it opened and again in the closing message of the first pass.
    QString openNotice;

    // The reading-progress queue and the revisions its answers reported.
    ProgressQueue::State progress;

    // The captures being sent.
    CaptureQueue::State captures;

    // The search's memory of this library's bodies.
    std::shared_ptr<BodySearchCache> bodySearchCache;

    // The picture task's queue. Last, so that its task is cancelled before anything else of the
    // library goes.
    PictureFetcher::State pictures;
};
