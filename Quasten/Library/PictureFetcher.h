#pragma once

#include "Core/CancelToken.h"
#include "Library/Article.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class Cache;
class LibraryStore;
class LibraryStorePrivate;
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
        // Lists handed over and not yet sorted into the queue, oldest first, and how far into the
        // first one the task has got: the task sorts them in a slice per turn, since a whole library
        // of articles is a stall of its own.
        QList<QList<Article>> arriving;
        qsizetype arrivingAt = 0;
        // How long the task has worked since the event loop last turned.
        QElapsedTimer turn;
        // Articles waiting for their pictures, most recently queued last.
        QList<Article> queue;
        // id + "/" + version id of every queued article version.
        QSet<QString> keys;
        // Articles whose pictures are not all on disk, by id: queued again by every pass.
        QMap<QString, Article> missing;
        // Articles whose pictures landed while a pass worked out what it publishes; none while no
        // pass is noting them.
        std::optional<QList<Article>> landedDuringPass;
    };

    // Both must outlive this object.
    PictureFetcher(LibraryStorePrivate &store, ServiceRequests &requests);
    PictureFetcher(const PictureFetcher &) = delete;
    PictureFetcher &operator=(const PictureFetcher &) = delete;

    // Queues the articles (as the service sent them) that have pictures and returns at once; the one
    // picture task works through the queue. Work noted for a library no longer open is dropped.
    void fetch(QList<Article> articles, Cache *local, QUuid scope);
    // Queues the articles whose pictures are not all on disk, as `fetch` does.
    void fetchMissing(Cache *local, QUuid scope);
    // The article of that id, or every article, is gone from the library: none of its pictures is
    // wanted any more.
    void forgetMissing(const QString &id);
    void forgetAllMissing();
    // The task is running, or articles wait for it (LibraryStore::fetchingPictures): a pass that
    // skipped every picture changes nothing else that would tell it has ended.
    bool fetching() const;

    // A pass works out what it publishes from the folder as it stands then, while pictures go on
    // landing. It notes the landings from before it begins that work until it has published, and
    // then shows those articles again: worked out afresh, a large library is a stall of its own.
    void noteLandings();
    // Shows the noted articles again with the pictures on disk now, and stops noting.
    void showNotedLandings();
    void stopNotingLandings();

private:
    // The open library's state.
    State &state() const;
    // The picture task: serves the queue, most recently queued first, until it runs dry, the library
    // changes or the task is cancelled. Started detached; catches everything itself.
    QCoro::Task<> runTask(QUuid scope, CancelToken cancel);
    // Sorts the lists handed over into the queue, letting the event loop turn whenever the task has
    // worked long; false when the task is no longer current after such a pause.
    QCoro::Task<bool> takeArriving(std::function<bool()> current);
    // Lets the event loop turn once the task has worked long; false when it is no longer current.
    QCoro::Task<bool> pause(std::function<bool()> current);
    // Downloads the article's missing pictures one at a time; true when at least one file was written.
    QCoro::Task<bool> download(Article article, QUuid scope, CancelToken cancel);
    // Rebuilds the published form of an article whose download pass ended; true when it changed.
    bool showLanded(const Article &article);

    LibraryStore &m_store;
    // The store's private part: its published state with the setters, and the other parts.
    LibraryStorePrivate *const d;
    ServiceRequests &m_requests;
};
