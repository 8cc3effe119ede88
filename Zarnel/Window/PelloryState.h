#pragma once

#include "Library/Article.h"
#include "Library/LibraryStore.h"
#include "Library/CollectionFilter.h"
#include "Library/ReadingProgress.h"
#include "Reader/ArticlePageTurn.h"
#include "Window/Destination.h"
#include "Window/LibraryScope.h"
#include "Window/LinkService.h"
#include "Window/ReadingActions.h"
#include "Window/Shelf.h"
#include "Window/WindowTasks.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class LibraryStore;

class ReadingSession;
class TaskClock;

// The main window's state without any widget: shelf, trail, sheets, search texts, focus, reading
// size and page turns, the reading sessions it opened and the tasks that keep the library fresh.
// One exists per window content, that is per library; pages and the window's assembly take a
// pointer to it and change it only through its operations and setters.
class PelloryState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(bool presentingCapture READ presentingCapture WRITE setPresentingCapture NOTIFY presentingCaptureChanged)
    Q_PROPERTY(bool showingLogin READ showingLogin WRITE setShowingLogin NOTIFY showingLoginChanged)
    Q_PROPERTY(QString notice READ notice WRITE setNotice NOTIFY noticeChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString libraryQuery READ libraryQuery WRITE setLibraryQuery NOTIFY libraryQueryChanged)
    Q_PROPERTY(bool narrow READ narrow WRITE setNarrow NOTIFY narrowChanged)
    Q_PROPERTY(int searchRequest READ searchRequest NOTIFY searchRequestChanged)

public:
    // The window's activity: active, inactive (another application is in front) or background.
    enum class Phase { Active, Inactive, Background };
    Q_ENUM(Phase)

    // A keyboard-focus target of the window.
    struct Field {
        enum class Kind {
            // One search-result row or article row; `id` is the article id.
            Row,
            // The library page's search field.
            Library,
            // The all-reading page's filter field.
            Reading,
        };
        Kind kind = Kind::Library;
        QString id;

        static Field row(QString id) { return {Kind::Row, std::move(id)}; }
        static Field library() { return {Kind::Library, {}}; }
        static Field reading() { return {Kind::Reading, {}}; }

        friend bool operator==(const Field &, const Field &) = default;
    };

    // The user default that keeps the reading size across launches.
    static constexpr QLatin1StringView fontSizeKey {"vorthReadingSize"};
    static constexpr double defaultFontSize = 20;
    static constexpr double minimumFontSize = 13;
    static constexpr double maximumFontSize = 30;

    // `linkService` may be null (no link receiver); `clock` null means the process's own clock.
    // Both, and the store, must outlive the state's tasks' waits: the clock is only used while the
    // state lives or by a debounce that a flush on destruction has cancelled.
    PelloryState(LibraryStore *store, LinkService *linkService, TaskClock *clock = nullptr, QObject *parent = nullptr);
    // Flushes the open reader: closing the window or replacing its content leaves the reader.
    ~PelloryState() override;

    // Starts the polling and activation tasks and follows the application's activity. Runs when the
    // window is first shown; a second call does nothing. The tasks end for good when the store
    // leaves the library they were started for.
    void start();
    bool started() const { return m_started; }

    LibraryStore *store() const { return m_store; }
    LinkService *linkService() const { return m_linkService; }
    TaskClock &clock() const { return *m_clock; }

    // --- State ---
    Phase phase() const { return m_phase; }
    // Tests and the application's activity set it; leaving the active phase flushes the open reader.
    void setPhase(Phase phase);
    double fontSize() const { return m_fontSize; }
    Shelf shelf() const { return m_shelf; }
    void setShelf(Shelf shelf);
    const QList<Destination> &trail() const { return m_trail; }
    bool presentingCapture() const { return m_presentingCapture; }
    void setPresentingCapture(bool presenting);
    const QString &notice() const { return m_notice; }
    void setNotice(const QString &notice);
    bool showingLogin() const { return m_showingLogin; }
    void setShowingLogin(bool showing);
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    const CollectionFilter &filter() const { return m_filter; }
    void setFilter(const CollectionFilter &filter);
    const QString &libraryQuery() const { return m_libraryQuery; }
    void setLibraryQuery(const QString &query);
    bool narrow() const { return m_narrow; }
    void setNarrow(bool narrow);
    const std::optional<Field> &focus() const { return m_focus; }
    void setFocus(const std::optional<Field> &focus);
    const std::optional<Field> &returnFocus() const { return m_returnFocus; }
    int searchRequest() const { return m_searchRequest; }
    const std::optional<ArticlePageTurn> &pageTurn() const { return m_pageTurn; }

    // --- Derived values ---
    // The trail's last entry; none when the trail is empty.
    std::optional<Destination> current() const;
    // The trail starts with the all-reading list.
    bool showingAllReading() const;
    QString title() const;
    // The shelf lists of the open library, in their orders (ShelfOrder); empty without a store.
    QList<Article> reading() const;
    QList<Article> latest() const;
    // The reading session of the reader on top of the trail; null when the top is no reader.
    std::shared_ptr<ReadingSession> currentSession() const;

    // --- Navigation ---
    void push(const Destination &destination);
    void goBack();
    void select(Shelf shelf, const CollectionFilter &filter = CollectionFilter::active());
    void search();
    void requestCapture();

    // --- Reading sessions ---
    void openReader(const Article &article, bool replacing = false);
    void update(const std::shared_ptr<ReadingSession> &session, const QString &blockID, qint64 offset);
    void flush(const std::shared_ptr<ReadingSession> &session);
    void save(const std::shared_ptr<ReadingSession> &session, const QString &blockID, qint64 offset, bool finished,
        qint64 actionRevision);
    // Marks the open reader's article finished; empty when it cannot be marked now.
    std::function<void()> finishAction() const;
    void finish(const std::shared_ptr<ReadingSession> &session);
    void resolveFinish(const std::shared_ptr<ReadingSession> &session, const std::optional<ReadingProgress> &progress);

    // --- Commands ---
    // Changes the reading size by `step` points, held within 13…30, and keeps it in the user defaults.
    void changeFont(double step);
    // A fresh page-turn request; two in the same direction are still two.
    void turnPage(ArticlePageTurn::Direction direction);
    // Starts a refresh of the library; returns at once.
    void refresh();
    // What the menu commands may do now. Announced by readingActionsChanged().
    ReadingActions readingActions() const;

    // What the shown reader offers for its text selection, set by its page while it is shown.
    struct SelectionActions {
        using Cleared = std::function<void(bool cleared)>;
        // Clears the page's selection and tells whether there was one (later: the page answers).
        std::function<void(Cleared)> clear;
        // Opens the notes editor on the selection; empty while nothing highlightable is selected.
        std::function<void()> highlight;
    };
    // `owner` is the page; a page that goes clears only what it set itself.
    void setSelectionActions(const QObject *owner, SelectionActions actions);
    void clearSelectionActions(const QObject *owner);
    // Escape's first step: clears the shown reader's selection and tells `done` whether there was
    // one. False, and `done` is not called, when no reader is shown.
    bool clearSelection(SelectionActions::Cleared done);

    // --- Tasks ---
    // Linux gives no notice when an Apple ID is revoked; kept for a platform that does.
    void appleIDRevoked();
    // The reading size the user defaults hold, as the window starts with it.
    static double storedFontSize();
    // The phase an application state stands for.
    static Phase phaseOf(Qt::ApplicationState state);

Q_SIGNALS:
    void phaseChanged(PelloryState::Phase phase);
    void fontSizeChanged(double fontSize);
    void shelfChanged(Shelf shelf);
    void trailChanged();
    void presentingCaptureChanged(bool presenting);
    void noticeChanged(const QString &notice);
    void showingLoginChanged(bool showing);
    void queryChanged(const QString &query);
    void filterChanged();
    void libraryQueryChanged(const QString &query);
    void narrowChanged(bool narrow);
    void focusChanged();
    void returnFocusChanged();
    void searchRequestChanged(int request);
    void pageTurnChanged();
    void titleChanged(const QString &title);
    // The session on top of the trail changed (another entry, or none).
    void currentSessionChanged();
    // Anything the published actions depend on changed: trail, the open session's finished mark,
    // the reading size.
    void readingActionsChanged();

private:
    void pushEntry(const Destination &destination, bool keepReturnFocus);
    void setTrail(QList<Destination> trail);
    void setReturnFocus(const std::optional<Field> &focus);
    void setPageTurn(const std::optional<ArticlePageTurn> &turn);
    void setFontSize(double size);
    void flushCurrent();
    void resolvePendingFinishes();
    void followCurrentSession();

    QPointer<LibraryStore> m_store;
    QPointer<LinkService> m_linkService;
    TaskClock *m_clock;
    WindowTasks m_tasks;
    bool m_started = false;
    // The library the tasks were started for, and whether the store has left it since.
    LibraryScope m_scope;
    bool m_libraryLeft = false;

    Phase m_phase = Phase::Active;
    double m_fontSize = defaultFontSize;
    Shelf m_shelf = Shelf::Home;
    QList<Destination> m_trail;
    bool m_presentingCapture = false;
    QString m_notice;
    bool m_showingLogin = false;
    QString m_query;
    CollectionFilter m_filter = CollectionFilter::active();
    QString m_libraryQuery;
    bool m_narrow = false;
    std::optional<Field> m_focus;
    std::optional<Field> m_returnFocus;
    int m_searchRequest = 0;
    std::optional<ArticlePageTurn> m_pageTurn;
    QString m_title;

    const QObject *m_selectionOwner = nullptr;
    SelectionActions m_selection;

    std::shared_ptr<ReadingSession> m_followedSession;
    QMetaObject::Connection m_sessionConnection;
};
