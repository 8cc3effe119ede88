/*
 * Builds a page with a header that stays put and two bodies beneath it, the scrolling listing and
 * the search results, of which renderQuery() shows one at a time. Typing and clearing change the
 * query in the state; the state's signals then call the render methods, which bring query, filter
 * and width back into the widgets. The store's signals refresh the lines and the rows in the same
 * way. The page's methods check state and store, held as QPointers, before use, so either may be
 * null or go away first.
 */
#include "Pages/LibraryPage.h"

#include "Library/LibraryStore.h"
#include "Pages/ArticleRows.h"
#include "Pages/FieldFocus.h"
#include "Pages/IconLine.h"
#include "Pages/ListingPage.h"
#include "Views/Search/LibrarySearchResults.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/SystemColors.h"
#include "Window/PelloryState.h"
#include "Window/ShelfOrder.h"

#include <QAction>
#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The widgets are built before any signal is connected or render method called, because those
// methods use the widget pointers without checking them.
LibraryPage::LibraryPage(PelloryState *state, LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_state(state), m_store(store)
{
    setObjectName(u"library-page"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Title, search field and the two lines stay above whatever scrolls below them.
    m_header = new QWidget(this);
    m_header->setObjectName(u"library-header"_s);
    auto *centred = new QHBoxLayout(m_header);
    centred->setContentsMargins(0, 0, 0, 0);
    m_head = new QWidget(m_header);
    // The zero stretches leave all the width to the head until it reaches the maximum set in
    // renderNarrow(); past that they share the surplus and keep it centred.
    centred->addStretch(0);
    centred->addWidget(m_head, 1);
    centred->addStretch(0);
    m_headLayout = new QVBoxLayout(m_head);
    m_headLayout->setSpacing(18);
    m_title = ListingPage::makeTitle(title(), m_head);
    m_headLayout->addWidget(m_title);
    outer->addWidget(m_header);

    m_search = new QLineEdit(m_head);
    m_search->setObjectName(u"article-search"_s);
    m_search->setPlaceholderText(u"搜索标题、作者、正文或知识"_s);
    m_search->setAccessibleName(u"搜索标题、作者、正文或知识"_s);
    // Our own clear action: Qt's clear button may take a theme icon.
    m_clear = new QAction(SymbolIcon::icon(u"xmark.circle.fill"_s, 16, SystemColors::secondaryLabel().current()),
        u"清除搜索"_s, m_search);
    m_clear->setObjectName(u"article-search-clear"_s);
    m_clear->setToolTip(u"清除搜索"_s);
    m_search->addAction(m_clear, QLineEdit::TrailingPosition);
    m_headLayout->addWidget(m_search);
    connect(m_clear, &QAction::triggered, this, [this] {
        if (!m_state)
            return;
        // The field's text is not touched here: renderQuery() empties it when the state reports
        // the change.
        m_state->setLibraryQuery(QString());
        m_state->setFocus(PelloryState::Field::library());
        m_search->setFocus(Qt::OtherFocusReason);
    });
    // textEdited comes from the user's edits only, so the setText() in renderQuery() does not loop
    // back into the state.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_state)
            m_state->setLibraryQuery(text);
    });

    m_queued = new IconLine(QString(), ReadingPalette::ink(), m_head);
    m_queued->setObjectName(u"library-queued"_s);
    m_headLayout->addWidget(m_queued);
    m_status = new IconLine(QString(), ReadingPalette::ink(), m_head);
    m_status->setObjectName(u"library-status-line"_s);
    m_headLayout->addWidget(m_status);

    m_listing = new ListingPage(QString(), this);
    // The header already shows m_title, so the listing's own label must stay hidden or the title
    // would appear twice.
    m_listing->setTitleShown(false);
    outer->addWidget(m_listing, 1);
    QWidget *column = m_listing->column();

    m_rows = new ArticleRows(state, store, false, column);
    m_rows->setEmptyText(u"这里还没有文章"_s);
    m_rows->setScrollArea(m_listing);
    m_listing->content()->addWidget(m_rows);

    // While a term is set the results view takes the rest of the page; it scrolls itself.
    m_resultsFrame = new QWidget(this);
    auto *resultsRow = new QHBoxLayout(m_resultsFrame);
    resultsRow->setContentsMargins(0, 18, 0, 0);
    m_results = new LibrarySearchResults(store, m_resultsFrame);
    m_results->setObjectName(u"library-results"_s);
    resultsRow->addStretch(0);
    resultsRow->addWidget(m_results, 1);
    resultsRow->addStretch(0);
    outer->addWidget(m_resultsFrame, 1);
    connect(m_results, &LibrarySearchResults::hitActivated, this, &LibraryPage::openHit);

    m_focus = new FieldFocus(state, this);
    m_focus->bind(m_search, PelloryState::Field::library());
    m_focus->bindRows(m_rows);
    m_focus->bindResults(m_results);

    if (m_state) {
        connect(m_state, &PelloryState::filterChanged, this, &LibraryPage::renderRows);
        connect(m_state, &PelloryState::libraryQueryChanged, this, &LibraryPage::renderQuery);
        connect(m_state, &PelloryState::searchRequestChanged, this, &LibraryPage::restartFocusRequest);
        connect(m_state, &PelloryState::narrowChanged, this, &LibraryPage::renderNarrow);
    }
    if (m_store) {
        connect(m_store, &LibraryStore::captureIDsChanged, this, &LibraryPage::render);
        connect(m_store, &LibraryStore::statusMessageChanged, this, &LibraryPage::render);
        connect(m_store, &LibraryStore::articlesChanged, this, &LibraryPage::renderRows);
    }
    // The signals report later changes only; these calls bring in what state and store already
    // hold.
    render();
    renderQuery();
    renderRows();
    renderNarrow();
}

// Header and results take the padding and maximum width that the listing uses, which keeps their
// edges aligned: 20 px and 974 + 40 = 1014 when narrow, otherwise 34 px and 974 + 68 = 1042. A
// null state counts as not narrow.
void LibraryPage::renderNarrow()
{
    const bool narrow = m_state && m_state->narrow();
    m_listing->setNarrow(narrow);
    const int side = ListingPage::sidePadding(narrow);
    m_headLayout->setContentsMargins(side, 18, side, 0);
    m_head->setMaximumWidth(ListingPage::columnWidth(narrow));
    // The results line up with the field above them.
    m_results->setContentsMargins(side, 0, side, 0);
    m_results->setMaximumWidth(ListingPage::columnWidth(narrow));
}

// A pending focus request does not end with the page, since its coroutine holds only the state and
// a token; cancelling keeps it from moving the focus afterwards.
LibraryPage::~LibraryPage()
{
    if (m_focusRequest)
        m_focusRequest->cancel();
}

QString LibraryPage::title() const
{
    if (!m_state || m_state->filter() == CollectionFilter::active())
        return u"全部收藏"_s;
    return m_state->filter().title();
}

QList<Article> LibraryPage::collection(const QList<Article> &articles, const CollectionFilter &filter)
{
    QList<Article> result;
    result.reserve(articles.size());
    // captureOrder() gives indices into the unfiltered list, so the filter is applied while
    // walking them and the kept articles stay in that order.
    for (const int index : ShelfOrder::captureOrder(articles)) {
        if (filter.includes(articles[index]))
            result.append(articles[index]);
    }
    return result;
}

void LibraryPage::render()
{
    if (!m_store)
        return;
    const int queued = m_store->queuedCount();
    m_queued->setText(QString::number(queued) + u" 条收藏已存本机，等待同步"_s);
    // At zero the line is hidden, so the text with a count of 0 is never seen.
    m_queued->setVisible(queued >= 1);
    m_status->setText(m_store->statusMessage());
    m_status->setVisible(!m_store->statusMessage().isEmpty());
}

void LibraryPage::renderQuery()
{
    const QString query = m_state ? m_state->libraryQuery() : QString();
    // While the user types, the field already holds the query; setting it again would move the
    // cursor to the end and drop the undo history.
    if (m_search->text() != query)
        m_search->setText(query);
    // Blanks count: the clear button shows for any text, the results only for a real term.
    m_clear->setVisible(!query.isEmpty());
    const bool searching = !query.trimmed().isEmpty();
    // The results are on screen before their search runs: its count is read out as it comes.
    m_listing->setVisible(!searching);
    m_resultsFrame->setVisible(searching);
    m_results->setTerm(query);
}

void LibraryPage::renderRows()
{
    m_title->setText(title());
    m_title->setAccessibleName(title());
    m_rows->setAccessibleName(title());
    if (!m_state || !m_store)
        return;
    // Results and rows get the same filter, so switching between them stays within the chosen
    // collection.
    m_results->setFilter(m_state->filter());
    m_rows->setArticles(collection(m_store->articles(), m_state->filter()));
}

void LibraryPage::openHit(const LibraryHit &hit)
{
    if (!m_state || !m_store)
        return;
    const LibraryHit::Target &target = hit.target;
    switch (target.kind()) {
    case LibraryHit::Target::Kind::Article: {
        // An article no longer listed (or not ready) leads to its status page, which says so.
        const std::optional<Article> found = m_store->canonicalArticle(target.id());
        // The reader gets the store's present copy of the article, looked up by id, as the hit may
        // be older than the store's list.
        if (found && found->status == ArticleStatus::Ready)
            m_state->openReader(*found, false);
        else
            m_state->push(Destination::article(target.id()));
        break;
    }
    case LibraryHit::Target::Kind::Passage:
        m_state->push(Destination::evidence(target.evidence()));
        break;
    case LibraryHit::Target::Kind::Topic:
        m_state->push(Destination::topic(target.id()));
        break;
    }
}

void LibraryPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icon was made with a fixed colour, so it has to be made anew when the palette changes.
    if (event->type() == QEvent::PaletteChange)
        m_clear->setIcon(SymbolIcon::icon(u"xmark.circle.fill"_s, 16, SystemColors::secondaryLabel().resolve(this)));
}

void LibraryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // those must not pull the focus to the field.
    if (!event->spontaneous())
        restartFocusRequest();
}

// Cancels the previous request before starting another, so several calls within one turn leave
// only the last able to set the focus. The returned task is dropped: a QCoro task starts at once
// and runs on without its handle.
void LibraryPage::restartFocusRequest()
{
    if (m_focusRequest)
        m_focusRequest->cancel();
    m_focusRequest = CancelToken();
    requestFocus(m_state, *m_focusRequest);
}

// Static, with its arguments taken by value, so that nothing in the coroutine refers to the page
// after the suspension.
QCoro::Task<> LibraryPage::requestFocus(QPointer<PelloryState> state, CancelToken cancel)
{
    if (!state || state->searchRequest() <= 0 || !state->trail().isEmpty())
        co_return;
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    // The state can be destroyed and the token cancelled during this wait, which is why the
    // conditions are tested again below.
    co_await turn;
    // A page pushed during the yield covers the field: it must not take the focus from under it.
    if (cancel.isCancelled() || !state || !state->trail().isEmpty())
        co_return;
    state->setFocus(PelloryState::Field::library());
}
