#pragma once

#include "Library/Article.h"
#include "Library/Highlight.h"
#include "Library/Topic.h"
#include "Reader/ArticlePageTurn.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

class ArticleReader;
class BrowserLauncher;
class LibraryStore;
class QWebEnginePage;

// Opening the reader in the tests and looking into its page.
namespace ReaderProbe {

// What one reader is made with; the defaults are a plain reading of `article` at the top.
struct Setup {
    Article article;
    std::optional<QString> initialBlockID {};
    qint64 initialOffset = 0;
    double fontSize = 20;
    QList<Topic> topics {};
    std::optional<QList<ArticleBlock>> visibleBlocks {};
    QMap<QString, qint64> fragmentStarts {};
    bool showsFrontMatter = true;
    std::optional<QString> evidenceQuote {};
    std::optional<ArticlePageTurn> pageTurn {};
    LibraryStore *store = nullptr;
    bool canFinish = false;
    QString pictureFolder {};
    BrowserLauncher *browser = nullptr;
};

// What the reader told its owner.
struct Calls {
    QList<std::pair<QString, qint64>> positions;
    QList<QString> topics;
    int finishes = 0;
};

// An 800 x 600 reader, shown offscreen. `calls` must outlive it.
std::unique_ptr<ArticleReader> open(const Setup &setup, Calls &calls);

// Waits until the reader's latest page has loaded and its script is in.
bool waitLoaded(ArticleReader &reader);

// Runs `code` in the page (its own world unless `applicationWorld`) and waits for the result.
QVariant eval(QWebEnginePage *page, const QString &code, bool applicationWorld = false);
QVariant eval(ArticleReader &reader, const QString &code, bool applicationWorld = false);

// Waits until the page has drawn two more frames: what the page does on its own is done by then.
bool waitDrawn(ArticleReader &reader);

// Scrolls the first element of the page that matches `selector` into view and clicks its middle
// with the mouse, as a user would.
bool clickInPage(ArticleReader &reader, const QString &selector, Qt::MouseButton button = Qt::LeftButton,
    Qt::KeyboardModifiers modifiers = {});

// Selects `count` code points of block `id`'s text from code point `offset`, as a user would.
void select(ArticleReader &reader, const QString &id, int offset, int count);

ArticleBlock block(const QString &id, const QString &kind, const QString &text);
// Forty long paragraphs "p0" to "p39": several pages at 800 x 600.
Article longArticle(const QString &versionId = QStringLiteral("v1"));

} // namespace ReaderProbe
