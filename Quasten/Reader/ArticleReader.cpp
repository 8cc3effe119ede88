#include "Reader/ArticleReader.h"

#include "Accounts/DesktopBrowserLauncher.h"
#include "Library/LibraryStore.h"
#include "Views/Theme/Appearance.h"
#include "Views/Controls/KeyActivation.h"
#include "Views/Article/PersonalEditor.h"
#include "Views/Theme/ReadingPalette.h"
#include "Views/Theme/SymbolIcon.h"
#include "Views/Theme/TextStyle.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// The standard padding around the highlight button, and the size of its symbol.
constexpr int buttonPadding = 16;
constexpr int symbolSize = 16;
} // namespace

ArticleReader::ArticleReader(Article article, Options options, QWidget *parent)
    : QWidget(parent)
    , m_store(options.store)
    , m_article(std::move(article))
    , m_options(std::move(options))
    , m_browser(m_options.browser)
{
    m_options.store = nullptr;
    if (!m_browser) {
        m_ownBrowser = std::make_unique<DesktopBrowserLauncher>();
        m_browser = m_ownBrowser.get();
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_web = new ReaderWebView(this);
    layout->addWidget(m_web);
    // Focusing the reader puts the keyboard in the page: arrows scroll, Shift and arrows select.
    setFocusProxy(m_web->view());
    // A page written anew (after a highlight is saved, for one) has no selection, and says nothing
    // of the one before.
    connect(m_web->page(), &QWebEnginePage::loadStarted, this, [this] {
        if (m_selection)
            selectionChanged(std::nullopt);
    });
    connect(m_web, &ReaderWebView::selectionChanged, this, &ArticleReader::selectionChanged);
    connect(m_web, &ReaderWebView::sourceRequested, this, [this](const QUrl &url) { m_browser->open(url); });
    connect(m_web, &ReaderWebView::positionChanged, this, &ArticleReader::positionChanged);
    connect(m_web, &ReaderWebView::topicActivated, this, &ArticleReader::topicActivated);
    connect(m_web, &ReaderWebView::finishRequested, this, &ArticleReader::finishRequested);

    followStore();

    connect(&Appearance::shared(), &Appearance::changed, this, [this] {
        styleButton();
        m_web->setAppearance(Appearance::shared().isDark() ? u"dark"_s : u"light"_s);
    });
    m_web->setFontSize(readingSize(m_options.fontSize));
    m_web->setAppearance(Appearance::shared().isDark() ? u"dark"_s : u"light"_s);
    m_web->setPageTurn(m_options.pageTurn);
    showDocument();
}

ArticleReader::~ArticleReader()
{
    // The page goes while the reader is still whole: nothing it does while tearing the engine down
    // reaches a half-destroyed reader.
    delete m_web;
}

void ArticleReader::followStore()
{
    disconnect(m_storeGone);
    if (!m_store) {
        delete m_highlightButton;
        m_highlightButton = nullptr;
        return;
    }
    m_storeGone = connect(m_store, &QObject::destroyed, this, [this] {
        const bool highlightable = m_selection.has_value();
        followStore();
        if (highlightable)
            Q_EMIT highlightableChanged(false);
    });
    if (m_highlightButton)
        return;
    m_highlightButton = new QPushButton(u"划线与批注"_s, this);
    m_highlightButton->setObjectName(u"highlight-selection"_s);
    m_highlightButton->setAccessibleName(u"划线与批注"_s);
    m_highlightButton->setFont(TextStyle::font(TextStyle::Headline));
    m_highlightButton->setCursor(Qt::PointingHandCursor);
    m_highlightButton->setAutoDefault(false);
    KeyActivation::install(m_highlightButton);
    m_highlightButton->setVisible(m_selection.has_value());
    connect(m_highlightButton, &QPushButton::clicked, this, &ArticleReader::openEditor);
    styleButton();
}

void ArticleReader::setStore(LibraryStore *store)
{
    if (m_store == store)
        return;
    const bool highlightable = isHighlightable();
    m_store = store;
    followStore();
    if (highlightable != isHighlightable())
        Q_EMIT highlightableChanged(!highlightable);
}

bool ArticleReader::isHighlightable() const
{
    return m_store && m_selection.has_value();
}

PersonalEditor *ArticleReader::editor() const
{
    return m_editor.data();
}

double ArticleReader::readingSize(double requested)
{
    if (!std::isfinite(requested))
        return 18;
    return std::clamp(requested, 12.0, 40.0);
}

void ArticleReader::showDocument()
{
    // The start goes with every document: another version opens there again, and it is where the
    // evidence quote begins.
    std::optional<ReaderPosition> start;
    if (m_options.initialBlockID)
        start = ReaderPosition {*m_options.initialBlockID, std::max<qint64>(0, m_options.initialOffset)};
    m_web->setDocument(ReaderDocument {m_article, m_options.visibleBlocks.value_or(m_article.blocks),
                           m_options.fragmentStarts, m_options.topics, m_options.showsFrontMatter,
                           m_options.canFinish, m_options.evidenceQuote, m_options.pictureFolder},
        start);
}

void ArticleReader::setArticle(Article article)
{
    if (m_article == article)
        return;
    m_article = std::move(article);
    if (m_editor)
        m_editor->setArticle(m_article);
    showDocument();
}

void ArticleReader::setFontSize(double size)
{
    // Not a number never equals itself; it still means the one default size.
    if (m_options.fontSize == size || (std::isnan(m_options.fontSize) && std::isnan(size)))
        return;
    m_options.fontSize = size;
    m_web->setFontSize(readingSize(size));
}

void ArticleReader::setTopics(QList<Topic> topics)
{
    if (m_options.topics == topics)
        return;
    m_options.topics = std::move(topics);
    showDocument();
}

void ArticleReader::setPageTurn(std::optional<ArticlePageTurn> pageTurn)
{
    if (m_options.pageTurn == pageTurn)
        return;
    m_options.pageTurn = std::move(pageTurn);
    m_web->setPageTurn(m_options.pageTurn);
}

void ArticleReader::setCanFinish(bool canFinish)
{
    if (m_options.canFinish == canFinish)
        return;
    m_options.canFinish = canFinish;
    showDocument();
}

void ArticleReader::selectionChanged(const std::optional<Highlight> &selection)
{
    // The page counts within the shown text of a block; stored highlights count from the start of
    // the whole block text.
    const bool highlightable = isHighlightable();
    m_selection = selection;
    if (m_selection)
        m_selection->offset += m_options.fragmentStarts.value(m_selection->blockId, 0);
    if (highlightable != isHighlightable())
        Q_EMIT highlightableChanged(!highlightable);
    if (m_highlightButton) {
        m_highlightButton->setVisible(m_selection.has_value());
        placeButton();
    }
}

void ArticleReader::clearTextSelection(std::function<void(bool cleared)> done)
{
    QWebEnginePage *page = m_web->page();
    if (!page) {
        done(false);
        return;
    }
    // Asked of the page itself: the engine's selected text outlives a page written anew, and its
    // Unselect acts only on a focused frame. The page reports the empty selection back, which
    // hides the highlight button. A page without the script answers nothing, which counts as no
    // selection.
    page->runJavaScript(
        u"(() => { const s = getSelection(); const had = !!s && s.rangeCount > 0 && !s.isCollapsed;"
        " if (s) s.removeAllRanges(); return had; })()"_s,
        QWebEngineScript::ApplicationWorld, [done = std::move(done)](const QVariant &had) { done(had.toBool()); });
}

bool ArticleReader::highlightSelection()
{
    if (!m_store || !m_selection || m_editor)
        return false;
    openEditor();
    return true;
}

void ArticleReader::openEditor()
{
    if (!m_store || m_editor)
        return;
    m_pendingSelection = m_selection;
    m_editing = true;
    m_editor = new PersonalEditor(m_article, m_store, m_pendingSelection, this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_editor, &QDialog::finished, this, [this] { m_editing = false; });
    m_editor->open();
}

void ArticleReader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

void ArticleReader::placeButton()
{
    if (!m_highlightButton)
        return;
    const QSize size = m_highlightButton->sizeHint();
    m_highlightButton->setGeometry(
        (width() - size.width()) / 2, height() - size.height() - buttonPadding, size.width(), size.height());
    m_highlightButton->raise();
}

void ArticleReader::styleButton()
{
    if (!m_highlightButton)
        return;
    // The prominent style: the accent colour filled, its text in the paper colour.
    const bool dark = Appearance::shared().isDark();
    const QColor fill = ReadingPalette::accent().resolve(dark);
    const QColor text = ReadingPalette::paper().resolve(dark);
    m_highlightButton->setIcon(SymbolIcon::icon(u"highlighter"_s, symbolSize, text));
    m_highlightButton->setIconSize(QSize(symbolSize, symbolSize));
    m_highlightButton->setStyleSheet(
        u"QPushButton { background: %1; color: %2; border: none; border-radius: 8px; padding: 8px 16px; }"
        "QPushButton:pressed { background: %3; }"_s.arg(fill.name(), text.name(), fill.darker(120).name()));
    placeButton();
}
