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
    if (store) {
        for (const Article &article : store->articles())
            if (article.id == session.article().id && article.versionId == session.article().versionId)
                return article;
    }
    return session.article();
}
} // namespace

ReaderPage::ReaderPage(PelloryState *state, std::shared_ptr<ReadingSession> session, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_store(state->store())
    , m_session(std::move(session))
{
    setObjectName(u"reader-page"_s);
    const Article article = shownArticle(m_store, *m_session);
    m_narration = new NarrationBar(article, this);
    const QPointer<PelloryState> guard(state);
    const std::weak_ptr<ReadingSession> weak = m_session;
    const QString pictures = m_store && m_store->cache() ? m_store->cache()->root() : QString();
    m_reader = new ArticleReader(article, m_session->blockID(), m_session->offset(), state->fontSize(),
        [guard, weak](const QString &blockID, qint64 offset) {
            if (const std::shared_ptr<ReadingSession> session = weak.lock(); session && guard)
                guard->update(session, blockID, offset);
        },
        [guard](const QString &topicID) {
            if (guard)
                guard->push(Destination::topic(topicID));
        },
        m_store ? m_store->topics() : QList<Topic>(), std::nullopt, {}, true, std::nullopt, state->pageTurn(),
        m_store, state->finishAction(), pictures, nullptr, this);
    m_reader->setObjectName(u"article-reader"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_narration);
    layout->addWidget(m_reader, 1);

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
    const QPointer<ArticleReader> reader(m_reader);
    PelloryState::SelectionActions actions;
    // A page on its way out (hidden, deleted later) has nothing selected.
    actions.clear = [reader](PelloryState::SelectionActions::Cleared done) {
        if (reader && reader->isVisible())
            reader->clearTextSelection(std::move(done));
        else
            done(false);
    };
    if (reader->selection() && m_store)
        actions.highlight = [reader] {
            if (reader && reader->isVisible())
                reader->highlightSelection();
        };
    m_state->setSelectionActions(this, std::move(actions));
}

void ReaderPage::update()
{
    if (!m_state)
        return;
    m_reader->setArticle(shownArticle(m_store, *m_session));
    if (m_store)
        m_reader->setTopics(m_store->topics());
    m_reader->setFontSize(m_state->fontSize());
    m_reader->setPageTurn(m_state->pageTurn());
    m_reader->setFinishAction(m_state->finishAction());
}

void ReaderPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_session->flush(m_store);
}
