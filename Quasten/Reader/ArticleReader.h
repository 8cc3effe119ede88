#pragma once

#include "Library/Article.h"
#include "Library/Highlight.h"
#include "Library/Topic.h"
#include "Reader/ArticlePageTurn.h"
#include "Reader/ReaderWebView.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BrowserLauncher;
class LibraryStore;
class PersonalEditor;
class QPushButton;

// The reader: one article, or a caller's excerpt of it, as the reader page. It tells its owner of
// reading positions, topic links and the finish button, opens outside links in the user's
// browser, keeps the live text selection and, given the store, offers the highlight button that
// opens the notes-and-highlights editor for that selection.
class ArticleReader : public QWidget
{
    Q_OBJECT

public:
    // How the article is shown; the defaults read all of it from the top.
    struct Options {
        // Where the page opens; none: at the top.
        std::optional<QString> initialBlockID;
        qint64 initialOffset = 0;
        double fontSize = 18;
        QList<Topic> topics;
        // An excerpt shown in place of the article's blocks, and where each excerpt's text begins in
        // its whole block.
        std::optional<QList<ArticleBlock>> visibleBlocks;
        QMap<QString, qint64> fragmentStarts;
        bool showsFrontMatter = true;
        std::optional<QString> evidenceQuote;
        std::optional<ArticlePageTurn> pageTurn;
        // Given only where highlights may be edited.
        LibraryStore *store = nullptr;
        // The page has a finish button.
        bool canFinish = false;
        // The open library's folder, whose picture files the page may show ("" shows none).
        QString pictureFolder;
        // Opens outside links (null: the desktop's browser); it must outlive the reader.
        BrowserLauncher *browser = nullptr;
    };

    ArticleReader(Article article, Options options, QWidget *parent = nullptr);
    ~ArticleReader() override;

    void setArticle(Article article);
    void setFontSize(double size);
    void setTopics(QList<Topic> topics);
    void setPageTurn(std::optional<ArticlePageTurn> pageTurn);
    // Whether the page offers its finish button: not once the article is finished.
    void setCanFinish(bool canFinish);
    // The store that highlights are edited in; null makes the reader read-only. A store that is
    // destroyed counts as gone.
    void setStore(LibraryStore *store);

    const Article &article() const { return m_article; }
    const std::optional<Highlight> &selection() const { return m_selection; }
    const std::optional<Highlight> &pendingSelection() const { return m_pendingSelection; }
    bool isEditing() const { return m_editing; }
    // The open editor sheet; null while none is shown.
    PersonalEditor *editor() const;
    // The page the reader shows.
    ReaderWebView *webView() const { return m_web; }

    // The keyboard's way to the selection. Clears any text selected in the page, also a selection
    // that cannot be highlighted (one running over several blocks), and tells `done` whether there
    // was one. The answer comes from the page, later.
    void clearTextSelection(std::function<void(bool cleared)> done);
    // What the highlight button does: opens the editor on the selection. False when the reader
    // offers no highlighting or nothing highlightable is selected.
    bool highlightSelection();
    // The size the page is set in: 12 to 40, and 18 for a size that is not a number.
    static double readingSize(double requested);

Q_SIGNALS:
    // Offsets count scalars from the start of the whole block.
    void positionChanged(const QString &blockID, qint64 offset);
    void topicActivated(const QString &topicID);
    // The page's finish button was pressed.
    void finishRequested();
    // A selection that the highlight button can take came or went.
    void highlightableChanged(bool highlightable);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Hands the page the document as this reader describes it now.
    void showDocument();
    void selectionChanged(const std::optional<Highlight> &selection);
    bool isHighlightable() const;
    void openEditor();
    void placeButton();
    void styleButton();
    void followStore();

    QPointer<LibraryStore> m_store;
    QMetaObject::Connection m_storeGone;
    std::optional<Highlight> m_selection;
    bool m_editing = false;
    std::optional<Highlight> m_pendingSelection;
    Article m_article;
    // What the reader shows now; its store and browser are kept apart.
    Options m_options;
    BrowserLauncher *m_browser;
    std::unique_ptr<BrowserLauncher> m_ownBrowser;

    ReaderWebView *m_web;
    QPushButton *m_highlightButton = nullptr;
    QPointer<PersonalEditor> m_editor;
};
