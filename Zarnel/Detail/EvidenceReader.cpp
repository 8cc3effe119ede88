/*
 * Loads the article version an evidence value names, checks that the quote stands at its offset,
 * and shows the text, a progress panel or a retry panel under a context strip. startLoad raises
 * the generation, load awaits the store, and finishLoad keeps an accepted answer before render
 * picks the panel from m_article and m_loading. The reader and its narration bar are made at the
 * first accepted answer and handed later ones. A refused answer leaves an article accepted earlier
 * in place.
 */
#include "Detail/EvidenceReader.h"

#include "Core/UnicodeText.h"
#include "Detail/EmptyStateView.h"
#include "Detail/SymbolLabel.h"
#include "Library/Cache.h"
#include "Library/LibraryStore.h"
#include "Reader/ArticleReader.h"
#include "Reader/Speech/NarrationBar.h"
#include "Views/Article/ArticlePresentation.h"
#include "Views/Controls/FocusHandoff.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SystemColors.h"
#include "Views/Theme/TextStyle.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString contextPrefix = u"核对原文 · 只读"_s;
} // namespace

// The panels are built once and then shown or hidden by render. `store` may be null: nothing is
// connected then, the load ends without an answer, and the retry panel comes up.
EvidenceReader::EvidenceReader(Evidence evidence, LibraryStore *store, double fontSize,
    std::optional<ArticlePageTurn> pageTurn, QWidget *parent)
    : QWidget(parent)
    , m_evidence(std::move(evidence))
    , m_store(store)
    , m_fontSize(fontSize)
    , m_pageTurn(std::move(pageTurn))
{
    setObjectName(u"evidence-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_context = new SymbolLabel(u"quote.opening"_s, contextPrefix, TextStyle::font(TextStyle::Callout, QFont::Medium),
        ReadingPalette::accent(), this);
    m_context->setObjectName(u"evidence-context"_s);
    m_context->setBackground(ReadingPalette::panel());
    m_context->setPadding(QMargins(20, 9, 20, 9));
    m_context->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_context);


    m_progress = new QWidget;
    m_progress->setObjectName(u"evidence-loading"_s);
    auto *progress = new QVBoxLayout(m_progress);
    progress->addStretch(1);
    auto *spinner = new QProgressBar;
    // An empty range makes Qt show a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    spinner->setAccessibleName(u"正在查找引用原文"_s);
    progress->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *searching = new QLabel(u"正在查找引用原文"_s);
    searching->setTextFormat(Qt::PlainText);
    progress->addWidget(searching, 0, Qt::AlignHCenter);
    progress->addStretch(1);
    // The three content widgets share this place with stretch 1; as render leaves one of them
    // visible, that one gets the height below the strip.
    layout->addWidget(m_progress, 1);

    m_unavailable = new EmptyStateView(u"quote.bubble"_s, u"证据原文暂不可用"_s);
    m_unavailable->setObjectName(u"evidence-unavailable"_s);
    m_unavailable->setDescription(u"“"_s + m_evidence.quote + u"”"_s);
    connect(m_unavailable->setAction(u"重试"_s, u"retry-evidence"_s), &QPushButton::clicked, this,
        &EvidenceReader::retry);
    layout->addWidget(m_unavailable, 1);

    m_reading = new QWidget;
    auto *reading = new QVBoxLayout(m_reading);
    reading->setContentsMargins(0, 0, 0, 0);
    reading->setSpacing(0);
    layout->addWidget(m_reading, 1);

    if (m_store) {
        // A reload with an article on show does not flash the progress panel, since render prefers
        // m_article to m_loading.
        connect(m_store, &LibraryStore::assetRevisionChanged, this, &EvidenceReader::startLoad);
        // Before the reader exists there is nothing to pass on: showReader reads the store's
        // topics when it makes one.
        connect(m_store, &LibraryStore::topicsChanged, this, [this] {
            if (m_reader && m_store)
                m_reader->setTopics(m_store->topics());
        });
    }
    render();
    startLoad();
}

EvidenceReader::~EvidenceReader() = default;

// Offsets count scalars after normalisation, not UTF-16 units, so a character outside the BMP
// before the quote counts once. With the text "abcdef", the quote "cde" and offset 2, the count is
// 6 and the length 3; 3 <= 6 - 2 holds and the comparison starts at "c". An empty quote or a
// negative offset is refused.
bool EvidenceReader::matches(const Evidence &evidence, const ArticleBlock &block)
{
    const QList<char32_t> quote = UnicodeText::scalars(UnicodeText::nfc(evidence.quote));
    if (quote.isEmpty() || evidence.offset < 0)
        return false;
    const QList<char32_t> text = UnicodeText::scalars(UnicodeText::nfc(block.text));
    const qint64 count = text.size();
    const qint64 length = quote.size();
    // Written so that nothing overflows: the offset may be as large as the integer goes.
    if (evidence.offset > count || length > count - evidence.offset)
        return false;
    // std::equal gets no end for the text; the bounds check above is what keeps it from reading
    // past it.
    return std::equal(quote.cbegin(), quote.cend(), text.cbegin() + evidence.offset);
}

// Id and version must both agree, so another version of the same article is refused even if it
// holds the quote. The first block with the evidence's block id decides.
bool EvidenceReader::accepts(const Evidence &evidence, const std::optional<Article> &answer)
{
    if (!answer || answer->id != evidence.articleId || answer->versionId != evidence.versionId
        || answer->blocks.isEmpty())
        return false;
    const auto block = std::find_if(answer->blocks.cbegin(), answer->blocks.cend(),
        [&evidence](const ArticleBlock &candidate) { return candidate.id == evidence.blockId; });
    return block != answer->blocks.cend() && matches(evidence, *block);
}

QWidget *EvidenceReader::currentContent() const
{
    // isHidden tells what render chose even while the page itself is not on screen, where
    // isVisible would be false for all three.
    for (QWidget *content : {m_progress, static_cast<QWidget *>(m_unavailable), m_reading})
        if (!content->isHidden())
            return content;
    return nullptr;
}

QString EvidenceReader::contextText() const
{
    return m_context->text();
}

void EvidenceReader::setFontSize(double size)
{
    m_fontSize = size;
    if (m_reader)
        m_reader->setFontSize(size);
}

void EvidenceReader::setPageTurn(std::optional<ArticlePageTurn> pageTurn)
{
    // Copied here first, because the parameter is moved into the reader below.
    m_pageTurn = pageTurn;
    if (m_reader)
        m_reader->setPageTurn(std::move(pageTurn));
}

void EvidenceReader::retry()
{
    ++m_attempt;
    startLoad();
}

void EvidenceReader::startLoad()
{
    // Raising the counter outdates a load still in flight: if load 1 is pending and a retry starts
    // load 2, the answer to 1 is dropped and m_loading stays true for 2.
    const quint64 generation = ++m_generation;
    m_loading = true;
    render();
    load(QPointer<EvidenceReader>(this), m_store, m_evidence, generation);
}

// Static, with its arguments taken by value, so the coroutine touches no member of a widget that
// may be deleted while it waits.
QCoro::Task<> EvidenceReader::load(
    QPointer<EvidenceReader> view, QPointer<LibraryStore> store, Evidence evidence, quint64 generation)
{
    std::optional<Article> answer;
    try {
        if (store)
            answer = co_await store->article(evidence.articleId, evidence.versionId);
    } catch (...) {
        // The store reports its own failures in statusMessage; an exception means no answer.
    }
    // The pointer is tested first, as the widget may have gone during the wait.
    if (!view || view->m_generation != generation)
        co_return;
    view->finishLoad(answer);
}

void EvidenceReader::finishLoad(const std::optional<Article> &answer)
{
    // An answer equal to the article on show is not handed to the reader again.
    if (accepts(m_evidence, answer) && m_article != answer) {
        m_article = answer;
        showReader();
    }
    m_loading = false;
    render();
    // The page took the keyboard while it loaded; the text it shows now has it.
    if (m_reader && focusProxy() != m_reader)
        setFocusProxy(m_reader);
    Q_EMIT loaded();
}

// Needs m_article set. The evidence's block, offset and quote go into the options when the reader
// is made; a later article replaces the text alone.
void EvidenceReader::showReader()
{
    ++m_readerLoads;
    if (m_reader) {
        // m_narration is made just before m_reader, so it exists whenever the reader does.
        m_narration->setArticle(*m_article);
        m_reader->setArticle(*m_article);
        return;
    }
    m_narration = new NarrationBar(*m_article, m_reading);
    m_reading->layout()->addWidget(m_narration);
    ArticleReader::Options options;
    options.initialBlockID = m_evidence.blockId;
    options.initialOffset = m_evidence.offset;
    options.fontSize = m_fontSize;
    options.topics = m_store ? m_store->topics() : QList<Topic>();
    options.evidenceQuote = m_evidence.quote;
    options.pageTurn = m_pageTurn;
    options.pictureFolder = m_store && m_store->cache() ? m_store->cache()->root() : QString();
    m_reader = new ArticleReader(*m_article, options, m_reading);
    m_reader->setObjectName(u"evidence-reader"_s);
    connect(m_reader, &ArticleReader::topicActivated, this, &EvidenceReader::topicActivated);
    m_reading->layout()->addWidget(m_reader);
}

void EvidenceReader::render()
{
    m_context->setText(
        m_article ? contextPrefix + QChar(0x3000) + ArticlePresentation::shortSource(*m_article) : contextPrefix);
    // An accepted article wins over a running load, and a running load over the unavailable panel.
    QWidget *const current = m_article ? m_reading : m_loading ? m_progress : m_unavailable;
    // "重试" pressed by keyboard takes its panel away: the page keeps the keyboard while it loads,
    // and gives it to the button again if the panel comes back (the text it shows takes it
    // otherwise, as the page's focus proxy).
    if (current != m_unavailable && m_unavailable->action())
        FocusHandoff::away(m_unavailable->action(), this, nullptr, true);
    for (QWidget *content : {m_progress, static_cast<QWidget *>(m_unavailable), m_reading})
        content->setVisible(content == current);
}
