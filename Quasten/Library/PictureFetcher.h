#pragma once

#include "Core/CancelToken.h"
#include "Library/Article.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class Cache;
class LibraryStore;
class ServiceRequests;

// The store's picture downloads: one task at a time fetches the pictures the open library's articles
// still lack, writes each file once under its digest, and republishes an article whose pictures landed.
class PictureFetcher
{
public:
    // What the picture task keeps of one library. LibraryState holds it, so a switch of library
    // drops the queue and ends the task with the rest of the old library.
    struct State {
        State() = default;
        // Cancels the running task: a library that closes has nothing left for it to do.
        ~State();
        State(const State &) = delete;
        State &operator=(const State &) = delete;

        // The running task's cancellation; none while no task runs.
        std::optional<CancelToken> task;
        // Articles waiting for their pictures, most recently queued last.
        QList<Article> queue;
        // id + "/" + version id of every queued article version.
        QSet<QString> keys;
    };

    // Both must outlive this object.
    PictureFetcher(LibraryStore &store, ServiceRequests &requests);
    PictureFetcher(const PictureFetcher &) = delete;
    PictureFetcher &operator=(const PictureFetcher &) = delete;

    // Queues the articles (as the service sent them) that have pictures and returns at once; the one
    // picture task works through the queue. Work noted for a library no longer open is dropped.
    void fetch(QList<Article> articles, Cache *local, QUuid scope);
    // The task is running, or articles wait for it (LibraryStore::fetchingPictures).
    bool fetching() const;

private:
    // The open library's state.
    State &state() const;
    // The picture task: serves the queue, most recently queued first, until it runs dry, the library
    // changes or the task is cancelled. Started detached; catches everything itself.
    QCoro::Task<> runTask(QUuid scope, CancelToken cancel);
    // Downloads the article's missing pictures one at a time; true when at least one file was written.
    QCoro::Task<bool> download(Article article, QUuid scope, CancelToken cancel);
    // Rebuilds the published form of an article whose download pass ended; true when it changed.
    bool showLanded(const Article &article);

    LibraryStore &m_store;
    ServiceRequests &m_requests;
};
