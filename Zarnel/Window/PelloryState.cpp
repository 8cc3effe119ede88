/*
 * Moves the window between shelf pages and trail entries, and ties each move to saving the
 * reader's position. Navigation first flushes the open reader, then clears any page turn, then
 * replaces the trail through setTrail, which announces it, follows the new top session and
 * compares titles. The flush has to come first because the current session is looked up from the
 * trail's last entry. Positions and finish marks are handed to the ReadingSession together with
 * the store. Background tasks run from start() until the store's library scope changes, after
 * which a phase change no longer restarts them.
 */
#include "Window/PelloryState.h"

#include "Core/DetachedTask.h"
#include "Core/TaskClock.h"
#include "Library/AccountCalls.h"
#include "Library/LibraryStore.h"
#include "Window/LinkService.h"
#include "Window/ReadingSession.h"
#include "Window/ShelfOrder.h"

#include <QGuiApplication>
#include <QSettings>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// The tasks are built from *m_clock, so the class must keep m_clock declared before m_tasks. The
// reading size is read straight into its field, without a signal or a write back to the settings.
PelloryState::PelloryState(LibraryStore *store, LinkService *linkService, TaskClock *clock, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_linkService(linkService)
    , m_clock(clock ? clock : &TaskClock::system())
    , m_tasks(store, *m_clock)
    , m_fontSize(storedFontSize())
{
    // Remembers the title as a baseline, so that later moves announce titleChanged only when the
    // text differs.
    m_title = title();
    if (m_store)
        connect(m_store, &LibraryStore::progressChanged, this, &PelloryState::resolvePendingFinishes);
}

PelloryState::~PelloryState()
{
    // Tasks stop before the last flush. The session is shared and may outlive this state, so its
    // connection is cut here, before the members are destroyed, and not left to QObject's
    // destructor.
    m_tasks.cancel();
    flushCurrent();
    QObject::disconnect(m_sessionConnection);
}

double PelloryState::storedFontSize()
{
    bool ok = false;
    // A missing key gives an invalid QVariant, which leaves ok false and leads to the default of
    // 20. A stored 50 is a valid number and comes out as 30, a stored 5 as 13.
    const double stored = QSettings().value(fontSizeKey).toDouble(&ok);
    // NaN passes any clamp unchanged, so a damaged value must be caught before it.
    if (!ok || !std::isfinite(stored))
        return defaultFontSize;
    return std::clamp(stored, minimumFontSize, maximumFontSize);
}

// --- State ---

void PelloryState::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    // Leaving the active phase saves the position before listeners hear of the change. Moving from
    // inactive to background flushes again.
    if (phase != Phase::Active)
        flushCurrent();
    Q_EMIT phaseChanged(phase);
    // Before start() the phase is only recorded; start() launches the activation task itself. Once
    // the library has been left, coming back to the front must not revive the cancelled tasks.
    if (m_started && !m_libraryLeft)
        m_tasks.restartActivation(phase == Phase::Active);
}

// Does not clamp: the caller must pass a size already within the limits, as changeFont does. An
// unchanged size returns early and so writes nothing to the settings.
void PelloryState::setFontSize(double size)
{
    if (m_fontSize == size)
        return;
    m_fontSize = size;
    QSettings().setValue(fontSizeKey, size);
    Q_EMIT fontSizeChanged(size);
    Q_EMIT readingActionsChanged();
}

void PelloryState::setShelf(Shelf shelf)
{
    if (m_shelf == shelf)
        return;
    m_shelf = shelf;
    Q_EMIT shelfChanged(shelf);
    // The title depends on the shelf only while the trail is empty, so a shelf change under an
    // open page leaves it as it was.
    const QString next = title();
    if (next != m_title) {
        m_title = next;
        Q_EMIT titleChanged(next);
    }
}

void PelloryState::setTrail(QList<Destination> trail)
{
    if (m_trail == trail)
        return;
    m_trail = std::move(trail);
    Q_EMIT trailChanged();
    // Runs after m_trail is replaced, because the session to follow is read from the new last
    // entry.
    followCurrentSession();
    const QString next = title();
    if (next != m_title) {
        m_title = next;
        Q_EMIT titleChanged(next);
    }
    Q_EMIT readingActionsChanged();
}

// Keeps one connection, to the session on top of the trail, so that its finished mark refreshes
// the menu actions. With a topic page pushed over a reader the current session is null: the old
// connection is dropped and none is made. Two reader entries sharing one session cause no change.
void PelloryState::followCurrentSession()
{
    std::shared_ptr<ReadingSession> session = currentSession();
    if (session == m_followedSession)
        return;
    QObject::disconnect(m_sessionConnection);
    m_followedSession = session;
    if (session)
        m_sessionConnection
            = connect(session.get(), &ReadingSession::finishedChanged, this, &PelloryState::readingActionsChanged);
    Q_EMIT currentSessionChanged();
}

void PelloryState::setPresentingCapture(bool presenting)
{
    if (m_presentingCapture == presenting)
        return;
    m_presentingCapture = presenting;
    Q_EMIT presentingCaptureChanged(presenting);
}

void PelloryState::setNotice(const QString &notice)
{
    if (m_notice == notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged(notice);
}

void PelloryState::setShowingLogin(bool showing)
{
    if (m_showingLogin == showing)
        return;
    m_showingLogin = showing;
    Q_EMIT showingLoginChanged(showing);
}

void PelloryState::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT queryChanged(query);
}

void PelloryState::setFilter(const CollectionFilter &filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    Q_EMIT filterChanged();
}

void PelloryState::setLibraryQuery(const QString &query)
{
    if (m_libraryQuery == query)
        return;
    m_libraryQuery = query;
    Q_EMIT libraryQueryChanged(query);
}

void PelloryState::setNarrow(bool narrow)
{
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    Q_EMIT narrowChanged(narrow);
}

void PelloryState::setFocus(const std::optional<Field> &focus)
{
    if (m_focus == focus)
        return;
    m_focus = focus;
    Q_EMIT focusChanged();
}

void PelloryState::setReturnFocus(const std::optional<Field> &focus)
{
    if (m_returnFocus == focus)
        return;
    m_returnFocus = focus;
    Q_EMIT returnFocusChanged();
}

void PelloryState::setPageTurn(const std::optional<ArticlePageTurn> &turn)
{
    if (m_pageTurn == turn)
        return;
    m_pageTurn = turn;
    Q_EMIT pageTurnChanged();
}

// --- Derived values ---

std::optional<Destination> PelloryState::current() const
{
    if (m_trail.isEmpty())
        return std::nullopt;
    return m_trail.last();
}

// Looks at the first entry, not the last, so it stays true while an article opened from that list
// is on top.
bool PelloryState::showingAllReading() const
{
    return !m_trail.isEmpty() && m_trail.first().kind() == Destination::Kind::AllReading;
}

QList<Article> PelloryState::reading() const
{
    return m_store ? ShelfOrder::reading(m_store->articles(), m_store->progress()) : QList<Article>();
}

QList<Article> PelloryState::latest() const
{
    return m_store ? ShelfOrder::latest(m_store->articles()) : QList<Article>();
}

// The top of the trail decides the title; the shelf names it only when the trail is empty.
QString PelloryState::title() const
{
    if (const std::optional<Destination> top = current()) {
        switch (top->kind()) {
        case Destination::Kind::Article:
            return u"收藏详情"_s;
        case Destination::Kind::Reader:
            return u"阅读"_s;
        case Destination::Kind::Topic:
            return u"知识条目"_s;
        case Destination::Kind::Evidence:
            return u"核对原文"_s;
        case Destination::Kind::AllReading:
            return u"全部在读"_s;
        }
    }
    switch (m_shelf) {
    case Shelf::Home:
        return u"砚舍"_s;
    case Shelf::Library:
        return u"全部收藏"_s;
    case Shelf::Topics:
        return u"知识"_s;
    }
    return {};
}

std::shared_ptr<ReadingSession> PelloryState::currentSession() const
{
    if (m_trail.isEmpty() || !m_trail.last().isReader())
        return nullptr;
    return m_trail.last().session();
}

// --- Navigation ---

void PelloryState::push(const Destination &destination)
{
    pushEntry(destination, false);
}

void PelloryState::pushEntry(const Destination &destination, bool keepReturnFocus)
{
    // The root is the bare shelf page or the all-reading list alone. Only a push from there saves
    // the focus; a push from a deeper page leaves the saved one untouched, so it survives until
    // the trail is back at the root.
    const bool leavingRoot = m_trail.isEmpty() || (m_trail.size() == 1 && showingAllReading());
    if (leavingRoot && !keepReturnFocus) {
        if (m_focus)
            setReturnFocus(m_focus);
        else if (m_shelf == Shelf::Library && !m_libraryQuery.isEmpty())
            setReturnFocus(Field::library());
        else
            setReturnFocus(std::nullopt);
    }
    // Cleared only after the focus was saved above; the other order would lose it.
    setFocus(std::nullopt);
    flushCurrent();
    // A turn meant for the page being left must not remain set for the next one.
    setPageTurn(std::nullopt);
    QList<Destination> trail = m_trail;
    trail.append(destination);
    setTrail(std::move(trail));
}

void PelloryState::goBack()
{
    flushCurrent();
    setPageTurn(std::nullopt);
    QList<Destination> trail = m_trail;
    if (!trail.isEmpty())
        trail.removeLast();
    setTrail(trail);
    // Focus returns only on reaching the root. From all-reading, reader, topic, one step back
    // leaves two entries and restores nothing; the second leaves the list alone, restores the
    // saved focus and forgets it.
    if (m_trail.isEmpty() || (m_trail.size() == 1 && showingAllReading())) {
        setFocus(m_returnFocus);
        setReturnFocus(std::nullopt);
    }
}

// Starts afresh: unlike goBack it drops the saved focus instead of restoring it. The filter is
// applied for the library shelf only; for the other shelves the argument is ignored and the
// library keeps its filter.
void PelloryState::select(Shelf shelf, const CollectionFilter &filter)
{
    setFocus(std::nullopt);
    setReturnFocus(std::nullopt);
    if (shelf == Shelf::Library)
        setFilter(filter);
    flushCurrent();
    setPageTurn(std::nullopt);
    setTrail({});
    setShelf(shelf);
}

void PelloryState::search()
{
    // A search from within the library keeps the filter in use; from another shelf it starts with
    // the active one.
    select(Shelf::Library, m_shelf == Shelf::Library ? m_filter : CollectionFilter::active());
    // The counter grows on each call, so a second search is announced even when shelf, trail and
    // filter stay the same.
    ++m_searchRequest;
    Q_EMIT searchRequestChanged(m_searchRequest);
}

// Capturing needs a token and a session that has not expired. Without a store, or when either
// condition fails, the login sheet is asked for instead.
void PelloryState::requestCapture()
{
    if (m_store && !m_store->token().isEmpty() && !m_store->sessionExpired())
        setPresentingCapture(true);
    else
        setShowingLogin(true);
}

// --- Reading sessions ---

void PelloryState::openReader(const Article &article, bool replacing)
{
    if (!m_store)
        return;
    bool replaced = false;
    if (replacing && !m_trail.isEmpty()) {
        // A reader being replaced still saves where it stood.
        flushCurrent();
        QList<Destination> trail = m_trail;
        trail.removeLast();
        // Set without announcing: the push below announces the new trail once.
        m_trail = std::move(trail);
        // Stays false when a replacement was asked for on an empty trail; that case is an ordinary
        // push and saves the focus.
        replaced = true;
    }
    // Tells an article without stored progress from one with it; value() alone would return a
    // default-constructed entry for both.
    const std::optional<ReadingProgress> progress = m_store->progress().contains(article.id)
        ? std::optional<ReadingProgress>(m_store->progress().value(article.id))
        : std::nullopt;
    const std::shared_ptr<ReadingSession> session = ReadingSession::create(
        article, progress, m_store->pendingFinishBase(article.id), LibraryScope::of(*m_store));
    // The replaced page was opened from the shelf page with the focus saved then; recomputing it
    // here would only find the focus that the push of that page cleared.
    pushEntry(Destination::reader(session), replaced);
    // An article opened for the first time gets a starting record: offset 0 in its first block,
    // unfinished. An article without blocks has no block id to record, so nothing is saved.
    if (!progress && !article.blocks.isEmpty())
        save(session, article.blocks.first().id, 0, false, 0);
}

void PelloryState::update(const std::shared_ptr<ReadingSession> &session, const QString &blockID, qint64 offset)
{
    if (session)
        session->update(m_store, *m_clock, blockID, offset);
}

void PelloryState::flush(const std::shared_ptr<ReadingSession> &session)
{
    if (session)
        session->flush(m_store);
}

void PelloryState::save(const std::shared_ptr<ReadingSession> &session, const QString &blockID, qint64 offset,
    bool finished, qint64 actionRevision)
{
    if (session)
        session->save(m_store, blockID, offset, finished, actionRevision);
}

// The returned function may be kept by a menu and run much later. It holds the session weakly, so
// it does not keep a closed reader's session alive, and checks again that state and session exist
// and that the mark was not set meanwhile.
std::function<void()> PelloryState::finishAction() const
{
    const std::shared_ptr<ReadingSession> session = currentSession();
    if (!session || !session->canFinish())
        return {};
    return [state = QPointer<PelloryState>(const_cast<PelloryState *>(this)), weak = std::weak_ptr(session)] {
        const std::shared_ptr<ReadingSession> session = weak.lock();
        if (state && session && !session->finished())
            state->finish(session);
    };
}

void PelloryState::finish(const std::shared_ptr<ReadingSession> &session)
{
    if (session)
        session->finish(m_store);
}

void PelloryState::resolveFinish(
    const std::shared_ptr<ReadingSession> &session, const std::optional<ReadingProgress> &progress)
{
    if (session)
        session->resolveFinish(m_store, progress);
}

void PelloryState::flushCurrent()
{
    if (const std::shared_ptr<ReadingSession> session = currentSession())
        session->flush(m_store);
}

// Runs on each progress change of the store and visits the readers lower in the trail too, not
// just the one on top. Missing progress is passed on as none.
void PelloryState::resolvePendingFinishes()
{
    if (!m_store)
        return;
    // A copy: settling a mark announces it, and a listener may change the trail.
    const QList<Destination> trail = m_trail;
    for (const Destination &entry : trail) {
        if (!entry.isReader())
            continue;
        const QString &id = entry.session()->article().id;
        const std::optional<ReadingProgress> progress = m_store->progress().contains(id)
            ? std::optional<ReadingProgress>(m_store->progress().value(id))
            : std::nullopt;
        entry.session()->resolveFinish(m_store, progress);
    }
}

// --- Commands ---

void PelloryState::changeFont(double step)
{
    // With a size of 29.5 a step of 1 gives 30; a further step gives 30 again, which setFontSize
    // ignores.
    setFontSize(std::max(std::min(m_fontSize + step, maximumFontSize), minimumFontSize));
}

void PelloryState::turnPage(ArticlePageTurn::Direction direction)
{
    // The setter drops a request equal to the current one, so repeated turns in one direction rely
    // on each new ArticlePageTurn comparing unequal to the last.
    setPageTurn(ArticlePageTurn(direction));
}

void PelloryState::refresh()
{
    if (m_store)
        runDetached(m_store->refresh());
}

ReadingActions PelloryState::readingActions() const
{
    // The actions may outlive this state, so they reach it through a guarded pointer and do
    // nothing once it is gone.
    const QPointer<PelloryState> state(const_cast<PelloryState *>(this));
    ReadingActions actions;
    actions.canGoBack = !m_trail.isEmpty();
    const std::optional<Destination> top = current();
    actions.canChangeFont = top
        && (top->kind() == Destination::Kind::Reader || top->kind() == Destination::Kind::Evidence);
    actions.search = [state] {
        if (state)
            state->search();
    };
    actions.finish = finishAction();
    actions.capture = [state] {
        if (state)
            state->requestCapture();
    };
    actions.refresh = [state] {
        if (state)
            state->refresh();
    };
    actions.back = [state] {
        if (state)
            state->goBack();
    };
    actions.changeFont = [state](double step) {
        if (state)
            state->changeFont(step);
    };
    actions.turnPage = [state](ArticlePageTurn::Direction direction) {
        if (state)
            state->turnPage(direction);
    };
    // Copied as it is now; a later change of the selection reaches the menus through
    // readingActionsChanged and a new call of this method.
    actions.highlight = m_selection.highlight;
    return actions;
}

void PelloryState::setSelectionActions(const QObject *owner, SelectionActions actions)
{
    const bool couldHighlight = bool(m_selection.highlight);
    m_selectionOwner = owner;
    m_selection = std::move(actions);
    // Two functions cannot be compared, so any change with a highlight action before or after it
    // is announced. Only a change from empty to empty stays silent.
    if (couldHighlight || m_selection.highlight)
        Q_EMIT readingActionsChanged();
}

void PelloryState::clearSelectionActions(const QObject *owner)
{
    // When one page replaces another, the new one may register before the old one goes. The owner
    // check keeps the old page from wiping the new page's actions.
    if (owner != m_selectionOwner)
        return;
    setSelectionActions(nullptr, {});
}

bool PelloryState::clearSelection(SelectionActions::Cleared done)
{
    // A copy: clearing may announce a change that replaces the actions.
    const std::function<void(SelectionActions::Cleared)> clear = m_selection.clear;
    if (!clear)
        return false;
    clear(std::move(done));
    return true;
}

// --- Tasks ---

PelloryState::Phase PelloryState::phaseOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return Phase::Active;
    case Qt::ApplicationInactive:
        return Phase::Inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        break;
    }
    // Hidden, suspended and any unlisted state count as background.
    return Phase::Background;
}

void PelloryState::start()
{
    if (m_started)
        return;
    // The application's state, not window activation: our own sheets and the settings window keep
    // the application active while the main window is not.
    // qGuiApp casts blindly; a process without a graphical application (tests) has no state.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Called while m_started is still false, so setPhase does not start the activation task;
        // it is started once, at the end of this method.
        setPhase(phaseOf(QGuiApplication::applicationState()));
        connect(application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setPhase(phaseOf(state)); });
    }
    m_started = true;
    if (m_store) {
        // One state serves one library; the application puts a fresh one in place for the next,
        // whose tasks start at once. Until then these must neither act on the next library nor
        // refresh while a switch is half done (the address changed, the token not yet).
        m_scope = LibraryScope::of(*m_store);
        const auto follow = [this] {
            if (m_store && LibraryScope::of(*m_store) != m_scope) {
                // Set on the first difference and never reset here: even if address, token and
                // epoch came back to the old values, the tasks would stay cancelled.
                m_libraryLeft = true;
                m_tasks.cancel();
            }
        };
        for (auto changed :
            {&LibraryStore::serviceURLChanged, &LibraryStore::tokenChanged, &LibraryStore::epochChanged})
            connect(m_store, changed, this, follow);
    }
    m_tasks.restartPolling();
    m_tasks.restartActivation(m_phase == Phase::Active);
}

void PelloryState::appleIDRevoked()
{
    if (m_store)
        runDetached(m_store->accounts().checkAppleAuthorization());
}
