#include "Reader/ReaderWebView.h"

#include "Core/UnicodeText.h"
#include "Reader/ReaderAssets.h"
#include "Reader/ReaderBridge.h"
#include "Reader/ReaderPageScript.h"
#include "Reader/ReaderPages.h"
#include "Reader/ReaderParts.h"
#include "Web/LockedWebPage.h"
#include "Views/Theme/ReadingPalette.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QOpenGLWidget>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString readingImage = u"reading-image"_s;

// Text members only: the channel hands numbers over as they came, and a number is never a name.
std::optional<QString> textOf(const QVariantMap &message, const QString &key)
{
    const QVariant value = message.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// An integer as the channel delivers one: a 64-bit integer, or a double that holds an integer
// exactly (JSON has only doubles, so 2.0 is 2, and beyond 2^53 a double no longer names one
// integer). Text is never read as a number.
std::optional<qint64> integerOf(const QVariantMap &message, const QString &key)
{
    const QVariant value = message.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        constexpr double exactLimit = 9007199254740992.0; // 2^53
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > exactLimit)
            return std::nullopt;
        return qint64(number);
    }
    default:
        return std::nullopt;
    }
}

const ArticleBlock *blockWithId(const QList<ArticleBlock> &blocks, const QString &id)
{
    const auto found = std::find_if(blocks.cbegin(), blocks.cend(), [&id](const ArticleBlock &b) { return b.id == id; });
    return found == blocks.cend() ? nullptr : &*found;
}

QList<QString> blockIds(const QList<ArticleBlock> &blocks)
{
    QList<QString> ids;
    ids.reserve(blocks.size());
    for (const ArticleBlock &block : blocks)
        ids.append(block.id);
    return ids;
}

// The same text and blocks as before, so a position in one is the same place in the other.
bool samePlaces(const ReaderDocument &before, const ReaderDocument &after)
{
    return before.article.id == after.article.id && before.article.versionId == after.article.versionId
        && before.evidenceQuote == after.evidenceQuote
        && (before.blocks.size() == after.blocks.size() && blockIds(before.blocks) == blockIds(after.blocks));
}

// The engine keeps what a custom scheme answered in its memory cache, by address, for as long as
// the page's process lives, and asks the scheme again only for addresses it has not seen. A later
// page whose picture key names another file would show the earlier picture; so each load's picture
// addresses carry the load's number, in a query the picture scheme does not read.
QString withLoadNumber(const QString &html, quint64 load)
{
    static const QString prefix = u"src=\"reading-image://cache/"_s;
    const QString mark = u"?load="_s + QString::number(load);
    QString result;
    result.reserve(html.size() + html.size() / 64);
    qsizetype from = 0;
    for (qsizetype at = html.indexOf(prefix); at >= 0; at = html.indexOf(prefix, from)) {
        qsizetype end = at + prefix.size();
        while (end < html.size() && html[end].isDigit())
            ++end;
        result += QStringView(html).sliced(from, end - from);
        result += mark;
        from = end;
    }
    result += QStringView(html).sliced(from);
    return result;
}

} // namespace

// Positions in whole-block offsets.
struct ReaderWebView::Rendered {
    // The number its messages carry.
    quint64 page = 0;
    QByteArray head;
    QByteArray tail;
    QMap<QString, QString> pictures;
    // What the page shows, and where its blocks' slices begin.
    ReaderDocument shown;
    ReaderParts::Shown ranges;
    // Where the page opens unless a later position takes its place; none: at its top.
    std::optional<ReaderPosition> start;
    // The reader's place once the page is there.
    std::optional<ReaderPosition> place;
    // The reader asked for another part: the owner hears where the reader is now.
    bool moved = false;
};

void ReaderWebView::registerSchemes()
{
    static const bool registered = [] {
        for (const QByteArray &name : {QByteArray(ReaderPages::scheme.data()), readingImage.toLatin1()}) {
            QWebEngineUrlScheme scheme(name);
            scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
            scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
            QWebEngineUrlScheme::registerScheme(scheme);
        }
        return true;
    }();
    Q_UNUSED(registered);
}

void ReaderWebView::followAccessibility()
{
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
}

void ReaderWebView::prepareWindow(QWidget *window)
{
    const QString platform = QGuiApplication::platformName();
    if (!window || platform == "offscreen"_L1 || platform == "minimal"_L1)
        return;
    auto *surface = new QOpenGLWidget(window);
    surface->setObjectName(u"reader-surface"_s);
    surface->hide();
}

ReaderWebView::ReaderWebView(QWidget *parent)
    : QWidget(parent)
    , m_assets(std::make_unique<ReaderAssets>())
    , m_pages(std::make_unique<ReaderPages>())
    , m_bridge(std::make_unique<ReaderBridge>([this](const QVariantMap &message) { receive(message); }))
    , m_channel(std::make_unique<QWebChannel>())
    , m_render(std::make_unique<QFutureWatcher<Rendered>>())
{
    m_channel->registerObject(u"reader"_s, m_bridge.get());
    connect(m_render.get(), &QFutureWatcherBase::finished, this, [this] {
        const quint64 generation = m_render->property("generation").toULongLong();
        // A render that a newer document overtook is dropped.
        if (generation == m_renderGeneration && m_render->future().resultCount() > 0)
            present(m_render->future().takeResult());
    });

    // Off the record (no storage name): nothing of the page is kept on disk. Scheme handlers
    // belong to a profile, so each reader has its own.
    m_profile = std::make_unique<QWebEngineProfile>();
    m_profile->installUrlSchemeHandler(ReaderPages::scheme.data(), m_pages.get());
    m_profile->installUrlSchemeHandler(readingImage.toLatin1(), m_assets.get());
    // Nothing the page offers is ever saved.
    connect(m_profile.get(), &QWebEngineProfile::downloadRequested, m_profile.get(),
        [](QWebEngineDownloadRequest *download) { download->cancel(); });

    m_page = std::make_unique<LockedWebPage>(
        m_profile.get(),
        [this](const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) {
            return decide(url, type, isMainFrame);
        },
        LockedWebPage::NewWindows::AsLinks);
    m_page->settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    m_page->scripts().insert(ReaderPageScript::script());
    // The page allows no frames (its security policy) and the script runs in the main frame only,
    // so every message on this channel comes from the main frame: the channel itself cannot tell
    // frames apart.
    m_page->setWebChannel(m_channel.get(), QWebEngineScript::ApplicationWorld);
    m_page->setBackgroundColor(ReadingPalette::paper().resolve(m_appearance == "dark"_L1));
    connect(m_page.get(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        // Refused navigations report success too, with their own address.
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            loadFinished(info.url());
    });

    m_view = new QWebEngineView(this);
    m_view->setObjectName(u"reader-web-view"_s);
    m_view->setPage(m_page.get());
    // The engine's own menu offers going back, reloading and saving the page, in English: only
    // copying the selection belongs here.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view.data(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        auto *menu = new QMenu(m_view);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setObjectName(u"reader-context-menu"_s);
        QAction *copy = menu->addAction(u"复制"_s);
        copy->setEnabled(m_page->hasSelection());
        connect(copy, &QAction::triggered, m_page.get(), [page = QPointer<QWebEnginePage>(m_page.get())] {
            if (page)
                page->triggerAction(QWebEnginePage::Copy);
        });
        menu->popup(m_view->mapToGlobal(at));
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    // Focusing the reader puts the keyboard in the page: arrows scroll, Shift and arrows select.
    setFocusProxy(m_view);
    watchFocus();
}

void ReaderWebView::watchFocus()
{
    // Installing again only moves the filter to the front.
    if (QWidget *input = m_view ? m_view->focusProxy() : nullptr)
        input->installEventFilter(this);
}

bool ReaderWebView::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_view || watched != m_view->focusProxy())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Bare Page Up and Page Down typed into a loaded page are the page's: it turns the page by
        // the same step as the window's commands, in the order the keys were typed. A command
        // reaches the page by script, beside the engine's queue of keys, and could turn the page
        // before the keys typed ahead of it have moved the focus.
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool pageKey = key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp;
        if (m_loaded && pageKey && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::FocusIn)
        return QWidget::eventFilter(watched, event);
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
        return QWidget::eventFilter(watched, event);
    // Tabbing into the page, the engine focuses the first (last) element of the whole page and
    // scrolls to it: the reader would land at the top or the end. The page takes the keyboard
    // without that, and its script focuses from what is on screen instead.
    QFocusEvent entered(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(watched, &entered);
    run(reason == Qt::TabFocusReason ? u"window.readerFocus?.(1)"_s : u"window.readerFocus?.(-1)"_s);
    return true;
}

ReaderWebView::~ReaderWebView()
{
    teardown();
}

void ReaderWebView::setDocument(ReaderDocument document, std::optional<ReaderPosition> start)
{
    if (m_document && *m_document == document)
        return;

    // Another version, another block list or another quote is another text: the last position
    // may name a different place in it.
    const bool samePlace = m_document && m_lastPosition && samePlaces(*m_document, document);
    const std::optional<ReaderPosition> opening = samePlace ? m_lastPosition : start;

    m_quotePosition = document.evidenceQuote ? start : std::nullopt;
    m_document = std::move(document);
    m_lastPosition = opening;
    m_loaded = false;
    m_start = opening;
    m_followsPosition = samePlace;
    load();
}

void ReaderWebView::setFontSize(double size)
{
    if (m_fontSize == size)
        return;
    m_fontSize = size;
    // A page still loading takes them when it has loaded.
    if (m_loaded)
        applyAppearance();
}

void ReaderWebView::setAppearance(const QString &appearance)
{
    if (m_appearance == appearance)
        return;
    m_appearance = appearance;
    if (m_loaded)
        applyAppearance();
}

void ReaderWebView::setPageTurn(std::optional<ArticlePageTurn> pageTurn)
{
    m_pageTurn = std::move(pageTurn);
    applyPageTurn();
}

void ReaderWebView::teardown()
{
    ++m_renderGeneration;
    if (m_page) {
        m_page->detach();
        // A page that never started a load has no web contents yet, and asking it to stop would
        // make them now, inside a view whose window is being torn down (Qt 6.4 crashes there).
        if (!m_page->url().isEmpty())
            m_page->triggerAction(QWebEnginePage::Stop);
    }
    m_channel->deregisterObject(m_bridge.get());
    delete m_view.data();
    m_page.reset();
    m_profile.reset();
}

QWebEngineView *ReaderWebView::view() const
{
    return m_view.data();
}

QWebEnginePage *ReaderWebView::page() const
{
    return m_page.get();
}

int ReaderWebView::pageRequests() const
{
    return m_pages->requestCount();
}

bool ReaderWebView::rendering() const
{
    return m_render->isRunning();
}

void ReaderWebView::load(std::optional<qsizetype> part, bool atEnd)
{
    if (!m_document)
        return;
    // A long article takes longer to write out than a frame lasts, and its bytes take as long
    // again: both are made off the main thread, and loaded only if still the latest.
    m_navigation.reset();
    const quint64 generation = ++m_renderGeneration;
    m_render->setProperty("generation", generation);
    m_render->setFuture(QtConcurrent::run([document = *m_document, start = m_start, quote = m_quotePosition,
                                              size = m_fontSize, appearance = m_appearance, part, atEnd, generation] {
        const ReaderParts parts(document, quote);
        qsizetype index = 0;
        if (part)
            index = std::clamp<qsizetype>(*part, 0, parts.count() - 1);
        else if (start)
            index = parts.partOf(*start).value_or(0);
        else if (quote)
            index = parts.partOf(*quote).value_or(0);
        Rendered rendered;
        rendered.page = generation;
        rendered.shown = parts.part(index);
        rendered.ranges = parts.shown(index);
        if (part) {
            // A part asked for opens at its top, where it says which part it is, or, turned back
            // to, at its end; the reader is there.
            rendered.moved = true;
            rendered.place = atEnd ? parts.ending(index) : parts.opening(index);
            rendered.start = atEnd ? rendered.place : std::nullopt;
        } else {
            rendered.start = start;
            rendered.place = start;
        }
        ReaderDocument::SplitPage page = rendered.shown.renderAround(parts.quoteOnPage(index), size, appearance);
        rendered.head = withLoadNumber(page.head, generation).toUtf8();
        rendered.tail = withLoadNumber(page.tail, generation).toUtf8();
        rendered.pictures = std::move(page.pictures);
        return rendered;
    }));
}

void ReaderWebView::present(Rendered rendered)
{
    if (!m_page || !m_document)
        return;
    m_assets->setFiles(rendered.pictures, m_document->pictureFolder);
    const QByteArray head = std::exchange(rendered.head, {});
    const QByteArray tail = std::exchange(rendered.tail, {});
    // From here on the page before is no longer current: what it still sends is dropped.
    m_shown = std::make_unique<Rendered>(std::move(rendered));
    std::optional<ReaderPosition> moved;
    if (!m_followsPosition) {
        if (m_shown->moved && m_shown->place && m_lastPosition != m_shown->place)
            moved = m_shown->place;
        m_lastPosition = m_shown->place;
    }
    const QUrl address = m_pages->publish(head,
        [this] {
            return (ReaderDocument::startAttributes(m_shown->ranges.toPage(pageStart())) + " data-page=\""_L1
                + QString::number(m_shown->page) + u'"')
                .toUtf8();
        },
        tail);
    m_navigation = address;
    m_page->setBackgroundColor(ReadingPalette::paper().resolve(m_appearance == "dark"_L1));
    m_page->load(address);
    // Last: the owner may replace the reader when it hears of it.
    if (moved)
        Q_EMIT positionChanged(moved->blockID, moved->offset);
}

quint64 ReaderWebView::pageNumber() const
{
    return m_shown ? m_shown->page : 0;
}

const QList<ArticleBlock> &ReaderWebView::shownBlocks() const
{
    static const QList<ArticleBlock> none;
    if (m_shown)
        return m_shown->shown.blocks;
    return m_document ? m_document->blocks : none;
}

qint64 ReaderWebView::sliceStart(const QString &blockID) const
{
    return m_shown ? m_shown->ranges.slice(blockID) : 0;
}

std::optional<ReaderPosition> ReaderWebView::pageStart() const
{
    if (m_followsPosition && m_lastPosition && m_shown && m_shown->ranges.holds(*m_lastPosition))
        return m_lastPosition;
    return m_shown ? m_shown->start : std::nullopt;
}

void ReaderWebView::run(const QString &script)
{
    if (m_page)
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

void ReaderWebView::applyAppearance()
{
    if (m_page)
        m_page->setBackgroundColor(ReadingPalette::paper().resolve(m_appearance == "dark"_L1));
    run("window.readerAppearance?.("_L1 + ReaderDocument::sizeText(m_fontSize) + ", '"_L1 + m_appearance + "')"_L1);
}

void ReaderWebView::applyPageTurn()
{
    if (!m_loaded || !m_pageTurn || m_pageTurn == m_appliedPageTurn)
        return;
    m_appliedPageTurn = m_pageTurn;
    run(m_pageTurn->direction == ArticlePageTurn::Direction::Next ? u"window.readerPage?.(1)"_s
                                                                : u"window.readerPage?.(-1)"_s);
}

void ReaderWebView::loadFinished(const QUrl &url)
{
    if (!m_navigation || url != *m_navigation)
        return;
    m_loaded = true;
    watchFocus();
    applyAppearance();
    applyPageTurn();
}

void ReaderWebView::receive(const QVariantMap &message)
{
    // Each signal goes last: the owner may replace the reader when it hears of it.
    const std::optional<QString> type = textOf(message, u"type"_s);
    if (!type)
        return;
    // Only the current page speaks; one still on screen while the next loads counts its offsets
    // in blocks and slices that are no longer shown.
    const std::optional<qint64> page = integerOf(message, u"page"_s);
    if (!m_shown || !page || *page < 0 || quint64(*page) != m_shown->page)
        return;

    if (*type == "finish"_L1) {
        // A page without a finish button has nothing to finish.
        if (m_document && m_document->canFinish)
            Q_EMIT finishRequested();
        return;
    }

    if (*type == "position"_L1) {
        // Offsets on a page of one part count from its slice of the block; the owner gets them
        // counted from the start of the block as shown to it.
        const std::optional<QString> block = textOf(message, u"block"_s);
        const std::optional<qint64> offset = integerOf(message, u"offset"_s);
        if (!block || !offset || !blockWithId(shownBlocks(), *block))
            return;
        const ReaderPosition position {*block, std::max<qint64>(0, *offset) + sliceStart(*block)};
        if (m_lastPosition == position)
            return;
        m_lastPosition = position;
        Q_EMIT positionChanged(position.blockID, position.offset);
        return;
    }

    if (*type == "part"_L1) {
        const std::optional<qint64> part = integerOf(message, u"index"_s);
        if (!part || *part < 0 || *part >= m_shown->shown.parts || *part == m_shown->shown.part)
            return;
        const QVariant end = message.value(u"end"_s);
        m_loaded = false;
        m_followsPosition = false;
        load(qsizetype(*part), end.typeId() == QMetaType::Bool && end.toBool());
        return;
    }

    if (*type == "copy"_L1) {
        const std::optional<QString> field = textOf(message, u"field"_s);
        const std::optional<QString> text = field && m_document ? m_document->fieldText(*field) : std::nullopt;
        if (text && QGuiApplication::clipboard())
            QGuiApplication::clipboard()->setText(*text);
        return;
    }

    if (*type == "topic"_L1) {
        const std::optional<QString> id = textOf(message, u"id"_s);
        if (!id || !m_document)
            return;
        const bool known = std::any_of(
            m_document->topics.cbegin(), m_document->topics.cend(), [&id](const Topic &topic) { return topic.id == *id; });
        if (!known)
            return;
        Q_EMIT topicActivated(*id);
        return;
    }

    if (*type == "selection"_L1) {
        std::optional<Highlight> selection;
        const std::optional<QString> block = textOf(message, u"block"_s);
        const std::optional<qint64> offset = integerOf(message, u"offset"_s);
        const std::optional<QString> quote = textOf(message, u"quote"_s);
        // The page sends at most 2000 UTF-16 units; so the limit counts those, not scalars.
        if (block && offset && quote && !quote->isEmpty() && quote->size() <= 2000) {
            const ArticleBlock *shown = blockWithId(shownBlocks(), *block);
            if (shown && *offset >= 0 && *offset <= UnicodeText::scalarCount(shown->text)) {
                const QString text = UnicodeText::nfc(shown->text);
                const QStringView rest = QStringView(text).sliced(UnicodeText::utf16Index(text, *offset));
                // The page shows U+FFFD for a lone surrogate of the text; the highlight keeps the
                // text's own characters.
                if (UnicodeText::startsWithScalars(rest, *quote)) {
                    const QString quoted = UnicodeText::scalarSlice(rest, 0, UnicodeText::scalarCount(*quote));
                    selection = Highlight {*block, *offset + sliceStart(*block), quoted, QString()};
                }
            }
        }
        Q_EMIT selectionChanged(selection);
        return;
    }
}

bool ReaderWebView::decide(const QUrl &url, QWebEnginePage::NavigationType type, bool)
{
    if (url.isEmpty() || !url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (type == QWebEnginePage::NavigationTypeLinkClicked && (scheme == "http"_L1 || scheme == "https"_L1)) {
        Q_EMIT sourceRequested(url);
        return false;
    }
    // Only the page last loaded, which stands for the generated page itself.
    return m_navigation && url == *m_navigation;
}
