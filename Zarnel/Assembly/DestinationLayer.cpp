/*
 * Shows the page for the last entry of the navigation trail inside a layout without margins.
 * render() takes that entry from the state, lets formFor() decide between a page, a "missing"
 * notice and nothing, and then either refreshes the current page through updatePage() or replaces
 * it with one from make(). Because make() reads m_form, render() has to store the new form before
 * calling it. Signals from the pages go back into the state as pushed entries or an opened reader.
 */
#include "Assembly/DestinationLayer.h"

#include "Assembly/ReaderPage.h"
#include "Detail/ArticleStatusView.h"
#include "Detail/EmptyStateView.h"
#include "Detail/EvidenceReader.h"
#include "Detail/TopicDetail.h"
#include "Library/LibraryStore.h"
#include "Reader/ArticleReader.h"
#include "Window/PelloryState.h"
#include "Window/ReadingSession.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Returns a copy of the first topic with this id, so the caller keeps no reference into the
// store's list. A null store and an unknown id both give an empty result.
std::optional<Topic> topicOf(const LibraryStore *store, const QString &id)
{
    if (store) {
        for (const Topic &topic : store->topics())
            if (topic.id == id)
                return topic;
    }
    return std::nullopt;
}
} // namespace

DestinationLayer::DestinationLayer(PelloryState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_store(state->store())
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"destination-layer"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

DestinationLayer::Form DestinationLayer::formFor(const std::optional<Destination> &entry) const
{
    if (!entry)
        return Form::Nothing;
    switch (entry->kind()) {
    case Destination::Kind::AllReading:
        return Form::Nothing;
    case Destination::Kind::Article:
        // An article that cannot be looked up, or a store that is gone, gives Missing, so the user
        // still sees a notice instead of an empty layer.
        return m_store && m_store->canonicalArticle(entry->id()) ? Form::Page : Form::Missing;
    case Destination::Kind::Reader:
        return entry->session()->scopeMatches(m_store) ? Form::Page : Form::Nothing;
    case Destination::Kind::Topic:
        return topicOf(m_store, entry->id()) ? Form::Page : Form::Missing;
    case Destination::Kind::Evidence:
        // Evidence needs no lookup: the entry carries the value that the page is built from.
        return Form::Page;
    }
    return Form::Nothing;
}

void DestinationLayer::render()
{
    if (!m_state)
        return;
    const std::optional<Destination> entry = m_state->current();
    const Form form = formFor(entry);
    // An equal entry alone is not enough to keep the page. If the shown article disappears from
    // the store, the entry stays equal but the form turns from Page to Missing, and the page is
    // rebuilt as a notice.
    if (entry == m_entry && form == m_form) {
        if (m_page && entry && form == Form::Page)
            updatePage(*entry);
        return;
    }
    // With an empty trail, depth - 1 is -1: the lookup below finds nothing and the erase empties
    // m_places.
    const int depth = int(m_state->trail().size());
    // The leaving page is filed under its own old position, so this must run before m_entry and
    // m_depth are overwritten. Going from 2 entries to 3 stores the second entry's place under key
    // 1.
    if (auto *detail = qobject_cast<DetailPage *>(m_page.data()); detail && m_entry && m_depth > 0)
        m_places.insert(m_depth - 1, {*m_entry, detail->place()});
    // Going back from 3 entries to 2 looks up key 1. The place is copied out here because the
    // erase below drops keys 1 and up. The entry is compared too, since a different one may now
    // stand at that position.
    std::optional<DetailPage::Place> back;
    if (const auto found = m_places.constFind(depth - 1); found != m_places.cend() && entry && found->first == *entry)
        back = found->second;
    // Places at the shown entry and above it belong to pages no longer in the trail.
    m_places.erase(m_places.lowerBound(depth - 1), m_places.end());
    m_entry = entry;
    m_depth = depth;
    m_form = form;
    if (m_page) {
        m_layout->removeWidget(m_page);
        m_page->hide();
        // A click inside the old page may have led here and is still on the stack.
        m_page->deleteLater();
        // Deletion is deferred, so the QPointer would still point at the old page for now; page()
        // has to return null at once if no new page follows.
        m_page = nullptr;
    }
    if (entry && form != Form::Nothing) {
        m_page = make(*entry);
        m_layout->addWidget(m_page);
        if (auto *detail = qobject_cast<DetailPage *>(m_page.data()); detail && back)
            detail->restore(*back);
    }
    Q_EMIT pageChanged(m_page);
}

// Builds the page for an entry that formFor() has already judged. The lookups dereferenced here
// rely on m_form being Page, which means the same lookup succeeded earlier in the same render().
QWidget *DestinationLayer::make(const Destination &entry)
{
    // The handlers below hold the state weakly, so a signal that comes after the state is gone
    // does nothing.
    const QPointer<PelloryState> state(m_state);
    const auto pushTopic = [state](const QString &id) {
        if (state)
            state->push(Destination::topic(id));
    };
    switch (entry.kind()) {
    case Destination::Kind::Article:
        if (m_form == Form::Missing)
            return new EmptyStateView(u"book.closed"_s, u"找不到这条收藏"_s, this);
    {
        auto *page = new ArticleStatusView(*m_store->canonicalArticle(entry.id()), m_store, this);
        connect(page, &ArticleStatusView::openRequested, this, [state](const Article &article) {
            if (state)
                state->openReader(article, true);
        });
        return page;
    }
    case Destination::Kind::Reader:
        return new ReaderPage(m_state, entry.session(), this);
    case Destination::Kind::Topic:
        if (m_form == Form::Missing)
            return new EmptyStateView(u"questionmark.folder"_s, u"找不到该知识条目"_s, this);
    {
        auto *page = new TopicDetail(*topicOf(m_store, entry.id()), m_store->articles(), m_store->topics(), this);
        connect(page, &TopicDetail::evidenceActivated, this, [state](const Evidence &evidence) {
            if (state)
                state->push(Destination::evidence(evidence));
        });
        connect(page, &TopicDetail::topicActivated, this, pushTopic);
        return page;
    }
    case Destination::Kind::Evidence: {
        auto *page = new EvidenceReader(entry.evidenceValue(), m_store, m_state->fontSize(), m_state->pageTurn(), this);
        connect(page, &EvidenceReader::topicActivated, this, pushTopic);
        // Its text can be selected, not highlighted: Escape clears a selection there too.
        PelloryState::SelectionActions actions;
        // The page is held weakly, as this action is stored in the state and not in the page.
        // Without a visible reader, done(false) answers right away, so the caller is not left
        // waiting.
        actions.clear = [page = QPointer<EvidenceReader>(page)](PelloryState::SelectionActions::Cleared done) {
            ArticleReader *reader = page && page->isVisible() ? page->findChild<ArticleReader *>() : nullptr;
            if (reader)
                reader->clearTextSelection(std::move(done));
            else
                done(false);
        };
        m_state->setSelectionActions(page, std::move(actions));
        // By the time destroyed is emitted only the QObject part is left, so the pointer merely
        // tells the state whose actions to clear.
        connect(page, &QObject::destroyed, m_state, [state, page] {
            if (state)
                state->clearSelectionActions(page);
        });
        return page;
    }
    case Destination::Kind::AllReading:
        break;
    }
    return nullptr;
}

// Gives a page that stays its current data. render() calls this only for an unchanged entry whose
// form is Page.
void DestinationLayer::updatePage(const Destination &entry)
{
    switch (entry.kind()) {
    case Destination::Kind::Article:
        if (auto *view = qobject_cast<ArticleStatusView *>(m_page.data()))
            if (const std::optional<Article> article = m_store->canonicalArticle(entry.id()))
                view->setArticle(*article);
        break;
    case Destination::Kind::Reader:
        if (auto *page = qobject_cast<ReaderPage *>(m_page.data()))
            page->update();
        break;
    case Destination::Kind::Topic:
        if (auto *view = qobject_cast<TopicDetail *>(m_page.data()))
            if (const std::optional<Topic> topic = topicOf(m_store, entry.id()))
                view->setInputs(*topic, m_store->articles(), m_store->topics());
        break;
    case Destination::Kind::Evidence:
        if (auto *reader = qobject_cast<EvidenceReader *>(m_page.data())) {
            reader->setFontSize(m_state->fontSize());
            reader->setPageTurn(m_state->pageTurn());
        }
        break;
    case Destination::Kind::AllReading:
        break;
    }
}
