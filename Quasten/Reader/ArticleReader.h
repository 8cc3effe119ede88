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

// The reader: one article, or a caller's excerpt of it, as the reader page. It passes reading
// positions, topic links and the finished mark on to its owner, opens outside links in the user's
// browser, keeps the live text selection and, given the store, offers the highlight button that
// opens the notes-and-highlights editor for that selection.
class ArticleReader : public QWidget
{
    Q_OBJECT

public:
    using PositionAction = std::function<void(const QString &blockID, qint64 offset)>;
    using TopicAction = std::function<void(const QString &topicID)>;

    // `store` is given only where highlights may be edited. `onFinish` empty: the page has no
    // finish button. `pictureFolder` is the open library's folder, whose picture files the page
    // may show ("" shows none). `browser` opens outside links (null: the desktop's browser); it
    // must outlive the reader.
    ArticleReader(Article article, std::optional<QString> initialBlockID, qint64 initialOffset, double fontSize,
        PositionAction onPosition, TopicAction onTopic, QList<Topic> topics,
        std::optional<QList<ArticleBlock>> visibleBlocks, QMap<QString, qint64> fragmentStarts,
        bool showsFrontMatter, std::optional<QString> evidenceQuote, std::optional<ArticlePageTurn> pageTurn,
        LibraryStore *store, std::function<void()> onFinish, QString pictureFolder, BrowserLauncher *browser,
        QWidget *parent = nullptr);
    ~ArticleReader() override;

    void setArticle(Article article);
    void setFontSize(double size);
    void setTopics(QList<Topic> topics);
    void setPageTurn(std::optional<ArticlePageTurn> pageTurn);
    // The owner's current finish action, given on every update: none once the article is
    // finished. The page gains or loses its finish button when the action comes or goes.
    void setFinishAction(std::function<void()> onFinish);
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
    // A selection that the highlight button can take came or went.
    void highlightableChanged(bool highlightable);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The document the page shows, as this reader describes it now.
    ReaderDocument document() const;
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
    std::function<void()> m_onFinish;
    std::optional<QString> m_initialBlockID;
    qint64 m_initialOffset;
    double m_fontSize;
    PositionAction m_onPosition;
    TopicAction m_onTopic;
    QList<Topic> m_topics;
    QMap<QString, qint64> m_fragmentStarts;
    std::optional<QList<ArticleBlock>> m_visibleBlocks;
    bool m_showsFrontMatter;
    std::optional<QString> m_evidenceQuote;
    std::optional<ArticlePageTurn> m_pageTurn;
    QString m_pictureFolder;
    BrowserLauncher *m_browser;
    std::unique_ptr<BrowserLauncher> m_ownBrowser;

    ReaderWebView *m_web;
    QPushButton *m_highlightButton = nullptr;
    QPointer<PersonalEditor> m_editor;
};
