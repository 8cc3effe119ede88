#pragma once

#include "Core/CancelToken.h"
#include "Library/CollectionFilter.h"
#include "Library/Article.h"
#include "Library/LibraryHit.h"
#include "Library/Topic.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BodySearchCache;
class LibraryHitModel;
class LibraryStore;
class QAbstractItemDelegate;
class QLabel;
class QListView;
class QProgressBar;
class QSpacerItem;
class TaskClock;

// The results of the library search for one term in one collection. It owns the search: after
// every change of term, collection, library or searchable content it waits 0.18 s, searches the
// collection's articles (and the topics, for the active collection) off the main thread and shows
// a progress line, the empty message, or the count and a list of the hits ("search-results").
// The list scrolls itself: the library page gives it the height under its search field.
class LibrarySearchResults : public QWidget
{
    Q_OBJECT

public:
    // What runs one search; LibrarySearch::find unless a test holds searches.
    using Runner = std::function<QCoro::Task<QList<LibraryHit>>(
        QString term, QList<Article> articles, QList<Topic> topics, std::shared_ptr<BodySearchCache> cache,
        CancelToken cancel)>;

    // The pause after the last change before a search starts.
    static constexpr std::chrono::milliseconds settleTime {180};

    explicit LibrarySearchResults(LibraryStore *store, QWidget *parent = nullptr);
    ~LibrarySearchResults() override;

    // The term as typed, untrimmed: a trailing space searches again.
    void setTerm(const QString &term);
    QString term() const { return m_term; }
    void setFilter(const CollectionFilter &filter);
    CollectionFilter filter() const { return m_filter; }

    void setRunner(Runner runner);
    // The clock of the pause; must outlive the view. The process's own clock by default.
    void setClock(TaskClock *clock);
    // A row of the caller's own in place of the hit's label; the view does not own it.
    void setRowDelegate(QAbstractItemDelegate *delegate);

    // The hits of the last finished search; shown only while no newer search is due.
    const QList<LibraryHit> &hits() const { return m_hits; }
    // A search is due or running: the progress line shows.
    bool isSearching() const;

    // Makes the hit with that id the current row and gives the list the keyboard focus.
    void focusHit(const QString &id);
    // The id of the current row's hit; empty when there is none.
    QString currentHit() const;

Q_SIGNALS:
    // A row was clicked, or Return or Enter was pressed on the current row.
    void hitActivated(const LibraryHit &hit);
    void currentHitChanged(const QString &id);
    // A search finished and its hits are shown.
    void completed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What a search is for: equal requests give equal results.
    struct Request {
        QString term;
        CollectionFilter filter = CollectionFilter::active();
        QUuid scope;
        qint64 revision = 0;
        friend bool operator==(const Request &, const Request &) = default;
    };

    Request currentRequest() const;
    // Forms the request again; a new one cancels the running search and starts another.
    void update();
    void cancelRunning();
    QCoro::Task<> run(Request request, CancelToken cancel);
    void showState();
    void tint();
    // Page Down or Page Up on the list.
    void turnPage(bool down);

    QPointer<LibraryStore> m_store;
    QString m_term;
    CollectionFilter m_filter = CollectionFilter::active();
    Runner m_runner;
    TaskClock *m_clock;

    QList<LibraryHit> m_hits;
    std::optional<Request> m_completed;
    // The request the running (or last) search is for, and its cancellation.
    std::optional<Request> m_started;
    std::optional<CancelToken> m_running;

    QWidget *m_searching;
    QProgressBar *m_progress;
    QLabel *m_empty;
    QLabel *m_emptyTopics;
    QLabel *m_count;
    QListView *m_list;
    QSpacerItem *m_spacer;
    LibraryHitModel *m_model;
    QAbstractItemDelegate *m_delegate;
};
