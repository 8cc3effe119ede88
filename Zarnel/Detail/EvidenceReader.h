#pragma once

#include "Library/Article.h"
#include "Library/Evidence.h"
#include "Reader/ArticlePageTurn.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class ArticleReader;
class EmptyStateView;
class LibraryStore;
class NarrationBar;
class SymbolLabel;

// Checks one quote against its source: loads exactly the article version the quote was taken
// from, makes sure the quote stands at the stated place, and shows that version read-only in the
// reader at the quote, marked; no position, finish mark or note is written from here. When the
// version cannot be had or the text there is not the quote, it says so and offers a retry.
//
// One widget serves one evidence value; the window makes a new one for another. Loads are told
// apart by a generation counter standing for the pair (retry attempt, the store's picture
// revision): a load whose generation moved on, or whose widget went, drops its answer.
class EvidenceReader : public QWidget
{
    Q_OBJECT

public:
    EvidenceReader(Evidence evidence, LibraryStore *store, double fontSize, std::optional<ArticlePageTurn> pageTurn,
        QWidget *parent = nullptr);
    ~EvidenceReader() override;

    const Evidence &evidence() const { return m_evidence; }
    void setFontSize(double size);
    void setPageTurn(std::optional<ArticlePageTurn> pageTurn);

    // The verified version; none until one was accepted.
    const std::optional<Article> &article() const { return m_article; }
    bool isLoading() const { return m_loading; }
    int attempt() const { return m_attempt; }
    // The text of the strip above the content.
    QString contextText() const;
    // What shows under the strip: the progress, the unavailable panel or the reading column.
    QWidget *currentContent() const;
    ArticleReader *reader() const { return m_reader; }
    // How many times the reader was given an article (made, or handed a different version).
    int readerLoads() const { return m_readerLoads; }

    // Whether `block` holds the quote at the offset: both in Form C, counted in Unicode scalars.
    static bool matches(const Evidence &evidence, const ArticleBlock &block);
    // Whether an answer of the store is the quoted version with the quote in place.
    static bool accepts(const Evidence &evidence, const std::optional<Article> &answer);

Q_SIGNALS:
    // A load ended (accepted or not).
    void loaded();
    // A topic link in the text was followed.
    void topicActivated(const QString &topicID);

private:
    void retry();
    void startLoad();
    void finishLoad(const std::optional<Article> &answer);
    void showReader();
    void render();
    static QCoro::Task<> load(QPointer<EvidenceReader> view, QPointer<LibraryStore> store, Evidence evidence,
        quint64 generation);

    Evidence m_evidence;
    QPointer<LibraryStore> m_store;
    double m_fontSize;
    std::optional<ArticlePageTurn> m_pageTurn;

    std::optional<Article> m_article;
    bool m_loading = true;
    int m_attempt = 0;
    quint64 m_generation = 0;
    int m_readerLoads = 0;

    SymbolLabel *m_context;
    QWidget *m_progress;
    EmptyStateView *m_unavailable;
    QWidget *m_reading;
    NarrationBar *m_narration = nullptr;
    ArticleReader *m_reader = nullptr;
};
