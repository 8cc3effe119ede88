#pragma once

#include "Library/Highlight.h"
#include "Reader/ArticlePageTurn.h"
#include "Reader/ReaderDocument.h"
#include "Reader/ReaderPosition.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <memory>
#include <optional>

class QWebChannel;
class QWebEngineProfile;
class ReaderAssets;
class ReaderBridge;
class ReaderPages;
class LockedWebPage;
template<typename T>
class QFutureWatcher;

// The reader page in a web view. It decides when the page must be loaded again and from where,
// pushes the reading size, the appearance and page turns into the loaded page, turns the page's
// messages into signals, and keeps every navigation inside the page.
class ReaderWebView : public QWidget
{
    Q_OBJECT

public:
    explicit ReaderWebView(QWidget *parent = nullptr);
    // The web view and its page go before their profile.
    ~ReaderWebView() override;

    // The custom schemes of the reader ("reading-page" for the page, "reading-image" for its
    // pictures). The engine knows a scheme only when it was registered before the application
    // object exists: every program and test calls this first.
    static void registerSchemes();
    // Lets a screen reader reach the page's text. Qt WebEngine 6.4 on Linux builds no accessibility
    // tree for any page unless QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY is set when the engine starts;
    // set, the engine builds it only while accessibility is in use (an AT-SPI client listens, or
    // QT_LINUX_ACCESSIBILITY_ALWAYS_ON), so nothing is slowed otherwise. Called before the
    // application object exists; a value the user set stays.
    static void followAccessibility();
    // Readies a top-level window that will hold reader pages, before it is first shown. A web view
    // draws its page as an OpenGL texture, and Qt 6.4 makes a window that first appeared with
    // plain raster drawing anew when the first such widget arrives: the whole window shows black
    // for a quarter to half a second. A hidden OpenGL widget in it has the window made for OpenGL
    // composition from the start. Windows that never reach a screen (offscreen, minimal) need none.
    static void prepareWindow(QWidget *window);

    // An equal document changes nothing. Another one is loaded, opening at `start` (also where its
    // evidence quote begins); the same text with the same blocks (a saved highlight, say) opens
    // where the reader was instead.
    void setDocument(ReaderDocument document, std::optional<ReaderPosition> start = std::nullopt);
    // The document last asked for.
    const std::optional<ReaderDocument> &document() const { return m_document; }
    void setFontSize(double size);
    double fontSize() const { return m_fontSize; }
    // "light" or "dark".
    void setAppearance(const QString &appearance);
    const QString &appearance() const { return m_appearance; }
    // The latest page turn goes to the page once, when it has loaded.
    void setPageTurn(std::optional<ArticlePageTurn> pageTurn);

    // One message from the page's script; dropped unless it names the page last handed to the
    // engine (its "page" member, see pageNumber()).
    void receive(const QVariantMap &message);

    QWebEngineView *view() const;
    QWebEnginePage *page() const;
    ReaderAssets &assets() const { return *m_assets; }
    // How often the page itself was asked for (not its pictures).
    int pageRequests() const;
    // A render is under way off the main thread.
    bool rendering() const;
    // The latest load has finished.
    bool isLoaded() const { return m_loaded; }
    // The start of the last load, then each accepted position.
    const std::optional<ReaderPosition> &position() const { return m_lastPosition; }
    // The address of the last load; none while its page is still being made.
    const std::optional<QUrl> &navigation() const { return m_navigation; }
    // The number that the messages of the page last handed to the engine carry; 0 before any.
    // Messages of every other page are dropped.
    quint64 pageNumber() const;

Q_SIGNALS:
    // Offsets count from the start of the block as the document shows it.
    void positionChanged(const QString &blockID, qint64 offset);
    void topicActivated(const QString &topicID);
    // An http or https link the user followed.
    void sourceRequested(const QUrl &url);
    // Only from a document with a finish button.
    void finishRequested();
    // None: no usable selection.
    void selectionChanged(const std::optional<Highlight> &selection);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One part of the document as a page, made off the main thread.
    struct Rendered;

    // Follows the widget of the engine's that takes the keys (the focus coming in by Tab, the page
    // keys); the engine may make a new one.
    void watchFocus();

    // Pushes the reading size and appearance into the loaded page.
    void applyAppearance();
    // Sends the latest page turn to the loaded page, once.
    void applyPageTurn();
    // A load ended with `url`; only the latest one counts.
    void loadFinished(const QUrl &url);
    // Whether the page may go to `url`.
    bool decide(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);
    // Makes the page of `document` off the main thread and loads it, unless a newer one was asked
    // for meanwhile: the part that holds `start` (or the quote), or part `part` from its beginning
    // (`atEnd`: at its end).
    void load(std::optional<qsizetype> part = std::nullopt, bool atEnd = false);
    void present(Rendered rendered);
    // Where the page opens, taken when the engine asks for it: the latest position while it still
    // names a place on that page, so a scroll made while the page was being written stands.
    std::optional<ReaderPosition> pageStart() const;
    // The blocks of the page shown (before any, the document's), and where the page's slice of a
    // block begins in the whole block.
    const QList<ArticleBlock> &shownBlocks() const;
    qint64 sliceStart(const QString &blockID) const;
    void run(const QString &script);
    void teardown();

    std::optional<ReaderDocument> m_document;
    std::optional<ReaderPosition> m_lastPosition;
    std::optional<QUrl> m_navigation;
    bool m_loaded {false};
    double m_fontSize {18};
    QString m_appearance {QStringLiteral("light")};
    std::optional<ArticlePageTurn> m_pageTurn;
    std::optional<ArticlePageTurn> m_appliedPageTurn;

    std::unique_ptr<ReaderAssets> m_assets;
    std::unique_ptr<ReaderPages> m_pages;
    std::unique_ptr<ReaderBridge> m_bridge;
    std::unique_ptr<QWebChannel> m_channel;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<LockedWebPage> m_page;
    QPointer<QWebEngineView> m_view;
    std::unique_ptr<QFutureWatcher<Rendered>> m_render;
    quint64 m_renderGeneration {0};
    // The load being made: where it opens and whether the latest position overrides that.
    std::optional<ReaderPosition> m_start;
    std::optional<ReaderPosition> m_quotePosition;
    bool m_followsPosition {false};
    // The page last handed to the engine; its messages are read against it. The page before stays
    // until then: it is still the one on screen while the next is being made.
    std::unique_ptr<Rendered> m_shown;
};
