/*
 * Joins one reading session to the widgets that show it and to the window state around them. The
 * constructor seeds the reader from the session's saved place and the state's settings, then wires
 * its signals back: a new position, an opened topic and a finish request all go to the state. What
 * the selection allows is published to the state as callbacks, again after each change, and
 * withdrawn on destruction. The state and store are held weakly and tested before use, while the
 * session is shared and is flushed both when the page hides and when it is destroyed.
 */
#include "Assembly/ReaderPage.h"

#include "Library/Cache.h"
#include "Library/LibraryStore.h"
#include "Reader/ArticleReader.h"
#include "Reader/Speech/NarrationBar.h"
#include "Window/Destination.h"
#include "Window/PelloryState.h"
#include "Window/ReadingSession.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// The store's current copy of the opened version, else the session's own.
Article shownArticle(const LibraryStore *store, const ReadingSession &session)
{
    // Both the id and the version must match: a store copy with the same id but another version is
    // passed over, and the session's own article is shown.
    if (store) {
        for (const Article &article : store->articles())
            if (article.id == session.article().id && article.versionId == session.article().versionId)
                return article;
    }
    return session.article();
}
} // namespace

// The state must exist here, as its store and settings are read at once; only later uses allow for
// it being gone.
ReaderPage::ReaderPage(PelloryState *state, std::shared_ptr<ReadingSession> session, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_store(state->store())
    , m_session(std::move(session))
{
    setObjectName(u"reader-page"_s);
    const Article article = shownArticle(m_store, *m_session);
    m_narration = new NarrationBar(article, this);
    ArticleReader::Options options;
    options.initialBlockID = m_session->blockID();
    options.initialOffset = m_session->offset();
    options.fontSize = state->fontSize();
    options.topics = m_store ? m_store->topics() : QList<Topic>();
    options.pageTurn = state->pageTurn();
    options.store = m_store;
    // An empty finish action converts to false, so the reader is offered finishing only while
    // there is something to call.
    options.canFinish = bool(state->finishAction());
    options.pictureFolder = m_store && m_store->cache() ? m_store->cache()->root() : QString();
    m_reader = new ArticleReader(article, options, this);
    m_reader->setObjectName(u"article-reader"_s);
    connect(m_reader, &ArticleReader::positionChanged, this, [this](const QString &blockID, qint64 offset) {
        if (m_state)
            m_state->update(m_session, blockID, offset);
    });
    connect(m_reader, &ArticleReader::topicActivated, this, [this](const QString &topicID) {
        if (m_state)
            m_state->push(Destination::topic(topicID));
    });
    connect(m_reader, &ArticleReader::finishRequested, this, [this] {
        // Asked again: the mark may have been set since the page offered it.
        if (m_state)
            if (const std::function<void()> finish = m_state->finishAction())
                finish();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_narration);
    layout->addWidget(m_reader, 1);

    // The first publication must not wait for a signal, or the state would have no clear callback
    // from this page until the selection first changed.
    publishSelection();
    connect(m_reader, &ArticleReader::highlightableChanged, this, &ReaderPage::publishSelection);
    // Finishing here, or the mark settling with what another device did, changes the finish
    // action the reader offers.
    connect(m_session.get(), &ReadingSession::finishedChanged, this, &ReaderPage::update);
}

ReaderPage::~ReaderPage()
{
    if (m_state)
        m_state->clearSelectionActions(this);
    m_session->flush(m_store);
}

void ReaderPage::publishSelection()
{
    if (!m_state)
        return;
    // The callbacks are handed to the state and may be called after the reader has gone, so they
    // hold it weakly.
    const QPointer<ArticleReader> reader(m_reader);
    PelloryState::SelectionActions actions;
    // A page on its way out (hidden, deleted later) has nothing selected.
    actions.clear = [reader](PelloryState::SelectionActions::Cleared done) {
        if (reader && reader->isVisible())
            reader->clearTextSelection(std::move(done));
        else
            done(false);
    };
    // Without a selection or a store the highlight callback stays empty.
    if (reader->selection() && m_store)
        actions.highlight = [reader] {
            if (reader && reader->isVisible())
                reader->highlightSelection();
        };
    m_state->setSelectionActions(this, std::move(actions));
}

// Hides QWidget::update(): calling this on a ReaderPage refreshes the reader's data and does not
// itself request a repaint.
void ReaderPage::update()
{
    if (!m_state)
        return;
    m_reader->setArticle(shownArticle(m_store, *m_session));
    if (m_store)
        m_reader->setTopics(m_store->topics());
    m_reader->setFontSize(m_state->fontSize());
    m_reader->setPageTurn(m_state->pageTurn());
    m_reader->setCanFinish(bool(m_state->finishAction()));
}

void ReaderPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_session->flush(m_store);
}
