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
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// The standard padding around the highlight button, and the size of its symbol.
constexpr int buttonPadding = 16;
constexpr int symbolSize = 16;
} // namespace

ArticleReader::ArticleReader(Article article, std::optional<QString> initialBlockID, qint64 initialOffset,
    double fontSize, PositionAction onPosition, TopicAction onTopic, QList<Topic> topics,
    std::optional<QList<ArticleBlock>> visibleBlocks, QMap<QString, qint64> fragmentStarts, bool showsFrontMatter,
    std::optional<QString> evidenceQuote, std::optional<ArticlePageTurn> pageTurn, LibraryStore *store,
    std::function<void()> onFinish, QString pictureFolder, BrowserLauncher *browser, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_article(std::move(article))
    , m_onFinish(std::move(onFinish))
    , m_initialBlockID(std::move(initialBlockID))
    , m_initialOffset(initialOffset)
    , m_fontSize(fontSize)
    , m_onPosition(std::move(onPosition))
    , m_onTopic(std::move(onTopic))
    , m_topics(std::move(topics))
    , m_fragmentStarts(std::move(fragmentStarts))
    , m_visibleBlocks(std::move(visibleBlocks))
    , m_showsFrontMatter(showsFrontMatter)
    , m_evidenceQuote(std::move(evidenceQuote))
    , m_pageTurn(std::move(pageTurn))
    , m_pictureFolder(std::move(pictureFolder))
    , m_browser(browser)
{
    if (!m_browser) {
        m_ownBrowser = std::make_unique<DesktopBrowserLauncher>();
        m_browser = m_ownBrowser.get();
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const ReaderWebView initial = webView();
    QWebEngineView *view = initial.makeView(m_coordinator, this);
    layout->addWidget(view);
    // Focusing the reader puts the keyboard in the page: arrows scroll, Shift and arrows select.
    setFocusProxy(view);
    // A page written anew (after a highlight is saved, for one) has no selection, and says nothing
    // of the one before.
    if (QWebEnginePage *page = m_coordinator.page())
        connect(page, &QWebEnginePage::loadStarted, this, [this] {
            if (m_selection)
                selectionChanged(std::nullopt);
        });

    followStore();

    connect(&Appearance::shared(), &Appearance::changed, this, [this] {
        styleButton();
        refresh();
    });
    initial.update(m_coordinator);
}

ArticleReader::~ArticleReader() = default;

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

ReaderWebView ArticleReader::webView()
{
    ReaderWebView view;
    view.document = ReaderDocument {m_article, m_visibleBlocks.value_or(m_article.blocks), m_fragmentStarts, m_topics,
        m_showsFrontMatter, bool(m_onFinish), m_evidenceQuote, m_pictureFolder};
    if (m_initialBlockID)
        view.start = ReaderPosition {*m_initialBlockID, std::max<qint64>(0, m_initialOffset)};
    view.pageTurn = m_pageTurn;
    view.fontSize = readingSize(m_fontSize);
    view.appearance = Appearance::shared().isDark() ? u"dark"_s : u"light"_s;
    view.onPosition = m_onPosition;
    view.onTopic = m_onTopic;
    view.onFinish = m_onFinish;
    // The browser outlives the reader; the reader may be gone by the time a link arrives.
    view.onSource = [browser = m_browser](const QUrl &url) { browser->open(url); };
    // The coordinator, and with it this callback, goes with the reader.
    view.onSelection = [this](const std::optional<Highlight> &selection) { selectionChanged(selection); };
    return view;
}

void ArticleReader::refresh()
{
    webView().update(m_coordinator);
}

void ArticleReader::setArticle(Article article)
{
    if (m_article == article)
        return;
    m_article = std::move(article);
    if (m_editor)
        m_editor->setArticle(m_article);
    refresh();
}

void ArticleReader::setFontSize(double size)
{
    // Not a number never equals itself; it still means the one default size.
    if (m_fontSize == size || (std::isnan(m_fontSize) && std::isnan(size)))
        return;
    m_fontSize = size;
    refresh();
}

void ArticleReader::setTopics(QList<Topic> topics)
{
    if (m_topics == topics)
        return;
    m_topics = std::move(topics);
    refresh();
}

void ArticleReader::setPageTurn(std::optional<ArticlePageTurn> pageTurn)
{
    if (m_pageTurn == pageTurn)
        return;
    m_pageTurn = std::move(pageTurn);
    refresh();
}

void ArticleReader::setFinishAction(std::function<void()> onFinish)
{
    // Always handed on: an action of the same presence may still be another one.
    m_onFinish = std::move(onFinish);
    refresh();
}

void ArticleReader::selectionChanged(const std::optional<Highlight> &selection)
{
    // The page counts within the shown text of a block; stored highlights count from the start of
    // the whole block text.
    const bool highlightable = isHighlightable();
    m_selection = selection;
    if (m_selection)
        m_selection->offset += m_fragmentStarts.value(m_selection->blockId, 0);
    if (highlightable != isHighlightable())
        Q_EMIT highlightableChanged(!highlightable);
    if (m_highlightButton) {
        m_highlightButton->setVisible(m_selection.has_value());
        placeButton();
    }
}

void ArticleReader::clearTextSelection(std::function<void(bool cleared)> done)
{
    QWebEnginePage *page = m_coordinator.page();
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
